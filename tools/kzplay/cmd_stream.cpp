// kzplay stream: pushes a recording through the stream exports as a live
// source would, in blocks, and shows it in a window at the stream's picture
// size.
#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "commands.h"
#include "play_window.h"

namespace kzplay {
namespace {
std::atomic<uint32_t> g_shown{0};
std::atomic<int32_t> g_width{0}, g_height{0};
void KZ_CALLBACK OnShown(int32_t, uint8_t*, int32_t, int32_t width, int32_t height, int32_t, int32_t, int32_t) {
  g_width.store(width);
  g_height.store(height);
  g_shown.fetch_add(1);
}

// The whole stream, from a file or (for "-") from standard input.
bool ReadAll(const std::string& path, std::vector<uint8_t>* data) {
  FILE* f = stdin;
  if (path == "-") {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
  } else if (!(f = std::fopen(path.c_str(), "rb"))) {
    return false;
  }
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data->insert(data->end(), buffer, buffer + n);
  if (f != stdin) std::fclose(f);
  return true;
}

int Stream(const std::string& path, int mode, size_t block) {
  std::vector<uint8_t> data;
  if (!ReadAll(path, &data)) {
    std::fprintf(stderr, "kzplay: %s: %s\n", path.c_str(), std::strerror(errno));
    return kExitUnreadable;
  }
  const size_t headerLength = 64;
  if (data.size() < headerLength) {
    std::fprintf(stderr, "kzplay: %s: too short for a stream\n", path.c_str());
    return kExitUnreadable;
  }
  KZ_PORT port = 0;
  KZ_PLAY_SetStreamOpenMode(port, mode == 2 ? 2 : 1);
  if (!KZ_PLAY_OpenStream(port, data.data(), headerLength, 0x180000)) {
    std::fprintf(stderr, "kzplay: %s: not a stream this library reads\n", path.c_str());
    return kExitUnreadable;
  }
  g_shown.store(0);
  g_width.store(0);
  g_height.store(0);
  KZ_PLAY_SetDisplayCallBack(port, OnShown);
  KZ_PLAY_Play(port, 0);
  // The window is made at the size of the stream's picture, once the first
  // picture has told it.
  std::unique_ptr<PlayWindow> window;
  bool tried = false;
  auto makeWindow = [&] {
    if (tried || g_width.load() <= 0 || g_height.load() <= 0) return;
    tried = true;
    const int w = g_width.load(), h = g_height.load();
    window = CreatePlayWindow(w, h, 1, "kzplay stream - " + (path == "-" ? std::string("stdin") : Stem(path)));
    if (!window) return;
    window->Layout({Rect{0, 0, w, h}}, {true});
    KZ_PLAY_Play(port, window->Cell(0));
  };
  size_t at = headerLength;
  uint32_t refused = 0;
  while (at < data.size()) {
    makeWindow();
    size_t len = std::min(block, data.size() - at);
    if (KZ_PLAY_InputData(port, data.data() + at, static_cast<uint32_t>(len), 0)) {
      at += len;
    } else {
      ++refused;  // buffer full: a live source would wait for room
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (window && window->Next(0).type == WindowEvent::Closed) break;
  }
  // Let the buffered frames play out, for as long as the buffer drains (a
  // paced stream plays at its time stamps; a loaded host plays slowly);
  // 10 s of polls without progress give up.
  uint32_t remain = KZ_PLAY_GetSourceBufferRemain(port);
  for (int quiet = 0; quiet < 2000 && remain > 2048; ++quiet) {
    makeWindow();
    if (window && window->Next(5).type == WindowEvent::Closed) break;
    if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const uint32_t now = KZ_PLAY_GetSourceBufferRemain(port);
    if (now < remain) quiet = 0;
    remain = now;
  }
  std::printf("%s: pushed %zu bytes in blocks of %zu (%u refused and pushed again), mode %d, %u frames shown\n",
              path.c_str(), at, block, refused, mode == 2 ? 2 : 1, g_shown.load());
  KZ_PLAY_CloseStream(port);
  return kExitOk;
}

}  // namespace

Command AddStream(CLI::App& app) {
  struct Settings {
    std::string path;
    int mode = 1;
    size_t block = 8192;
  };
  auto o = std::make_shared<Settings>();
  CLI::App* cmd = app.add_subcommand("stream", "pushes FILE (or - for standard input) through the stream exports as "
                                                "a live source would");
  cmd->add_option("FILE", o->path, "the recording, or - for standard input")->required();
  cmd->add_option("--mode", o->mode, "1 shown as it comes, 2 paced by its time stamps")->check(CLI::IsMember({1, 2}));
  cmd->add_option("--block", o->block, "bytes pushed at a time")->check(CLI::Range(size_t{512}, size_t{1} << 20));
  return [o] { return Stream(o->path, o->mode, o->block); };
}

}  // namespace kzplay
