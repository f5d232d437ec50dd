// kzplay play as a user drives it: keys and clicks sent with xdotool to a
// real window on an X server of the test's own, what the library reports
// read back with the status key, pictures checked in screenshots. Every
// wait polls for the state it expects, with a generous bound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../display/x11_fixture.h"
#include "KZPlaySDK.h"
#include "controller.h"
#include "recording_writer.h"
#include "requirements.h"
#include "time_parse.h"

namespace {

using kz::rec::Kind;
using kzplay::Rect;
using Clock = std::chrono::steady_clock;

// ---- Pure parts: time arguments, names, the controller's geometry ----------------

struct TimeCase {
  const char* text;
  bool ok, wall;
  int64_t ms;
};

class TimeArgTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeArgTest, ParsesAsAUserWritesIt) {
  const TimeCase& c = GetParam();
  kzplay::TimeArg t;
  ASSERT_EQ(kzplay::ParseTimeArg(c.text, &t), c.ok) << c.text;
  if (!c.ok) return;
  EXPECT_EQ(t.wall, c.wall) << c.text;
  EXPECT_EQ(t.ms, c.ms) << c.text;
}

// 2007-05-12 is day 13645 after 1970-01-01.
constexpr int64_t kDay20070512 = 13645LL * 86400000;

INSTANTIATE_TEST_SUITE_P(
    Forms, TimeArgTest,
    ::testing::Values(TimeCase{"1500", true, false, 1500}, TimeCase{"01:30", true, false, 90000},
                      TimeCase{"1:02:03.5", true, false, 3723500}, TimeCase{"00:00.040", true, false, 40},
                      TimeCase{"90:00", true, false, 5400000}, TimeCase{"2007-05-12T10:24:00", true, true,
                                                                          kDay20070512 + 37440000},
                      TimeCase{"2007-05-12 10:24:00.120", true, true, kDay20070512 + 37440120},
                      TimeCase{"1:60", false, false, 0}, TimeCase{"1:2:3:4", false, false, 0},
                      TimeCase{"12x", false, false, 0}, TimeCase{"", false, false, 0},
                      TimeCase{"2007-13-12T10:24:00", false, false, 0}, TimeCase{"2007-05-12T10:24", false, false, 0},
                      TimeCase{"00:00.1234", false, false, 0}));

TEST(TimeText, WallClockNamesAndOffsetsReadBack) {
  KZ_SYSTEMTIME t{2007, 5, 6, 12, 10, 24, 0, 120};
  EXPECT_EQ(kzplay::WallMs(t), kDay20070512 + 37440120);
  EXPECT_EQ(kzplay::FormatWall(kzplay::WallMs(t) + 86399880), "2007-05-13 10:24:00.000");
  EXPECT_EQ(kzplay::FormatWall(0), "1970-01-01 00:00:00.000");
  EXPECT_EQ(kzplay::FormatWall(11016LL * 86400000), "2000-02-29 00:00:00.000");
  EXPECT_EQ(kzplay::FileNameTime(kzplay::WallMs(t)), "10-24-00.120");
  EXPECT_EQ(kzplay::FileNameTime(61001), "00-01-01.001");
  EXPECT_EQ(kzplay::FormatOffset(61001), "01:01.001");
  EXPECT_EQ(kzplay::FormatOffset(3723500), "1:02:03.500");
}

TEST(ControllerGeometry, BarEndsMapToTheWholeRecording) {
  Rect strip = kzplay::ControllerStrip(704, 576);
  EXPECT_EQ(strip.y + strip.h, 576);
  Rect bar = kzplay::SeekBar(strip.w);
  EXPECT_DOUBLE_EQ(kzplay::BarFraction(bar, bar.x), 0.0);
  EXPECT_DOUBLE_EQ(kzplay::BarFraction(bar, bar.x + bar.w - 1), 1.0);
  EXPECT_DOUBLE_EQ(kzplay::BarFraction(bar, -5), 0.0);
  EXPECT_DOUBLE_EQ(kzplay::BarFraction(bar, 5000), 1.0);
}

TEST(ControllerGeometry, GridCellsTileTheWindowKeepingThePictureShape) {
  struct Case { int n, columns, rows; };
  for (Case c : {Case{1, 1, 1}, Case{2, 2, 1}, Case{4, 2, 2}, Case{5, 3, 2}, Case{9, 3, 3}, Case{16, 4, 4}}) {
    int columns, rows;
    kzplay::GridShape(c.n, &columns, &rows);
    EXPECT_EQ(columns, c.columns) << c.n;
    EXPECT_EQ(rows, c.rows) << c.n;
    std::vector<Rect> cells = kzplay::GridCells(c.n, 1408, 1152, 352, 288);
    ASSERT_EQ(cells.size(), static_cast<size_t>(c.n));
    for (size_t i = 0; i < cells.size(); ++i) {
      EXPECT_NEAR(cells[i].w * 288.0 / 352.0, cells[i].h, 1.0) << c.n;
      for (size_t j = 0; j < i; ++j)  // no two overlap
        EXPECT_TRUE(cells[i].x >= cells[j].x + cells[j].w || cells[j].x >= cells[i].x + cells[i].w ||
                    cells[i].y >= cells[j].y + cells[j].h || cells[j].y >= cells[i].y + cells[i].h);
    }
  }
  std::vector<Rect> four = kzplay::GridCells(4, 704, 576, 352, 288);
  EXPECT_EQ(four[3].x, 352);
  EXPECT_EQ(four[3].y, 288);
  EXPECT_EQ(four[3].w, 352);
}

TEST(ControllerTimer, LevelsAsMpvsOsd) {
  kzplay::OsdTimer t;
  EXPECT_FALSE(t.Visible(1000, false)) << "nothing touched yet";
  EXPECT_TRUE(t.Visible(1000, true)) << "paused";
  t.Touch(1000);
  EXPECT_TRUE(t.Visible(1000 + kzplay::OsdTimer::kShowMs - 1, false));
  EXPECT_FALSE(t.Visible(1000 + kzplay::OsdTimer::kShowMs, false));
  t.Cycle();
  EXPECT_TRUE(t.Visible(999999, false)) << "always";
  t.Cycle();
  EXPECT_FALSE(t.Visible(1000, true)) << "off, even paused";
  t.Cycle();
  EXPECT_STREQ(t.Name(), "auto");
}

// ---- The window -----------------------------------------------------------------

std::string Sh(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// Polls until done() holds or the bound passes; CI may be a loaded 2-core machine.
bool WaitUntil(const std::function<bool()>& done, int seconds = 60) {
  auto until = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

struct CameraState {
  long play = 0, frame = 0, at = 0, offset = 0;
  bool shown = false;
};

struct State {
  long time = 0, span = 0, volume = 0;
  bool paused = false, muted = false;
  int solo = 0;
  std::string speed, osd;
  std::vector<CameraState> cameras;
};

std::string Dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/kzplay_play.XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  return dir;
}

// Writes a recording of the writer once per process and name.
std::string Recording(const std::string& name, uint32_t frames, const std::string& start, bool encoded) {
  static std::map<std::string, std::string> made;
  if (made.count(name)) return made[name];
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(Kind::Qfr1801File);
  o.frameCount = frames;
  o.gop = 25;
  o.osd = kz::rec::kOsdNone;
  o.audioEvery = encoded ? 2 : 0;
  o.payloadMin = 8;
  o.payloadMax = 32;
  o.encoded = encoded && kz::rec::HaveEncoder();
  unsigned y, mo, d, h, mi, s, ms;
  if (std::sscanf(start.c_str(), "%u-%u-%uT%u:%u:%u.%u", &y, &mo, &d, &h, &mi, &s, &ms) == 7)
    o.startDate = {static_cast<uint16_t>(y), static_cast<uint16_t>(mo), static_cast<uint16_t>(d),
                   static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s),
                   static_cast<uint16_t>(ms)};
  kz::rec::Recording rec;
  EXPECT_TRUE(kz::rec::WriteRecording(o, &rec));
  std::string path = Dir() + "/" + name + ".kz";
  EXPECT_TRUE(kz::rec::SaveFile(path, rec.bytes));
  return made[name] = path;
}

// One kzplay play process with its window.
class Player {
public:
  Player(const std::vector<std::string>& files, const std::string& options) {
    out_ = Dir() + "/out" + std::to_string(++count_) + ".txt";
    std::string command = std::string(KZPLAY_BINARY) + " play " + options;
    for (const std::string& f : files) command += " " + f;
    pid_ = fork();
    if (pid_ == 0) {
      if (!freopen(out_.c_str(), "w", stdout)) _exit(127);
      if (chdir(Dir().c_str()) != 0) _exit(127);
      execl("/bin/sh", "sh", "-c", ("exec " + command + " 2>" + out_ + ".err").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    WaitUntil([&] {
      window_ = Sh("xdotool search --name '^kzplay - ' | head -1");
      window_ = window_.substr(0, window_.find('\n'));
      return !window_.empty();
    });
  }
  ~Player() {
    if (pid_ > 0 && !Exited()) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return !window_.empty(); }
  unsigned long window() const { return std::stoul(window_); }
  void Key(const std::string& key) { Sh("xdotool key --window " + window_ + " " + key); }
  void Click(int x, int y) {
    Sh("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  std::string Output() const {
    std::ifstream f(out_);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  std::string Errors() const {
    std::ifstream f(out_ + ".err");
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
  // Asks for the status (key i) and reads it.
  State Report() {
    size_t before = Blocks();
    Key("i");
    State s;
    WaitUntil([&] { return Blocks() > before; }, 30);
    std::string text = Output();
    size_t end = text.rfind("end\n");
    size_t start = text.rfind("status ", end);
    if (end == std::string::npos || start == std::string::npos) return s;
    std::istringstream in(text.substr(start, end - start));
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (std::regex_search(line, m, std::regex("status time=(\\d+) span=(\\d+) paused=(\\d) speed=(\\S+) osd=(\\S+) "
                                                "solo=(\\d+) volume=(\\d+) muted=(\\d)"))) {
        s.time = std::stol(m[1]), s.span = std::stol(m[2]), s.paused = m[3] == "1", s.speed = m[4], s.osd = m[5];
        s.solo = std::stoi(m[6]), s.volume = std::stol(m[7]), s.muted = m[8] == "1";
      } else if (std::regex_search(line, m, std::regex("camera \\d+ play=(\\d+) frame=(\\d+) at=(\\d+) offset=(\\d+) "
                                                       "shown=(\\d)"))) {
        s.cameras.push_back({std::stol(m[1]), std::stol(m[2]), std::stol(m[3]), std::stol(m[4]), m[5] == "1"});
      }
    }
    return s;
  }
  // Polls the status until it satisfies want; the last one read in *last.
  bool WaitFor(const std::function<bool(const State&)>& want, State* last = nullptr, int seconds = 60) {
    State s;
    bool ok = WaitUntil([&] { return !(s = Report()).cameras.empty() && want(s); }, seconds);
    if (last) *last = s;
    return ok;
  }
  bool Exited() {
    int status;
    return waitpid(pid_, &status, WNOHANG) == pid_ ? (pid_ = -1, true) : pid_ < 0;
  }

private:
  size_t Blocks() const {
    std::string text = Output();
    size_t n = 0;
    for (size_t at = text.find("end\n"); at != std::string::npos; at = text.find("end\n", at + 1)) ++n;
    return n;
  }
  static int count_;
  pid_t pid_ = -1;
  std::string out_, window_;
};
int Player::count_ = 0;

class PlayWindowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { kz::test::StartXServer(); }
  static void TearDownTestSuite() { kz::test::StopXServer(); }
  void SetUp() override {
    KZ_NEED_DISPLAY(std::getenv("DISPLAY") != nullptr);
    KZ_NEED_PROGRAM("xdotool", "xdotool");
  }
};

// A 25-minute recording, so that every seek key has room both ways.
std::string LongRecording() { return Recording("long", 37500, "2007-05-12T10:24:00.000", false); }

struct KeyCase {
  const char* name;
  const char* keys;
  std::function<bool(const State& before, const State& after)> holds;
};

class KeyTest : public PlayWindowTest, public ::testing::WithParamInterface<KeyCase> {};

constexpr long kAt = 12 * 60000;  // where each key case starts, paused

TEST_P(KeyTest, ChangesWhatTheLibraryReports) {
  const KeyCase& c = GetParam();
  Player p({LongRecording()}, "--no-sound --paused --start=12:00");
  ASSERT_TRUE(p.ok()) << "no kzplay window";
  State before;
  ASSERT_TRUE(p.WaitFor([](const State& s) { return s.paused && s.cameras[0].play == kAt; }, &before))
      << "did not start paused at 12:00, at " << before.cameras[0].play;
  std::istringstream keys(c.keys);
  for (std::string k; keys >> k;) p.Key(k);
  State after;
  EXPECT_TRUE(p.WaitFor([&](const State& s) { return c.holds(before, s); }, &after))
      << c.keys << ": time " << after.time << " play " << after.cameras[0].play << " frame " << after.cameras[0].frame
      << " paused " << after.paused << " speed " << after.speed << " osd " << after.osd;
}

bool PausedAt(const State& s, long ms) { return s.paused && s.cameras[0].play == ms && s.time == ms; }

INSTANTIATE_TEST_SUITE_P(
    MpvKeys, KeyTest,
    ::testing::Values(
        KeyCase{"SpacePlays", "space", [](const State&, const State& s) { return !s.paused && s.cameras[0].play > kAt; }},
        KeyCase{"SpaceTwicePausesAgain", "space space",
                [](const State&, const State& s) { return s.paused && s.cameras[0].play >= kAt; }},
        KeyCase{"PeriodStepsOneFrame", "period",
                [](const State& b, const State& s) { return s.paused && s.cameras[0].frame == b.cameras[0].frame + 1; }},
        KeyCase{"CommaStepsOneFrameBack", "comma",
                [](const State& b, const State& s) { return s.paused && s.cameras[0].frame == b.cameras[0].frame - 1; }},
        KeyCase{"LeftIs5sBack", "Left", [](const State&, const State& s) { return PausedAt(s, kAt - 5000); }},
        KeyCase{"RightIs5sOn", "Right", [](const State&, const State& s) { return PausedAt(s, kAt + 5000); }},
        KeyCase{"DownIs1minBack", "Down", [](const State&, const State& s) { return PausedAt(s, kAt - 60000); }},
        KeyCase{"UpIs1minOn", "Up", [](const State&, const State& s) { return PausedAt(s, kAt + 60000); }},
        KeyCase{"PageDownIs10minBack", "Next", [](const State&, const State& s) { return PausedAt(s, kAt - 600000); }},
        KeyCase{"PageUpIs10minOn", "Prior", [](const State&, const State& s) { return PausedAt(s, kAt + 600000); }},
        KeyCase{"HomeGoesToTheStart", "Home", [](const State&, const State& s) { return PausedAt(s, 0); }},
        // Frames 0 to 37499: End and "." reach the last of them.
        KeyCase{"EndGoesToTheLastFrame", "End",
                [](const State&, const State& s) { return s.paused && s.cameras[0].frame == 37499; }},
        KeyCase{"PeriodStepsOntoTheLastFrame", "End comma period",
                [](const State&, const State& s) { return s.paused && s.cameras[0].frame == 37499; }},
        KeyCase{"BracketRightIsFaster", "bracketright bracketright",
                [](const State&, const State& s) { return s.speed == "4x"; }},
        KeyCase{"BracketLeftIsSlower", "bracketleft", [](const State&, const State& s) { return s.speed == "1/2x"; }},
        KeyCase{"BackspaceIsNormalSpeed", "bracketright BackSpace",
                [](const State&, const State& s) { return s.speed == "1x"; }},
        KeyCase{"FasterPlaysFaster", "bracketright bracketright bracketright space",
                [](const State&, const State& s) { return !s.paused && s.cameras[0].play > kAt + 16000; }},
        KeyCase{"OCyclesTheController", "o", [](const State&, const State& s) { return s.osd == "always"; }},
        KeyCase{"OTwiceTurnsItOff", "o o", [](const State&, const State& s) { return s.osd == "off"; }},
        KeyCase{"MMutes", "m", [](const State&, const State& s) { return s.muted; }}),
    [](const ::testing::TestParamInfo<KeyCase>& param) { return param.param.name; });

TEST_F(PlayWindowTest, QAndEscapeQuit) {
  for (const char* key : {"q", "Escape"}) {
    Player p({LongRecording()}, "--no-sound --paused");
    ASSERT_TRUE(p.ok());
    p.Key(key);
    EXPECT_TRUE(WaitUntil([&] { return p.Exited(); })) << key;
  }
}

int WindowWidth(kz::test::X11Session& x, unsigned long window) {
  XWindowAttributes a{};
  XGetWindowAttributes(x.display(), window, &a);
  return a.width;
}

TEST_F(PlayWindowTest, FTakesTheWholeScreen) {
  Player p({LongRecording()}, "--no-sound --paused");
  ASSERT_TRUE(p.ok());
  kz::test::X11Session x;
  ASSERT_TRUE(x.display());
  auto width = [&] { return WindowWidth(x, p.window()); };
  EXPECT_EQ(width(), 352);
  p.Key("f");
  EXPECT_TRUE(WaitUntil([&] { return width() == DisplayWidth(x.display(), DefaultScreen(x.display())); }));
  p.Key("f");
  EXPECT_TRUE(WaitUntil([&] { return width() == 352; }));
}

// mpv's options: each sets from the start what its key changes later.
struct OptionCase {
  const char* name;
  const char* options;
  std::function<bool(const State&)> holds;
};

class OptionTest : public PlayWindowTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionTest, StartsTheWayTheOptionSays) {
  const OptionCase& c = GetParam();
  Player p({LongRecording()}, std::string("--paused ") + c.options);
  ASSERT_TRUE(p.ok()) << "no kzplay window";
  State s;
  EXPECT_TRUE(p.WaitFor(c.holds, &s)) << c.options << ": volume " << s.volume << " muted " << s.muted;
  // Without a sound device (a machine without one) it says so, once.
  const std::string err = p.Errors();
  const std::string said = "no sound device opened";
  if (std::string(c.options).find("--no-sound") == std::string::npos && s.volume == 0 && !s.muted) {
    EXPECT_NE(err.find(said), std::string::npos) << err;
  }
  EXPECT_EQ(err.find(said), err.rfind(said)) << "said more than once: " << err;
}

// The port's volume for mpv's 0 to 100, where a sound device opened.
bool VolumeIs(const State& s, long percent) { return s.volume == 0 || s.volume == (percent * 0xFFFF + 50) / 100; }

INSTANTIATE_TEST_SUITE_P(
    MpvOptions, OptionTest,
    ::testing::Values(OptionCase{"Mute", "--mute", [](const State& s) { return s.muted; }},
                      OptionCase{"NoMute", "", [](const State& s) { return !s.muted; }},
                      OptionCase{"Volume", "--volume=40", [](const State& s) { return !s.muted && VolumeIs(s, 40); }},
                      OptionCase{"VolumeMuted", "--volume=70 --mute",
                                 [](const State& s) { return s.muted && VolumeIs(s, 0); }}),
    [](const ::testing::TestParamInfo<OptionCase>& param) { return param.param.name; });

TEST_F(PlayWindowTest, FsStartsOnTheWholeScreen) {
  Player p({LongRecording()}, "--no-sound --paused --fs");
  ASSERT_TRUE(p.ok());
  kz::test::X11Session x;
  ASSERT_TRUE(x.display());
  auto width = [&] { return WindowWidth(x, p.window()); };
  EXPECT_TRUE(WaitUntil([&] { return width() == DisplayWidth(x.display(), DefaultScreen(x.display())); })) << width();
  p.Key("f");
  EXPECT_TRUE(WaitUntil([&] { return width() == 352; })) << width();
}

// --loop: at the end the recording starts again and goes on playing.
TEST_F(PlayWindowTest, LoopStartsAgainAtTheEnd) {
  Player p({Recording("short", 75, "2007-05-12T10:24:00.000", false)}, "--no-sound --loop");
  ASSERT_TRUE(p.ok());
  State s;
  ASSERT_TRUE(p.WaitFor([](const State& r) { return r.time >= 2000; }, &s)) << s.time;
  EXPECT_TRUE(p.WaitFor([](const State& r) { return r.time < 1000 && !r.paused; }, &s))
      << "did not start again: at " << s.time << " paused " << s.paused;
  EXPECT_FALSE(p.Exited());
}

TEST_F(PlayWindowTest, SnapshotIsAPngNamedAfterTheRecordingsTime) {
  Player p({LongRecording()}, "--no-sound --paused --start=2007-05-12T10:36:00.120");
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p.WaitFor([](const State& s) { return s.paused && s.cameras[0].play == 720120; }));
  p.Key("s");
  std::string file = Dir() + "/long-10-36-00.120.png";
  EXPECT_TRUE(WaitUntil([&] { return p.Output().find("snapshot long-10-36-00.120.png") != std::string::npos; }))
      << p.Output();
  std::ifstream f(file, std::ios::binary);
  char magic[8] = {};
  f.read(magic, 8);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG") << file;
}

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Steps on and back, then a BMP snapshot: the picture of the frame stepped
// to, as the library shows it when sought there directly.
TEST_F(PlayWindowTest, SnapshotAfterStepsIsTheFrameSteppedTo) {
  KZ_NEED_BUILT(kz::rec::HaveEncoder(), "the writer's coded pictures (the encoder library)", "KZ_BUILD_TOOLS=ON");
  std::string file = Recording("cam1", 750, "2007-05-12T10:24:00.000", true);
  Player p({file}, "--no-sound --paused --start=00:02 --snapshot-format=bmp");
  ASSERT_TRUE(p.ok());
  ASSERT_TRUE(p.WaitFor([](const State& s) { return s.paused && s.cameras[0].frame == 50; }));
  for (const char* k : {"period", "period", "period", "comma"}) p.Key(k);
  ASSERT_TRUE(p.WaitFor([](const State& s) { return s.paused && s.cameras[0].frame == 52; }));
  p.Key("s");
  ASSERT_TRUE(WaitUntil([&] { return p.Output().find("snapshot cam1-10-24-02.080.bmp") != std::string::npos; }))
      << p.Output();
  const int port = 77;
  ASSERT_TRUE(KZ_PLAY_OpenFile(port, file.c_str()));
  KeyFrameEntry entry;
  ASSERT_TRUE(WaitUntil([&] { return KZ_PLAY_GetNextKeyFramePos(port, 0, 1, &entry) != 0; }));
  ASSERT_TRUE(KZ_PLAY_Play(port, 0));
  ASSERT_TRUE(KZ_PLAY_Pause(port));
  ASSERT_TRUE(KZ_PLAY_SetCurrentFrameNum(port, 52));
  // The picture lands just after the frame count; until two snapshots agree.
  std::string reference = Dir() + "/reference.bmp";
  std::vector<uint8_t> previous, now;
  WaitUntil([&] {
    previous = now;
    KZ_PLAY_SnapShot(port, reference.c_str());
    now = Bytes(reference);
    return KZ_PLAY_GetPlayedFrames(port) == 52 && !now.empty() && now == previous;
  });
  KZ_PLAY_CloseFile(port);
  std::vector<uint8_t> shot = Bytes(Dir() + "/cam1-10-24-02.080.bmp");
  ASSERT_GT(shot.size(), 54u);
  EXPECT_TRUE(shot == now) << "the snapshot differs from frame 52 sought directly";
}

// kzplay stream reads standard input for "-" and makes its window the size
// of the stream's pictures (not a fixed 352 x 288).
TEST_F(PlayWindowTest, StreamFromStandardInputGetsAWindowOfItsPictureSize) {
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(Kind::Qfr1801Stream);
  o.frameCount = 250;  // 10 s: time to look at the window
  o.width = 704;
  o.height = 576;
  kz::rec::Recording rec;
  ASSERT_TRUE(kz::rec::WriteRecording(o, &rec));
  std::vector<uint8_t> all = rec.header;
  all.insert(all.end(), rec.bytes.begin(), rec.bytes.end());
  std::string path = Dir() + "/big-stream.kz";
  ASSERT_TRUE(kz::rec::SaveFile(path, all));
  std::string out = Dir() + "/stream-out.txt";
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", (std::string(KZPLAY_BINARY) + " stream - < " + path + " > " + out).c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  kz::test::X11Session x;
  ASSERT_TRUE(x.display());
  std::string window;
  EXPECT_TRUE(WaitUntil([&] {
    window = Sh("xdotool search --name '^kzplay stream - stdin' | head -1");
    return window.find_first_of("0123456789") != std::string::npos;
  })) << "no stream window";
  if (!window.empty()) {
    XWindowAttributes a{};
    XGetWindowAttributes(x.display(), std::stoul(window), &a);
    EXPECT_EQ(a.width, 704);
    EXPECT_EQ(a.height, 576);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream f(out);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("frames shown"), std::string::npos) << text;
}

// ---- Screenshots ---------------------------------------------------------------

int Luma(const uint8_t* p) { return (299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000; }

// The controller's seek bar in a screenshot of the window: the fill ends
// where the play time is.
TEST_F(PlayWindowTest, ControllerShowsThePlayTimeOnItsSeekBarAndAClickSeeksThere) {
  std::string file = Recording("minute", 1500, "2007-05-12T10:24:00.000", false);  // 60 s
  Player p({file}, "--no-sound --paused --start=00:15");
  ASSERT_TRUE(p.ok());
  State s;
  ASSERT_TRUE(p.WaitFor([](const State& st) { return st.paused && st.cameras[0].play == 15000; }, &s));
  kz::test::X11Session x;
  ASSERT_TRUE(x.display());
  Rect strip = kzplay::ControllerStrip(352, 288), bar = kzplay::SeekBar(strip.w);
  const int row = strip.y + bar.y + bar.h / 2;
  // The bar's fill (blue) ends at the play time; the marker is white.
  auto filledTo = [&](const kz::test::RgbImage& shot) {
    int last = -1;
    for (int xx = bar.x; xx < bar.x + bar.w; ++xx) {
      const uint8_t* px = shot.At(xx, row);
      if (px[2] > 150 && px[0] < 100) last = xx;
    }
    return last;
  };
  kz::test::RgbImage shot;
  ASSERT_TRUE(WaitUntil([&] { return filledTo(shot = x.Grab(p.window())) > 0; })) << "no controller on screen";
  double expected = bar.x + 15000.0 / s.span * (bar.w - 1);
  EXPECT_NEAR(filledTo(shot), expected, 3.0);
  // Text on the strip: white pixels above the bar.
  int white = 0;
  for (int yy = strip.y; yy < strip.y + bar.y; ++yy)
    for (int xx = 0; xx < strip.w; ++xx) white += Luma(shot.At(xx, yy)) > 200;
  EXPECT_GT(white, 100) << "no text on the controller";

  const int clickX = bar.x + (bar.w - 1) * 3 / 4;
  p.Click(clickX, row);
  const long target = static_cast<long>(kzplay::BarFraction(bar, clickX) * s.span);
  State after;
  EXPECT_TRUE(p.WaitFor([&](const State& st) { return std::labs(st.cameras[0].play - target) <= 1000; }, &after))
      << "clicked at " << target << " ms, landed at " << after.cameras[0].play;
  if (const char* keep = std::getenv("KZPLAY_SCREENSHOT_DIR")) x.SaveScreenPng(std::string(keep) + "/controller.png");
}

// The writer's coded pictures carry a 64 x 48 box whose place tells the
// frame: x = (6i + 13) mod 288, y = (3i + 7) mod 240 for frame i of seed 1,
// which repeats after 240 frames (9.6 s).
int FrameOfBox(const kz::test::RgbImage& shot, const Rect& cell, int scale) {
  // The frame whose box place is the brightest: most of its inside
  // brighter than any of the gradient around it.
  int best = -1;
  double bestShare = 0;
  for (int i = 0; i < 240; ++i) {
    const int x0 = cell.x + (6 * i + 13) % 288 * scale, y0 = cell.y + (3 * i + 7) % 240 * scale;
    int white = 0, all = 0;
    for (int yy = y0 + 2 * scale; yy < y0 + 46 * scale; yy += 2)
      for (int xx = x0 + 2 * scale; xx < x0 + 62 * scale; xx += 2, ++all)
        white += xx < shot.width && yy < shot.height && Luma(shot.At(xx, yy)) > 213;
    double share = static_cast<double>(white) / all;
    if (share > bestShare) best = i, bestShare = share;
  }
  return bestShare > 0.9 ? best : -1;
}

bool Dark(const kz::test::RgbImage& shot, const Rect& cell) {
  long sum = 0;
  for (int yy = cell.y; yy < cell.y + cell.h; yy += 4)
    for (int xx = cell.x; xx < cell.x + cell.w; xx += 4) sum += Luma(shot.At(xx, yy));
  return sum / ((cell.w / 4) * (cell.h / 4)) < 8;
}

const char* const kStarts[] = {"2007-05-12T10:24:00.000", "2007-05-12T10:24:02.000", "2007-05-12T10:24:03.520",
                               "2007-05-12T10:24:05.040"};
const long kOffsets[] = {0, 2000, 3520, 5040};

class GridTest : public PlayWindowTest {
protected:
  void SetUp() override {
    PlayWindowTest::SetUp();
    if (IsSkipped()) return;
    KZ_NEED_BUILT(kz::rec::HaveEncoder(), "the writer's coded pictures (the encoder library)", "KZ_BUILD_TOOLS=ON");
    for (int i = 0; i < 4; ++i) files_.push_back(Recording("cam" + std::to_string(i + 1), 750, kStarts[i], true));
  }
  // Each camera's picture read from the screenshot, as a time on the
  // group's time line modulo the box's 9.6 s cycle, all within one frame of
  // each other and of what the ports report; cameras before their start
  // black. Empty when so, else what is wrong.
  static std::string InStep(const kz::test::RgbImage& shot, const State& s, bool checkReports) {
    std::vector<kzplay::Rect> cells = kzplay::GridCells(4, 704, 576, 352, 288);
    std::vector<long> times;
    std::ostringstream why;
    for (size_t i = 0; i < 4; ++i) {
      if (s.time < kOffsets[i]) {
        if (!Dark(shot, cells[i])) why << "camera " << i + 1 << " is not black before its start; ";
        continue;
      }
      int frame = FrameOfBox(shot, cells[i], 1);
      if (frame < 0) {
        why << "no box in camera " << i + 1 << "; ";
        continue;
      }
      times.push_back((kOffsets[i] + frame * 40L) % 9600);
      long reported = s.cameras[i].at % 9600;
      if (checkReports && reported / 40 != times.back() / 40)
        why << "camera " << i + 1 << " shows " << times.back() << " but reports " << reported << "; ";
    }
    for (size_t i = 1; i < times.size(); ++i) {
      long d = std::labs(times[i] - times[0]);
      if (std::min(d, 9600 - d) > 40) why << "pictures " << times[i] << " and " << times[0] << " apart; ";
    }
    return why.str();
  }
  // Waits for a paused grid at the wanted state whose pictures are in step.
  void CheckPaused(Player& p, kz::test::X11Session& x, const std::function<bool(const State&)>& want,
                   const std::string& when) {
    State s;
    ASSERT_TRUE(p.WaitFor([&](const State& st) { return st.paused && want(st); }, &s)) << when << " at " << s.time;
    std::string why;
    EXPECT_TRUE(WaitUntil([&] { return (why = InStep(x.Grab(p.window()), p.Report(), true)).empty(); }, 30))
        << when << ": " << why;
  }
  std::vector<std::string> files_;
};

TEST_F(GridTest, FourCamerasShowTheSameMomentThroughPauseStepsAndSeeks) {
  Player p(files_, "--no-sound --osd=off --paused --start=00:03");
  ASSERT_TRUE(p.ok());
  kz::test::X11Session x;
  ASSERT_TRUE(x.display());
  CheckPaused(p, x, [](const State& s) { return s.time == 3000; }, "paused at 3 s");
  p.Key("Right");
  CheckPaused(p, x, [](const State& s) { return s.time == 8000; }, "after 5 s on");
  for (int i = 0; i < 3; ++i) p.Key("period");
  CheckPaused(p, x, [](const State& s) { return s.time == 8120; }, "three frames on");
  p.Key("comma");
  CheckPaused(p, x, [](const State& s) { return s.time == 8080; }, "one frame back");
  // Playing: each screenshot is one moment of the screen. On a loaded host
  // one port's tick may come a frame late for a moment, so each of three
  // moments may take a few screenshots; cameras that drift apart never
  // show one in step.
  p.Key("space");
  ASSERT_TRUE(p.WaitFor([](const State& s) { return !s.paused && s.time > 9000; }));
  for (int i = 0; i < 3; ++i) {
    State s;
    std::string why;
    EXPECT_TRUE(WaitUntil([&] { return (why = InStep(x.Grab(p.window()), s = p.Report(), false)).empty(); }, 10))
        << "playing at " << s.time << ": " << why;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  }
  p.Key("space");
  CheckPaused(p, x, [](const State&) { return true; }, "paused again");
  if (const char* keep = std::getenv("KZPLAY_SCREENSHOT_DIR")) x.SaveScreenPng(std::string(keep) + "/grid.png");
}

TEST_F(GridTest, OneCameraTakesTheWholeWindowAndGoesBack) {
  Player p(files_, "--no-sound --osd=off --paused --start=00:06");
  ASSERT_TRUE(p.ok());
  kz::test::X11Session x;
  ASSERT_TRUE(x.display());
  ASSERT_TRUE(p.WaitFor([](const State& s) { return s.paused && s.time == 6000; }));
  p.Key("2");
  State s;
  ASSERT_TRUE(p.WaitFor([](const State& st) {
    return st.solo == 2 && !st.cameras[0].shown && st.cameras[1].shown && !st.cameras[3].shown;
  }, &s));
  Rect whole = kzplay::GridCells(1, 704, 576, 352, 288)[0];
  int frame = -1;
  EXPECT_TRUE(WaitUntil([&] { return (frame = FrameOfBox(x.Grab(p.window()), whole, 2)) >= 0; }))
      << "camera 2's picture is not across the window";
  EXPECT_EQ(frame, (6000 - 2000) / 40 % 240);
  p.Key("2");
  EXPECT_TRUE(p.WaitFor([](const State& st) { return st.solo == 0 && st.cameras[0].shown && st.cameras[3].shown; }));
  // A click on a camera does the same.
  p.Click(352 + 100, 288 + 100);
  EXPECT_TRUE(p.WaitFor([](const State& st) { return st.solo == 4; }));
  p.Click(10, 10);
  EXPECT_TRUE(p.WaitFor([](const State& st) { return st.solo == 0; }));
}

}  // namespace
