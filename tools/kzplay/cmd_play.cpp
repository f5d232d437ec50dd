// kzplay play: one or several recordings in one window, in step, with an
// on-screen controller and mpv's keys.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "commands.h"
#include "controller.h"
#include "output_file.h"
#include "play_grid.h"
#include "play_window.h"
#include "recording.h"
#include "snapshot.h"
#include "time_parse.h"
#include "zoom_view.h"

namespace kzplay {
namespace {

constexpr int kMaxCameras = 16;
constexpr uint32_t kVolumeStep = 0x1000;

struct PlaySettings {
  TimeArg start;
  Speed speed;
  bool paused = false;
  bool quitAtEnd = false;
  bool sound = true;
  int volume = -1;  // 0 to 100, -1: the port's own
  bool mute = false, fullscreen = false, loop = false;
  std::string snapshotDir, snapshotFormat = "png";
  OsdTimer::Level osd = OsdTimer::kAuto;
  ClockZone zone;  // --timezone: the recorder's clock is shown with it
};

// play's options: those that take a value, and the flags.
const std::vector<std::string> kValued = {"at-end", "start", "speed", "snapshot-dir", "snapshot-format", "osd",
                                          "volume", "timezone"};
const std::vector<std::string> kFlags = {"paused", "no-sound", "mute", "fs", "loop"};

bool ReadSettings(const Options& o, PlaySettings* s) {
  for (const auto& kv : o.named) {
    const bool valued = std::find(kValued.begin(), kValued.end(), kv.first) != kValued.end();
    const bool flag = std::find(kFlags.begin(), kFlags.end(), kv.first) != kFlags.end();
    if (!valued && !flag) {
      std::fprintf(stderr, "kzplay play: --%s is not an option of play\n", kv.first.c_str());
      return false;
    }
    if (valued && kv.second.empty()) {
      std::fprintf(stderr, "kzplay play: --%s needs a value\n", kv.first.c_str());
      return false;
    }
    if (flag && !kv.second.empty()) {
      std::fprintf(stderr, "kzplay play: --%s takes no value\n", kv.first.c_str());
      return false;
    }
  }
  const std::string atEnd = o.Get("at-end", "pause");
  if (atEnd != "pause" && atEnd != "quit") {
    std::fprintf(stderr, "kzplay play: --at-end is pause or quit\n");
    return false;
  }
  if (o.Has("start") && !ParseTimeArg(o.Get("start"), &s->start)) {
    std::fprintf(stderr, "kzplay play: --start=%s: give [HH:]MM:SS[.mmm], milliseconds or YYYY-MM-DDTHH:MM:SS\n",
                 o.Get("start").c_str());
    return false;
  }
  if (o.Has("speed") && !Speed::FromRate(std::atof(o.Get("speed").c_str()), &s->speed)) {
    std::fprintf(stderr, "kzplay play: --speed=%s: the player's speeds are 1/16 to 16\n", o.Get("speed").c_str());
    return false;
  }
  if (o.Has("volume")) {
    const std::string text = o.Get("volume");
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || !std::isdigit(static_cast<unsigned char>(text[0])) || n > 100) {
      std::fprintf(stderr, "kzplay play: --volume=%s: give 0 to 100\n", text.c_str());
      return false;
    }
    s->volume = static_cast<int>(n);
  }
  s->loop = o.Has("loop");
  if (s->loop && o.Has("at-end")) {
    std::fprintf(stderr, "kzplay play: --loop starts again at the end; it excludes --at-end\n");
    return false;
  }
  s->mute = o.Has("mute");
  s->fullscreen = o.Has("fs");
  s->paused = o.Has("paused");
  s->quitAtEnd = atEnd == "quit";
  s->sound = !o.Has("no-sound");
  s->snapshotDir = o.Get("snapshot-dir", "");
  s->snapshotFormat = o.Get("snapshot-format", "png");
  if (s->snapshotFormat != "png" && s->snapshotFormat != "bmp") {
    std::fprintf(stderr, "kzplay play: --snapshot-format is png or bmp\n");
    return false;
  }
  if (o.Has("timezone") && !ParseTimeZone(o.Get("timezone"), &s->zone)) {
    std::fprintf(stderr, "kzplay play: --timezone=%s: not a time zone (UTC, +HH:MM or -HH:MM)\n",
                 o.Get("timezone").c_str());
    return false;
  }
  const std::string osd = o.Get("osd", "auto");
  if (osd == "off") s->osd = OsdTimer::kOff;
  else if (osd == "always") s->osd = OsdTimer::kAlways;
  else if (osd != "auto") {
    std::fprintf(stderr, "kzplay play: --osd is off, auto or always\n");
    return false;
  }
  return true;
}

// The play's own state besides the group's: sound, layout, controller.
struct Session {
  CameraGroup* group;
  PlayWindow* window;
  PlaySettings settings;
  OsdTimer osd;
  KZ_PORT soundPort = -1;
  uint32_t volume = 0xFFFF;
  bool muted = false;
  bool noSoundDevice = false;  // sound was wanted and could not be opened
  int solo = -1;  // the camera that has the whole window, or -1 for the grid
  int pictureWidth = 352, pictureHeight = 288;
  std::vector<bool> shown;
  std::vector<Rect> cells;      // where each camera is, as laid out last
  std::vector<ZoomView> zoom;   // each camera's zoom and pan
  int width = 0, height = 0;
  // The left button: pressed on a camera (-1: elsewhere), where, and
  // whether it has moved far enough to be a drag rather than a click.
  bool pressed = false, dragged = false;
  int pressCamera = -1, pressX = 0, pressY = 0, lastX = 0, lastY = 0;
};

// The port's volume (0 to 0xFFFF) as mpv's 0 to 100 and back, each the
// nearest, so that --volume=N shows N.
uint32_t VolumePercent(uint32_t volume) { return (volume * 100 + 0x7FFF) / 0xFFFF; }
uint32_t PortVolume(int percent) { return (static_cast<uint32_t>(percent) * 0xFFFF + 50) / 100; }

int64_t RecordingTime(const CameraGroup& g, const Camera& c) {
  uint32_t play = KZ_PLAY_GetPlayTime(c.port);
  return c.startWallMs ? c.startWallMs + play : play;
  (void)g;
}

// The camera that has the window to itself: the one recording, or the one
// shown alone from the grid; -1 for the grid.
int Alone(const Session& s) { return s.group->cameras().size() == 1 ? 0 : s.solo; }

// How much the controller's line says, from all of it to what a narrow
// window has room for.
enum class Detail { kAll, kNoDate, kNoSpan };

std::string ControllerLine(const Session& s, Detail detail) {
  const CameraGroup& g = *s.group;
  int64_t now = g.Now();
  std::string line;
  const int alone = Alone(s);
  if (alone >= 0) {
    line += BaseName(g.cameras()[static_cast<size_t>(alone)].path) + "  ";
    const ZoomView& z = s.zoom[static_cast<size_t>(alone)];
    if (z.Zoomed()) {
      char text[32];
      std::snprintf(text, sizeof text, "zoom %.1fx  ", z.scale());
      line += text;
    }
  } else {
    line += std::to_string(g.cameras().size()) + " cameras  ";
  }
  if (g.HasWallClock()) line += FormatWall(g.FirstWallMs() + now, s.settings.zone).substr(detail == Detail::kAll ? 0 : 11) + "  ";
  line += FormatOffset(now) + (detail == Detail::kNoSpan ? "" : " / " + FormatOffset(g.Span())) + "  " + g.speed().Text();
  if (s.soundPort >= 0) line += s.muted ? "  muted" : "  vol " + std::to_string(VolumePercent(s.volume)) + "%";
  else if (s.noSoundDevice) line += "  no sound";
  if (g.paused()) line += "  paused";
  return line;
}

ControllerView View(const Session& s) {
  ControllerView v;
  const CameraGroup& g = *s.group;
  // The date and the duration only where the window is wide enough (6
  // pixels a character).
  for (Detail d : {Detail::kAll, Detail::kNoDate, Detail::kNoSpan}) {
    v.line = ControllerLine(s, d);
    if (static_cast<int>(v.line.size()) * 6 + 16 <= s.width) break;
  }
  v.paused = g.paused();
  double span = static_cast<double>(std::max<int64_t>(1, g.Span()));
  v.position = std::min(1.0, static_cast<double>(g.Now()) / span);
  for (const Camera& c : g.cameras())
    for (const KeyFrameEntry& k : c.info.keyFrames) v.keys.push_back((c.offsetMs + k.timeStamp) / span);
  return v;
}

std::string Title(const Session& s) {
  const CameraGroup& g = *s.group;
  char buffer[256];
  if (g.cameras().size() == 1) {
    const Camera& c = g.cameras()[0];
    // The rate of the last 100 frames is there once 100 frames have played;
    // until then the average so far stands in.
    double kbits = KZ_PLAY_GetDynamicBPS(c.port);
    if (kbits == 0.0) kbits = KZ_PLAY_GetAverageBPS(c.port);
    std::snprintf(buffer, sizeof buffer, "kzplay - %s - %s / %s  frame %u/%u  %s  %.0f kbit/s%s", Stem(c.path).c_str(),
                  FormatOffset(KZ_PLAY_GetPlayTime(c.port)).c_str(), FormatOffset(c.info.durationMs).c_str(),
                  KZ_PLAY_GetPlayedFrames(c.port), c.info.frames, g.speed().Text().c_str(), kbits,
                  g.paused() ? "  [paused]" : "");
  } else {
    std::snprintf(buffer, sizeof buffer, "kzplay - %zu cameras - %s  %s%s", g.cameras().size(),
                  (g.HasWallClock() ? FormatWall(g.FirstWallMs() + g.Now(), s.settings.zone) : FormatOffset(g.Now())).c_str(),
                  g.speed().Text().c_str(), g.paused() ? "  [paused]" : "");
  }
  return buffer;
}

// The part of camera i's picture its zoom shows, in picture pixels, of the
// size its port reports now (an R520 file's is known once it has shown a
// picture), else of what was known when it opened.
Rect ZoomSource(const Session& s, int i) {
  const Camera& c = s.group->cameras()[static_cast<size_t>(i)];
  int32_t w = 0, h = 0;
  if (!KZ_PLAY_GetPictureSize(c.port, &w, &h) || w <= 0 || h <= 0)
    w = c.info.width > 0 ? c.info.width : s.pictureWidth, h = c.info.height > 0 ? c.info.height : s.pictureHeight;
  return s.zoom[static_cast<size_t>(i)].Source(w, h);
}

// That part, to the camera's port.
void ApplyZoom(Session& s, int i) {
  const Rect part = ZoomSource(s, i);
  const KZ_RECT source{part.x, part.y, part.x + part.w, part.y + part.h};
  const Camera& c = s.group->cameras()[static_cast<size_t>(i)];
  KZ_PLAY_SetDisplayRegion(c.port, 0, &source, c.window, 1);
}

// What the library reports, for the user (key i) and for tests.
void PrintStatus(const Session& s) {
  const CameraGroup& g = *s.group;
  std::printf("status time=%lld span=%lld paused=%d speed=%s osd=%s solo=%d volume=%u muted=%d\n",
              static_cast<long long>(g.Now()), static_cast<long long>(g.Span()), g.paused() ? 1 : 0,
              g.speed().Text().c_str(), s.osd.Name(), s.solo + 1,
              s.soundPort >= 0 ? KZ_PLAY_GetVolume(s.soundPort) : 0u, s.muted ? 1 : 0);
  for (size_t i = 0; i < g.cameras().size(); ++i) {
    const Camera& c = g.cameras()[i];
    const Rect part = ZoomSource(s, static_cast<int>(i));
    std::printf("camera %zu play=%u frame=%u at=%lld offset=%lld shown=%d zoom=%.3f source=%d,%d,%d,%d\n", i + 1,
                KZ_PLAY_GetPlayTime(c.port), KZ_PLAY_GetPlayedFrames(c.port), static_cast<long long>(g.CameraTime(c)),
                static_cast<long long>(c.offsetMs), s.shown.size() > i && s.shown[i] ? 1 : 0, s.zoom[i].scale(), part.x,
                part.y, part.w, part.h);
  }
  std::printf("controller %s\n", ControllerLine(s, Detail::kAll).c_str());
  std::printf("end\n");
  std::fflush(stdout);
}

void Snapshot(const Session& s) {
  const CameraGroup& g = *s.group;
  for (size_t i = 0; i < g.cameras().size(); ++i) {
    if (!s.shown[i]) continue;
    const Camera& c = g.cameras()[i];
    std::string file = SnapshotName(s.settings.snapshotDir, c.path, RecordingTime(g, c), s.settings.snapshotFormat);
    std::string why;
    if (SavePortPicture(c.port, file, &why)) std::printf("snapshot %s\n", file.c_str());
    else std::fprintf(stderr, "kzplay: snapshot %s failed: %s\n", file.c_str(), why.c_str());
  }
  std::fflush(stdout);
}

// Lays the cameras out again when the window, the solo camera or a
// camera's visibility changed.
void Relayout(Session& s, bool force) {
  int w, h;
  s.window->Size(&w, &h);
  std::vector<bool> shown;
  const auto& cams = s.group->cameras();
  for (size_t i = 0; i < cams.size(); ++i)
    shown.push_back(!cams[i].before && (s.solo < 0 || s.solo == static_cast<int>(i)));
  if (!force && w == s.width && h == s.height && shown == s.shown) return;
  s.width = w, s.height = h, s.shown = shown;
  std::vector<Rect> cells = GridCells(static_cast<int>(cams.size()), w, h, s.pictureWidth, s.pictureHeight);
  if (s.solo >= 0) cells[static_cast<size_t>(s.solo)] = GridCells(1, w, h, s.pictureWidth, s.pictureHeight)[0];
  s.cells = cells;
  s.window->Layout(cells, shown);
  // The grid names its cameras; one camera alone is named by the controller.
  std::vector<Rect> rows(cams.size());
  std::vector<std::string> names;
  for (size_t i = 0; i < cams.size(); ++i) {
    if (cams.size() > 1 && s.solo < 0) rows[i] = LabelRow(cells[i]);
    names.push_back(BaseName(cams[i].path));
  }
  s.window->Label(rows, names);
}

// The camera whose picture is under (x, y), or -1.
int CameraAt(const Session& s, int x, int y) {
  for (size_t i = 0; i < s.cells.size() && i < s.shown.size(); ++i)
    if (s.shown[i] && s.cells[i].Contains(x, y)) return static_cast<int>(i);
  return -1;
}



// A press on the controller seeks at once; one on a camera may become a
// drag (pan) or, released where it was, a click.
void Press(Session& s, int x, int y, uint32_t now) {
  Rect strip = ControllerStrip(s.width, s.height);
  if (s.osd.Visible(now, s.group->paused()) && strip.Contains(x, y)) {
    Rect bar = SeekBar(strip.w);
    bar.y += strip.y;
    // A little above and below the bar counts too.
    Rect target{bar.x, bar.y - 4, bar.w, bar.h + 8};
    if (target.Contains(x, y)) s.group->Seek(static_cast<int64_t>(BarFraction(bar, x) * s.group->Span()));
    return;
  }
  s.pressed = true, s.dragged = false;
  s.pressCamera = CameraAt(s, x, y);
  s.pressX = s.lastX = x, s.pressY = s.lastY = y;
}

// A drag of a zoomed camera moves its picture with the pointer.
void Drag(Session& s, int x, int y) {
  if (!s.pressed) return;
  constexpr int kDragPixels = 4;  // a hand's tremor in a click is no drag
  if (std::abs(x - s.pressX) > kDragPixels || std::abs(y - s.pressY) > kDragPixels) s.dragged = true;
  if (s.dragged && s.pressCamera >= 0) {
    const size_t i = static_cast<size_t>(s.pressCamera);
    if (s.zoom[i].Zoomed()) {
      s.zoom[i].Pan(x - s.lastX, y - s.lastY, s.cells[i]);
      ApplyZoom(s, s.pressCamera);
    }
  }
  s.lastX = x, s.lastY = y;
}

// A click on a camera shows it alone, and one more the grid again.
void Release(Session& s) {
  const bool click = s.pressed && !s.dragged;
  s.pressed = false;
  if (!click || s.group->cameras().size() < 2) return;
  if (s.solo >= 0) s.solo = -1;
  else if (s.pressCamera >= 0) s.solo = s.pressCamera;
}

// The wheel zooms the camera under the pointer about the pointer.
void Wheel(Session& s, int x, int y, int notches) {
  const int i = CameraAt(s, x, y);
  if (i < 0) return;
  s.zoom[static_cast<size_t>(i)].ZoomAt(std::pow(ZoomView::kNotch, notches), x, y, s.cells[static_cast<size_t>(i)]);
  ApplyZoom(s, i);
}

void SetVolume(Session& s) {
  if (s.soundPort >= 0) KZ_PLAY_SetVolume(s.soundPort, s.muted ? 0 : s.volume);
}

// False to quit.
bool OnKey(Session& s, const WindowEvent& e) {
  CameraGroup& g = *s.group;
  const int64_t now = g.Now();
  Speed speed = g.speed();
  switch (e.key) {
    case Key::Quit: return false;
    case Key::Pause: g.SetPaused(!g.paused()); break;
    case Key::StepForward: g.Step(+1); break;
    case Key::StepBack: g.Step(-1); break;
    case Key::Back5s: g.Seek(now - 5000); break;
    case Key::Forward5s: g.Seek(now + 5000); break;
    case Key::Back1m: g.Seek(now - 60000); break;
    case Key::Forward1m: g.Seek(now + 60000); break;
    case Key::Back10m: g.Seek(now - 600000); break;
    case Key::Forward10m: g.Seek(now + 600000); break;
    case Key::Home: g.Seek(0); break;
    case Key::End:
      g.SetPaused(true);
      g.Seek(g.Span());
      break;
    case Key::Slower:
      speed.level = std::max(-4, speed.level - 1);
      g.SetSpeed(speed);
      break;
    case Key::Faster:
      speed.level = std::min(4, speed.level + 1);
      g.SetSpeed(speed);
      break;
    case Key::NormalSpeed: g.SetSpeed(Speed{}); break;
    case Key::Fullscreen: s.window->ToggleFullscreen(); break;
    case Key::Mute:
      s.muted = !s.muted;
      SetVolume(s);
      break;
    case Key::VolumeDown:
      s.volume = s.volume > kVolumeStep ? s.volume - kVolumeStep : 0;
      s.muted = false;
      SetVolume(s);
      break;
    case Key::VolumeUp:
      s.volume = std::min<uint32_t>(0xFFFF, s.volume + kVolumeStep);
      s.muted = false;
      SetVolume(s);
      break;
    case Key::Snapshot: Snapshot(s); break;
    case Key::CycleOsd: s.osd.Cycle(); break;
    case Key::PrintStatus: PrintStatus(s); break;
    case Key::Camera:
      if (e.camera <= static_cast<int>(g.cameras().size()) && g.cameras().size() > 1)
        s.solo = s.solo == e.camera - 1 ? -1 : e.camera - 1;
      break;
    case Key::ResetZoom:
      for (size_t i = 0; i < s.zoom.size(); ++i) {
        s.zoom[i].Reset();
        ApplyZoom(s, static_cast<int>(i));
      }
      break;
    case Key::Nothing: break;
  }
  return true;
}

}  // namespace

const char* PlayHelp() {
  return "TIME: [HH:]MM:SS[.mmm], milliseconds, or the recording's wall-clock time YYYY-MM-DDTHH:MM:SS[.mmm]\n"
         "TZ: the zone the recorder's clock was set to (UTC, +02:00, -05:00); play --timezone shows the clock\n"
         "    in the controller and the title with it, as the other commands print it\n"
         "\n"
         "play keys (mpv's): space pause, . and , one frame forward and back, left/right 5 s, up/down 1 min,\n"
         "           page up/down 10 min, home/end, [ and ] slower/faster (1/16x to 16x), backspace 1x,\n"
         "           f full screen, m mute, 9 and 0 volume, s snapshot, o controller off/auto/always,\n"
         "           1-8 one camera alone and back (or click it), i print the ports' state, q or esc quit;\n"
         "           a click on the seek bar seeks there; the mouse wheel zooms a camera about the pointer\n"
         "           (1x to 16x), a drag with the left button pans it, z resets the zoom and pan\n";
}

int Play(const Args& args) {
  Options o = Parse(args, kValued);
  if (o.positional.empty() || o.positional.size() > kMaxCameras) {
    std::fprintf(stderr, "kzplay play: give one FILE, or up to %d to play side by side\n", kMaxCameras);
    return kExitUsage;
  }
  Session s;
  if (!ReadSettings(o, &s.settings)) return kExitUsage;
  // A second snapshot of the same moment is the same picture.
  SetOverwrite(Overwrite::kYes);
  std::vector<std::unique_ptr<Recording>> recordings;
  std::vector<Camera> cameras;
  for (const std::string& path : o.positional) {
    recordings.push_back(std::make_unique<Recording>());
    if (!recordings.back()->Open(path)) {
      std::fprintf(stderr, "kzplay: %s: %s\n", path.c_str(), recordings.back()->error().c_str());
      return kExitUnreadable;
    }
    Camera c;
    c.path = path;
    c.port = recordings.back()->port();
    c.info = recordings.back()->Info(5000);
    c.startWallMs = c.info.hasStartTime ? WallMs(c.info.start) : 0;
    cameras.push_back(c);
  }
  if (cameras[0].info.width > 0 && cameras[0].info.height > 0)
    s.pictureWidth = cameras[0].info.width, s.pictureHeight = cameras[0].info.height;
  int width, height;
  GridWindowSize(static_cast<int>(cameras.size()), s.pictureWidth, s.pictureHeight, &width, &height);
  std::string title = "kzplay - " + (cameras.size() == 1 ? Stem(cameras[0].path) : std::to_string(cameras.size()) + " cameras");
  CameraGroup group(std::move(cameras));
  int64_t start = s.settings.start.ms;
  if (s.settings.start.wall) {
    if (!group.HasWallClock()) {
      std::fprintf(stderr, "kzplay play: the recording has no start time to seek a wall-clock time in\n");
      return kExitUsage;
    }
    start -= group.FirstWallMs();
  }
  if (start < 0 || start > group.Span()) {
    const bool wall = group.HasWallClock();
    std::fprintf(stderr, "kzplay play: --start=%s is outside the recording (%s to %s)\n", o.Get("start").c_str(),
                 (wall ? FormatWall(group.FirstWallMs(), s.settings.zone) : FormatOffset(0)).c_str(),
                 (wall ? FormatWall(group.FirstWallMs() + group.Span(), s.settings.zone) : FormatOffset(group.Span())).c_str());
    return kExitUsage;
  }
  std::unique_ptr<PlayWindow> window =
      CreatePlayWindow(width, height, static_cast<int>(group.cameras().size()), title);
  if (!window) {
    std::fprintf(stderr, "kzplay: no display to play in (try: kzplay sample %s)\n", group.cameras()[0].path.c_str());
    return kExitNoDisplay;
  }
  for (size_t i = 0; i < group.cameras().size(); ++i) {
    Camera& c = group.cameras()[i];
    c.window = window->Cell(static_cast<int>(i));
    KZ_PLAY_SetFileEndMsg(c.port, window->Handle(), window->EndMessage());
  }
  s.group = &group;
  s.window = window.get();
  s.zoom.resize(group.cameras().size());
  s.osd.Set(s.settings.osd);
  // Every camera's window on screen before its port starts to show.
  Relayout(s, true);
  group.Start(start, s.settings.paused, s.settings.speed);
  Relayout(s, false);
  if (s.settings.sound) {
    // The sound of the first recording; a pause, a speed other than 1x or a
    // seek silences it for as long, as the player does.
    KZ_PORT port = group.cameras()[0].port;
    // The port starts its sound without a device too; only a device has a
    // volume.
    const bool opened = KZ_PLAY_OpenSound(port);
    if (const uint16_t v = opened ? KZ_PLAY_GetVolume(port) : 0) {
      s.soundPort = port;
      s.volume = v;
    } else {
      if (opened) KZ_PLAY_CloseSound(port);
      s.noSoundDevice = true;
      std::fprintf(stderr, "kzplay: no sound device opened; playing without sound\n");
    }
  }
  if (s.settings.volume >= 0) s.volume = PortVolume(s.settings.volume);
  s.muted = s.settings.mute;
  SetVolume(s);
  if (s.settings.fullscreen) window->ToggleFullscreen();
  uint32_t startTick = static_cast<uint32_t>(TickMs());
  s.osd.Touch(startTick);
  uint64_t lastDraw = 0;
  bool controllerShown = false;
  for (;;) {
    // At high speed a frame lasts a few milliseconds: keep the cameras in
    // step at that grain.
    WindowEvent e = window->Next(group.paused() || group.speed().level <= 0 ? 10 : 2);
    uint32_t now = static_cast<uint32_t>(TickMs());
    if (e.type == WindowEvent::Closed) break;
    if (e.type == WindowEvent::KeyPressed) {
      s.osd.Touch(now);
      if (!OnKey(s, e)) break;
      lastDraw = 0;
    } else if (e.type == WindowEvent::Press) {
      s.osd.Touch(now);
      Press(s, e.x, e.y, now);
      lastDraw = 0;
    } else if (e.type == WindowEvent::Release) {
      Release(s);
      lastDraw = 0;
    } else if (e.type == WindowEvent::Wheel) {
      s.osd.Touch(now);
      Wheel(s, e.x, e.y, e.notches);
      lastDraw = 0;
    } else if (e.type == WindowEvent::MouseMoved) {
      if (!s.osd.Visible(now, group.paused())) lastDraw = 0;
      s.osd.Touch(now);
      Drag(s, e.x, e.y);
    }
    if (group.Tick()) {
      if (s.settings.loop) group.Seek(0);
      else if (s.settings.quitAtEnd) break;
      else group.SetPaused(true);
    }
    Relayout(s, false);
    if (now - lastDraw >= 100) {
      lastDraw = now;
      bool visible = s.osd.Visible(now, group.paused());
      if (visible || controllerShown) window->ShowController(visible, View(s));
      controllerShown = visible;
      window->SetTitle(Title(s));
    }
  }
  if (s.soundPort >= 0) KZ_PLAY_CloseSound(s.soundPort);
  for (auto& r : recordings) r->Close();
  return kExitOk;
}

}  // namespace kzplay
