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

// Up to size bytes, fewer only at the end of the input.
size_t ReadUpTo(std::FILE* f, uint8_t* to, size_t size) {
  size_t got = 0;
  while (got < size) {
    size_t n = std::fread(to + got, 1, size - got, f);
    if (n == 0) break;
    got += n;
  }
  return got;
}

uint32_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The stream is read as it arrives, a block at a time, so that a live pipe
// plays at once and an endless one never piles up in memory.
int Stream(const std::string& path, int mode, size_t block) {
  std::FILE* f = stdin;
  if (path == "-") {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
  } else if (!(f = std::fopen(path.c_str(), "rb"))) {
    std::fprintf(stderr, "kzplay: %s: %s\n", path.c_str(), std::strerror(errno));
    return kExitUnreadable;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(f == stdin ? nullptr : f, std::fclose);
  const size_t headerLength = 64;
  std::vector<uint8_t> data(std::max(block, headerLength));
  if (ReadUpTo(f, data.data(), headerLength) < headerLength) {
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
  bool tried = false, closed = false;
  auto makeWindow = [&] {
    if (tried || g_width.load() <= 0 || g_height.load() <= 0) return;
    tried = true;
    const int w = g_width.load(), h = g_height.load();
    window = CreatePlayWindow(w, h, 1, "kzplay stream - " + (path == "-" ? std::string("stdin") : Stem(path)));
    if (!window) return;
    window->Layout({Rect{0, 0, w, h}}, {true});
    KZ_PLAY_Play(port, window->Cell(0));
  };
  // Waits a little, with the window's events; false once it was closed.
  auto idle = [&] {
    makeWindow();
    if (window) closed = closed || window->Next(5).type == WindowEvent::Closed;
    else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !closed;
  };
  // The same bytes go through a pushed demuxer, which counts the frames the
  // stream holds, so that the end is known without waiting.
  KZ_DEMUXER counter = nullptr;
  if (KZ_DEMUX_OpenStream(data.data(), headerLength, &counter) != KZ_ERR_NONE) counter = nullptr;
  uint32_t frames = 0;
  auto count = [&] {
    KZ_PACKET p;
    while (counter && KZ_DEMUX_Read(counter, &p) == KZ_ERR_NONE) frames += p.kind == KZ_PACKET_VIDEO;
  };
  uint64_t pushed = headerLength;
  uint32_t refused = 0;
  for (size_t len; !closed && (len = ReadUpTo(f, data.data(), block)) > 0;) {
    // A full buffer refuses the block: a live source waits for room.
    while (!KZ_PLAY_InputData(port, data.data(), static_cast<uint32_t>(len), 0) && idle()) ++refused;
    pushed += len;
    if (counter) KZ_DEMUX_Push(counter, data.data(), static_cast<uint32_t>(len));
    count();
    if (window) closed = closed || window->Next(0).type == WindowEvent::Closed;
  }
  if (counter) KZ_DEMUX_EndInput(counter);
  count();
  KZ_DEMUX_Close(counter);
  const bool counted = counter != nullptr;
  // The input has ended, and the player is told so: the last chunk is whole
  // without a successor, what is buffered plays out, and the stream is over
  // once its last frame has been shown. Only a damaged stream whose frames
  // the player cannot all show ends otherwise: when neither the pictures
  // shown nor the bytes waiting have moved for a while (counted only while
  // this process runs; a paced stream shows a frame every 40 ms).
  KZ_PLAY_EndInput(port);
  constexpr uint32_t kSettledMs = 1000, kProcessStoppedMs = 500;
  uint32_t remain = KZ_PLAY_GetSourceBufferRemain(port), shown = g_shown.load(), quiet = 0, tick = NowMs();
  while (quiet < kSettledMs && (!counted || g_shown.load() < frames) && idle()) {
    const uint32_t nowRemain = KZ_PLAY_GetSourceBufferRemain(port), nowShown = g_shown.load(), now = NowMs();
    const uint32_t step = now - tick;
    tick = now;
    if (nowRemain != remain || nowShown != shown) quiet = 0;
    else if (step <= kProcessStoppedMs) quiet += step;
    remain = nowRemain, shown = nowShown;
  }
  std::printf("%s: pushed %llu bytes in blocks of %zu (%u refused and pushed again), mode %d, %u frames shown of %u\n",
              path.c_str(), static_cast<unsigned long long>(pushed), block, refused, mode == 2 ? 2 : 1,
              g_shown.load(), frames);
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
