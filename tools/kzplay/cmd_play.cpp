// kzplay play: a window, the keys of a player, a status line in the title.
#include <cstdio>
#include <string>

#include "commands.h"
#include "play_window.h"
#include "recording.h"

namespace kzplay {
namespace {

struct Speed {
  int level = 0;  // 0 normal; +n 2^n faster; -n 2^n slower
  void Apply(KZ_PORT port) const {
    if (level == 0) KZ_PLAY_Play(port, 0);
    else if (level > 0) KZ_PLAY_SetPlaySpeed(port, 1 << level, 0);
    else KZ_PLAY_SetPlaySpeed(port, 1 << -level, 1);
  }
  std::string Text() const {
    if (level == 0) return "1x";
    return level > 0 ? std::to_string(1 << level) + "x" : "1/" + std::to_string(1 << -level) + "x";
  }
};

std::string Status(const std::string& path, KZ_PORT port, const RecordingInfo& info, const Speed& speed, bool paused) {
  // The rate of the last 100 frames is there once 100 frames have played;
  // until then the average so far stands in.
  double kbits = KZ_PLAY_GetDynamicBPS(port);
  if (kbits == 0.0) kbits = KZ_PLAY_GetAverageBPS(port);
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "kzplay - %s - %s / %s  frame %u/%u  %s  %.0f kbit/s%s", Stem(path).c_str(),
                FormatTime(KZ_PLAY_GetPlayTime(port)).c_str(), FormatTime(info.durationMs).c_str(),
                KZ_PLAY_GetPlayedFrames(port), info.frames, speed.Text().c_str(), kbits,
                paused ? "  [paused]" : "");
  return buffer;
}

}  // namespace

int Play(const Args& args) {
  Options o = Parse(args, {"at-end"});
  Recording rec;
  if (int code = OpenTheRecording(o, "play", &rec)) return code;
  const std::string& path = o.positional[0];
  RecordingInfo info = rec.Info(2000);
  int w = info.width > 0 ? info.width : 352, h = info.height > 0 ? info.height : 288;
  std::unique_ptr<PlayWindow> window = CreatePlayWindow(w, h, "kzplay - " + Stem(path));
  if (!window) {
    std::fprintf(stderr, "kzplay: no display to play in (try: kzplay sample %s)\n", path.c_str());
    return kExitNoDisplay;
  }
  bool quitAtEnd = o.Get("at-end", "pause") == "quit";
  KZ_PORT port = rec.port();
  KZ_PLAY_SetFileEndMsg(port, window->Handle(), window->EndMessage());
  KZ_PLAY_Play(port, window->Handle());
  if (!o.Has("no-sound") && !KZ_PLAY_OpenSound(port))
    std::fprintf(stderr, "kzplay: no sound device; playing without sound\n");
  Speed speed;
  bool paused = false;
  int snapshots = 0;
  for (;;) {
    WindowEvent e = window->Next(100);
    if (e.type == WindowEvent::Closed) break;
    if (e.type == WindowEvent::EndOfFile) {
      if (quitAtEnd) break;
      paused = true;
    }
    if (e.type == WindowEvent::KeyPressed) {
      uint32_t now = KZ_PLAY_GetPlayTime(port);
      switch (e.key) {
        case Key::Quit: goto done;
        case Key::Space:
          paused = !paused;
          if (paused) KZ_PLAY_Pause(port);
          else speed.Apply(port);
          break;
        case Key::Right: KZ_PLAY_OneByOne(port), paused = true; break;
        case Key::Left: KZ_PLAY_OneByOneBack(port), paused = true; break;
        case Key::Up:
          if (speed.level < 4) ++speed.level;
          speed.Apply(port), paused = false;
          break;
        case Key::Down:
          if (speed.level > -4) --speed.level;
          speed.Apply(port), paused = false;
          break;
        case Key::SeekBack: KZ_PLAY_SetPlayTime(port, now > 10000 ? now - 10000 : 0); break;
        case Key::SeekForward: KZ_PLAY_SetPlayTime(port, now + 10000); break;
        case Key::Home: KZ_PLAY_SetPlayTime(port, 0); break;
        case Key::End: KZ_PLAY_SetCurrentFrameNum(port, info.frames ? info.frames - 1 : 0); break;
        case Key::Snapshot: {
          char name[64];
          std::snprintf(name, sizeof name, "-frame%06u.bmp", KZ_PLAY_GetPlayedFrames(port));
          std::string file = Stem(path) + name;
          if (KZ_PLAY_SnapShot(port, file.c_str())) {
            std::printf("snapshot %s\n", file.c_str());
            ++snapshots;
          } else {
            std::fprintf(stderr, "kzplay: snapshot %s failed\n", file.c_str());
          }
          std::fflush(stdout);
          break;
        }
        default: break;
      }
    }
    window->SetTitle(Status(path, port, info, speed, paused));
  }
done:
  KZ_PLAY_CloseSound(port);
  rec.Close();
  return kExitOk;
}

}  // namespace kzplay
