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
#include "zoom_view.h"

namespace {

using kz::rec::Kind;
using kzplay::Rect;
using Clock = std::chrono::steady_clock;

// ---- Pure parts: time arguments, names, the controller's geometry ----------------

struct TimeCase {
  // Argument as typed, whether it parses, whether it is a wall-clock time, and its value in
  // milliseconds: since 1970 for wall time, otherwise an offset into the recording.
  const char* text;
  bool ok, wall;
  int64_t ms;
};

class TimeArgTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeArgTest, ParsesAsAUserWritesIt) {
  const TimeCase& c = GetParam();
  kzplay::TimeArg t;
  ASSERT_EQ(kzplay::ParseTimeArg(c.text, &t), c.ok) << c.text;
  // Refused text has no meaningful result, so the zeros in those rows are not compared.
  if (!c.ok) return;
  EXPECT_EQ(t.wall, c.wall) << c.text;
  EXPECT_EQ(t.ms, c.ms) << c.text;
}

// 2007-05-12 is day 13645 after 1970-01-01.
constexpr int64_t kDay20070512 = 13645LL * 86400000;

// Worked values: 1:02:03.5 is 3600000 + 120000 + 3500 = 3723500 ms, and 10:24:00 adds 37440000 ms
// to the day. The leading field may pass 59, as in 90:00, but a later one may not, as in 1:60.
// Wall time needs its seconds, and a fraction has at most three digits.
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
  // 86399880 ms is a day less 120 ms, which cancels the .120 and carries the date over to the
  // 13th.
  EXPECT_EQ(kzplay::FormatWall(kzplay::WallMs(t) + 86399880), "2007-05-13 10:24:00.000");
  EXPECT_EQ(kzplay::FormatWall(0), "1970-01-01 00:00:00.000");
  // Day 10957 is 2000-01-01 and 59 days later is 29 February, so this fails if 2000 is not taken
  // as a leap year.
  EXPECT_EQ(kzplay::FormatWall(11016LL * 86400000), "2000-02-29 00:00:00.000");
  // File names use hyphens between the time fields and leave out the date; the offsets below show
  // hours only from one hour on.
  EXPECT_EQ(kzplay::FileNameTime(kzplay::WallMs(t)), "10-24-00.120");
  EXPECT_EQ(kzplay::FileNameTime(61001), "00-01-01.001");
  EXPECT_EQ(kzplay::FormatOffset(61001), "01:01.001");
  EXPECT_EQ(kzplay::FormatOffset(3723500), "1:02:03.500");
}

TEST(ControllerGeometry, BarEndsMapToTheWholeRecording) {
  Rect strip = kzplay::ControllerStrip(704, 576);
  // The strip must end exactly at the window's bottom edge.
  EXPECT_EQ(strip.y + strip.h, 576);
  Rect bar = kzplay::SeekBar(strip.w);
  EXPECT_DOUBLE_EQ(kzplay::BarFraction(bar, bar.x), 0.0);
  // The last pixel is x + w - 1, so the fraction has to be taken over w - 1 for a click there to
  // reach the very end. Positions outside the bar are clamped to 0 or 1.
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
  // A grid opens with each picture at its size under its label row.
  int w, h;
  kzplay::GridWindowSize(4, 352, 288, &w, &h);
  EXPECT_EQ(w, 704);
  EXPECT_EQ(h, 2 * (288 + kzplay::kLabelHeight));
  std::vector<Rect> four = kzplay::GridCells(4, w, h, 352, 288);
  EXPECT_EQ(four[3].x, 352);
  EXPECT_EQ(four[3].y, 288 + 2 * kzplay::kLabelHeight);
  EXPECT_EQ(four[3].w, 352);
  EXPECT_EQ(four[3].h, 288);
  kzplay::GridWindowSize(1, 352, 288, &w, &h);
  EXPECT_EQ(h, 288) << "one recording has no label row";
  EXPECT_EQ(kzplay::GridCells(1, 352, 288, 352, 288)[0].y, 0);
}

TEST(ControllerGeometry, EachLabelRowLiesRightAboveItsCellAndOverNoPicture) {
  for (int n : {2, 3, 4, 5, 9, 16}) {
    int w, h;
    kzplay::GridWindowSize(n, 352, 288, &w, &h);
    std::vector<Rect> cells = kzplay::GridCells(n, w, h, 352, 288);
    for (size_t i = 0; i < cells.size(); ++i) {
      const Rect row = kzplay::LabelRow(cells[i]);
      EXPECT_EQ(row.y + row.h, cells[i].y) << n;
      EXPECT_GE(row.y, 0) << n;
      EXPECT_EQ(row.w, cells[i].w) << n;
      for (const Rect& c : cells)  // no picture under any label
        EXPECT_TRUE(row.x >= c.x + c.w || c.x >= row.x + row.w || row.y >= c.y + c.h || c.y >= row.y + row.h) << n;
    }
  }
  EXPECT_EQ(kzplay::FitText("camera-north.kz", 60, 6), "camera-nor");
  EXPECT_EQ(kzplay::FitText("cam1.kz", 60, 6), "cam1.kz");
  EXPECT_EQ(kzplay::FitText("cam1.kz", -4, 6), "");
}

// ---- Zoom and pan --------------------------------------------------------------------

// Where the picture's point under cell pixel (x, y) is, in picture pixels.
std::pair<double, double> PictureAt(const kzplay::ZoomView& z, const Rect& cell, int x, int y, int w, int h) {
  Rect src = z.Source(w, h);
  return {src.x + (x - cell.x + 0.5) * src.w / cell.w, src.y + (y - cell.y + 0.5) * src.h / cell.h};
}

struct ZoomCase {
  const char* name;
  int x, y;       // the pointer, in the cell
  int notches;    // wheel notches up
  double scale;   // what the zoom comes to
  bool stays;     // the point under the pointer stays put
};
class ZoomTest : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomTest, TheWheelZoomsAboutThePointerWithinItsBounds) {
  const ZoomCase& c = GetParam();
  const Rect cell{100, 50, 352, 288};
  kzplay::ZoomView z;
  const auto before = PictureAt(z, cell, c.x, c.y, 352, 288);
  for (int i = 0; i < std::abs(c.notches); ++i)
    z.ZoomAt(c.notches > 0 ? kzplay::ZoomView::kNotch : 1 / kzplay::ZoomView::kNotch, c.x, c.y, cell);
  EXPECT_NEAR(z.scale(), c.scale, 1e-6);
  const Rect src = z.Source(352, 288);
  EXPECT_GE(src.x, 0);
  EXPECT_GE(src.y, 0);
  EXPECT_LE(src.x + src.w, 352);
  EXPECT_LE(src.y + src.h, 288);
  EXPECT_NEAR(src.w, 352 / c.scale, 1.0);
  EXPECT_NEAR(src.h, 288 / c.scale, 1.0);
  const auto after = PictureAt(z, cell, c.x, c.y, 352, 288);
  if (c.stays) {
    // Within the rounding of the part shown to whole picture pixels.
    EXPECT_NEAR(after.first, before.first, 1.0);
    EXPECT_NEAR(after.second, before.second, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Wheel, ZoomTest,
    ::testing::Values(ZoomCase{"CentreTwice", 276, 194, 4, 2, true}, ZoomCase{"OffCentreFourTimes", 200, 120, 8, 4, true},
                      ZoomCase{"NearTheCornerEightTimes", 140, 80, 12, 8, true},
                      ZoomCase{"BoundedAt16", 300, 200, 40, 16, true}, ZoomCase{"BoundedAt1", 300, 200, -6, 1, true},
                      ZoomCase{"TheCornerPixelStaysOnTheCorner", 100, 50, 8, 4, true}),
    [](const ::testing::TestParamInfo<ZoomCase>& param) { return param.param.name; });

TEST(ZoomView, ZoomingOutNearAnEdgeKeepsThePartInsideThePicture) {
  const Rect cell{0, 0, 352, 288};
  kzplay::ZoomView z;
  for (int i = 0; i < 8; ++i) z.ZoomAt(kzplay::ZoomView::kNotch, 340, 280, cell);  // 4x at the bottom right
  for (int i = 0; i < 4; ++i) z.ZoomAt(1 / kzplay::ZoomView::kNotch, 10, 10, cell);  // 2x, the pointer top left
  const Rect src = z.Source(352, 288);
  EXPECT_EQ(src.w, 176);
  EXPECT_EQ(src.x + src.w, 352) << "still against the right edge";
  EXPECT_EQ(src.y + src.h, 288);
}

TEST(ZoomView, APanFollowsTheDragAndStopsAtThePicturesEdges) {
  const Rect cell{0, 0, 352, 288};
  kzplay::ZoomView z;
  z.Pan(50, 50, cell);
  EXPECT_EQ(z.Source(352, 288).x, 0) << "nothing to pan at 1x";
  for (int i = 0; i < 8; ++i) z.ZoomAt(kzplay::ZoomView::kNotch, 176, 144, cell);  // 4x about the centre
  Rect src = z.Source(352, 288);
  EXPECT_EQ(src.x, 132);
  EXPECT_EQ(src.y, 108);
  // Dragged 40 cell pixels right and 20 up: the picture moves with the
  // pointer, so the part shown moves 10 picture pixels left and 5 down.
  z.Pan(40, -20, cell);
  src = z.Source(352, 288);
  EXPECT_EQ(src.x, 122);
  EXPECT_EQ(src.y, 113);
  z.Pan(-10000, -10000, cell);
  src = z.Source(352, 288);
  EXPECT_EQ(src.x + src.w, 352);
  EXPECT_EQ(src.y + src.h, 288);
  z.Reset();
  src = z.Source(352, 288);
  EXPECT_EQ(src.x, 0);
  EXPECT_EQ(src.w, 352);
  EXPECT_FALSE(z.Zoomed());
}

TEST(ControllerTimer, LevelsAsMpvsOsd) {
  kzplay::OsdTimer t;
  EXPECT_FALSE(t.Visible(1000, false)) << "nothing touched yet";
  EXPECT_TRUE(t.Visible(1000, true)) << "paused";
  t.Touch(1000);
  // The controller stays for kShowMs after a touch, with the end excluded: visible at the last
  // millisecond before it, gone at the bound itself.
  EXPECT_TRUE(t.Visible(1000 + kzplay::OsdTimer::kShowMs - 1, false));
  EXPECT_FALSE(t.Visible(1000 + kzplay::OsdTimer::kShowMs, false));
  // Cycle goes auto, always, off and back to auto. Only in auto do the touch time and the paused
  // flag matter.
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
  // A pipe that can't be opened looks the same as a command that printed nothing; the exit status
  // is not reported in either case.
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// Polls until done() holds or the bound passes; CI may be a loaded 2-core machine.
bool WaitUntil(const std::function<bool()>& done, int seconds = 60) {
  // The steady clock keeps the bound right even if the system time is changed during the wait.
  auto until = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // A last try after the bound, for a state reached during the final sleep.
  return done();
}

struct CameraState {
  long play = 0, frame = 0, at = 0, offset = 0;
  bool shown = false;
  double zoom = 1;
};

struct State {
  long time = 0, span = 0, volume = 0;
  bool paused = false, muted = false;
  int solo = 0;
  std::string speed, osd;
  std::vector<CameraState> cameras;
  std::string controller;  // the controller's line of text
};

std::string Dir() {
  // The static lambda runs once, so every recording, output file and snapshot of this process
  // shares one directory. mkdtemp writes the final name into the array, which therefore can't be a
  // string literal.
  static std::string dir = [] {
    char tmpl[] = "/tmp/kzplay_play.XXXXXX";
    return std::string(mkdtemp(tmpl));
  }();
  return dir;
}

// Writes a recording of the writer once per process and name.
std::string Recording(const std::string& name, uint32_t frames, const std::string& start, bool encoded) {
  static std::map<std::string, std::string> made;
  // Only the name is the key. A second call with the same name but other options returns the first
  // file, so each set of options needs its own name.
  if (made.count(name)) return made[name];
  kz::rec::RecordingOptions o = kz::rec::DefaultOptions(Kind::Qfr1801File);
  o.frameCount = frames;
  o.gop = 25;
  o.osd = kz::rec::kOsdNone;
  o.audioEvery = encoded ? 2 : 0;
  // Tiny payloads keep the long recording small: 37500 frames of at most 32 bytes are 1.2 MB.
  o.payloadMin = 8;
  o.payloadMax = 32;
  // Without an encoder the recording is still written, only not with coded pictures. Tests that
  // look at the pictures check HaveEncoder first and skip.
  o.encoded = encoded && kz::rec::HaveEncoder();
  unsigned y, mo, d, h, mi, s, ms;
  // All seven fields must be read, milliseconds included; otherwise the start date stays at its
  // default.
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
  // Wheel notches up (+) or down (-) with the pointer at (x, y).
  void Wheel(int x, int y, int notches) {
    Sh("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) + " click --repeat " +
       std::to_string(std::abs(notches)) + " --delay 30 " + (notches > 0 ? "4" : "5"));
  }
  // A drag with the left button from (x0, y0) to (x1, y1), in a few steps.
  void Drag(int x0, int y0, int x1, int y1) {
    std::string command = "xdotool mousemove --window " + window_ + " " + std::to_string(x0) + " " + std::to_string(y0) +
                          " mousedown 1";
    for (int i = 1; i <= 4; ++i)
      command += " mousemove --window " + window_ + " " + std::to_string(x0 + (x1 - x0) * i / 4) + " " +
                 std::to_string(y0 + (y1 - y0) * i / 4) + " sleep 0.05";
    Sh(command + " mouseup 1");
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
                                                       "shown=(\\d) zoom=([0-9.]+)"))) {
        s.cameras.push_back(
            {std::stol(m[1]), std::stol(m[2]), std::stol(m[3]), std::stol(m[4]), m[5] == "1", std::stod(m[6])});
      } else if (line.rfind("controller ", 0) == 0) {
        s.controller = line.substr(11);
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
    // "end" closes a status block, so a block still being written is not counted.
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

// keys holds keysym names separated by spaces, pressed in order. holds compares the status before
// the first key with the one after the last.
struct KeyCase {
  const char* name;
  const char* keys;
  std::function<bool(const State& before, const State& after)> holds;
};

class KeyTest : public PlayWindowTest, public ::testing::WithParamInterface<KeyCase> {};

// 720000 ms into a 25-minute recording leaves 12 minutes before and 13 after, so that even the
// 10-minute seeks stay clear of both ends.
constexpr long kAt = 12 * 60000;  // where each key case starts, paused

TEST_P(KeyTest, ChangesWhatTheLibraryReports) {
  const KeyCase& c = GetParam();
  Player p({LongRecording()}, "--no-sound --paused --start=12:00");
  ASSERT_TRUE(p.ok()) << "no kzplay window";
  State before;
  // The keys must not go out before the start position is reached, or the seek to 12:00 could
  // still be under way and before would be no fixed base for the comparison.
  ASSERT_TRUE(p.WaitFor([](const State& s) { return s.paused && s.cameras[0].play == kAt; }, &before))
      << "did not start paused at 12:00, at " << before.cameras[0].play;
  std::istringstream keys(c.keys);
  // Reading with >> splits the list at the spaces, so "space space" becomes two separate key
  // presses.
  for (std::string k; keys >> k;) p.Key(k);
  State after;
  // A key takes effect some time after it is sent, so the status is polled until the condition
  // holds, not read once.
  EXPECT_TRUE(p.WaitFor([&](const State& s) { return c.holds(before, s); }, &after))
      << c.keys << ": time " << after.time << " play " << after.cameras[0].play << " frame " << after.cameras[0].frame
      << " paused " << after.paused << " speed " << after.speed << " osd " << after.osd;
}

// With a single recording the camera's own time and the group's time line are the same, so both
// must land on the wanted millisecond.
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
    // Each key ends the process, so the next one needs a new player.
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
  // 10:36:00.120 is 12 min 0.12 s after the recording's start at 10:24, so play is 720120 ms. At
  // 40 ms a frame this falls exactly on frame 18003.
  ASSERT_TRUE(p.WaitFor([](const State& s) { return s.paused && s.cameras[0].play == 720120; }));
  p.Key("s");
  std::string file = Dir() + "/long-10-36-00.120.png";
  // The file is opened only after the player has reported the snapshot, so it is not read before
  // it has been written.
  EXPECT_TRUE(WaitUntil([&] { return p.Output().find("snapshot long-10-36-00.120.png") != std::string::npos; }))
      << p.Output();
  std::ifstream f(file, std::ios::binary);
  char magic[8] = {};
  f.read(magic, 8);
  // A PNG file starts with the byte 0x89 followed by these three letters.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG") << file;
}

// A file that can't be opened gives an empty vector, which the polling below treats as "not there
// yet".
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
  // A stream is its header followed by the data, and standard input has to deliver them in that
  // order.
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
  // EXPECT and not ASSERT, so that the test goes on to the waitpid below and reaps the child even
  // if no window appears.
  EXPECT_TRUE(WaitUntil([&] {
    window = Sh("xdotool search --name '^kzplay stream - stdin' | head -1");
    // The output must hold a digit before it is taken for a window id; stoul then stops at the
    // newline behind the number.
    return window.find_first_of("0123456789") != std::string::npos;
  })) << "no stream window";
  if (!window.empty()) {
    XWindowAttributes a{};
    XGetWindowAttributes(x.display(), std::stoul(window), &a);
    EXPECT_EQ(a.width, 704);
    EXPECT_EQ(a.height, 576);
  }
  int status = 0;
  // No signal is sent: the player has to end by itself, with status 0, once the stream runs out.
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
  // The strip is placed in the window, the bar within the strip. The row therefore adds strip.y to
  // bar.y, while bar.x serves as the window's x directly.
  Rect strip = kzplay::ControllerStrip(352, 288), bar = kzplay::SeekBar(strip.w);
  const int row = strip.y + bar.y + bar.h / 2;
  // The bar's fill (blue) ends at the play time; the marker is white.
  auto filledTo = [&](const kz::test::RgbImage& shot) {
    int last = -1;
    for (int xx = bar.x; xx < bar.x + bar.w; ++xx) {
      const uint8_t* px = shot.At(xx, row);
      // Strong blue with weak red is the fill. White has strong red as well, so neither the marker
      // nor text is counted.
      if (px[2] > 150 && px[0] < 100) last = xx;
    }
    return last;
  };
  kz::test::RgbImage shot;
  ASSERT_TRUE(WaitUntil([&] { return filledTo(shot = x.Grab(p.window())) > 0; })) << "no controller on screen";
  // The inverse of BarFraction: the share of the time span played, laid over the w - 1 steps
  // between the bar's first and last pixel.
  double expected = bar.x + 15000.0 / s.span * (bar.w - 1);
  EXPECT_NEAR(filledTo(shot), expected, 3.0);
  // Text on the strip: white pixels above the bar.
  int white = 0;
  for (int yy = strip.y; yy < strip.y + bar.y; ++yy)
    for (int xx = 0; xx < strip.w; ++xx) white += Luma(shot.At(xx, yy)) > 200;
  EXPECT_GT(white, 100) << "no text on the controller";

  const int clickX = bar.x + (bar.w - 1) * 3 / 4;
  p.Click(clickX, row);
  // The target is worked out from the pixel actually clicked, with the player's own mapping, so
  // rounding in the three-quarter position adds no error.
  const long target = static_cast<long>(kzplay::BarFraction(bar, clickX) * s.span);
  State after;
  EXPECT_TRUE(p.WaitFor([&](const State& st) { return std::labs(st.cameras[0].play - target) <= 1000; }, &after))
      << "clicked at " << target << " ms, landed at " << after.cameras[0].play;
  // Set this variable to keep the picture for a look by eye; the test's result does not depend on
  // it.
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
    // The remainder is taken before scaling. Frame 50 in an unscaled cell has its box at (313 mod
    // 288, 157) = (25, 157). x repeats after 48 frames and y after 80, so the pair is unique
    // within 240.
    const int x0 = cell.x + (6 * i + 13) % 288 * scale, y0 = cell.y + (3 * i + 7) % 240 * scale;
    int white = 0, all = 0;
    // Two pixels are left out along the box's edge, where coding may blur it, and every second
    // pixel inside is sampled. Points beyond the screenshot count as not white.
    for (int yy = y0 + 2 * scale; yy < y0 + 46 * scale; yy += 2)
      for (int xx = x0 + 2 * scale; xx < x0 + 62 * scale; xx += 2, ++all)
        white += xx < shot.width && yy < shot.height && Luma(shot.At(xx, yy)) > 213;
    double share = static_cast<double>(white) / all;
    if (share > bestShare) best = i, bestShare = share;
  }
  // Less than nine tenths white means that no box was found, so a black or wrong picture gives -1
  // instead of its best guess.
  return bestShare > 0.9 ? best : -1;
}

bool Same(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// Where the picture is not flat, the share of two neighbouring pixels that
// are equal, in the pairs that start on an even column or on an odd one
// (the larger, in each stretch of 32 columns: an enlargement by a little
// less than two shifts the pairs once in a while). A nearest-sample
// enlargement by two repeats every pixel and comes near 1; a bilinear one
// blends and stays well below.
double RepeatedPairs(const kz::test::RgbImage& shot, const Rect& area) {
  long equal = 0, all = 0;
  for (int x0 = area.x + 1; x0 + 34 < area.x + area.w; x0 += 32) {
    long e[2] = {0, 0}, a[2] = {0, 0};
    for (int yy = area.y; yy < area.y + area.h; yy += 3)
      for (int xx = x0; xx < x0 + 32; ++xx) {
        if (Same(shot.At(xx - 1, yy), shot.At(xx + 2, yy))) continue;
        ++a[xx & 1];
        e[xx & 1] += Same(shot.At(xx, yy), shot.At(xx + 1, yy));
      }
    const int more = e[1] * a[0] > e[0] * a[1] ? 1 : 0;
    equal += e[more], all += a[more];
  }
  return all > 0 ? static_cast<double>(equal) / all : 0;
}

bool Dark(const kz::test::RgbImage& shot, const Rect& cell) {
  long sum = 0;
  for (int yy = cell.y; yy < cell.y + cell.h; yy += 4)
    for (int xx = cell.x; xx < cell.x + cell.w; xx += 4) sum += Luma(shot.At(xx, yy));
  // The sum is divided by the number of samples, one for every 4 x 4 pixels: 88 x 72 for a 352 x
  // 288 cell. An average below 8 of 255 passes as black.
  return sum / ((cell.w / 4) * (cell.h / 4)) < 8;
}

// The cells of four CIF cameras in the window they open in.
std::vector<Rect> GridOfFour(int n = 4) {
  int w, h;
  kzplay::GridWindowSize(4, 352, 288, &w, &h);
  return kzplay::GridCells(n, w, h, 352, 288);
}

const char* const kStarts[] = {"2007-05-12T10:24:00.000", "2007-05-12T10:24:02.000", "2007-05-12T10:24:03.520",
                               "2007-05-12T10:24:05.040"};
// The starts above in milliseconds after the first one; change both together. All are multiples of
// 40, so frames of different cameras begin at the same moments on the shared time line.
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
    std::vector<kzplay::Rect> cells = GridOfFour();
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
  Rect whole = GridOfFour(1)[0];
  int frame = -1;
  EXPECT_TRUE(WaitUntil([&] { return (frame = FrameOfBox(x.Grab(p.window()), whole, 2)) >= 0; }))
      << "camera 2's picture is not across the window";
  EXPECT_EQ(frame, (6000 - 2000) / 40 % 240);
  const kz::test::RgbImage solo = x.Grab(p.window());
  const double repeated = RepeatedPairs(solo, whole);
  RecordProperty("repeated_pairs_solo", std::to_string(repeated));
  EXPECT_LT(repeated, 0.8) << "camera 2 is enlarged in blocks of two pixels";
  if (const char* keep = std::getenv("KZPLAY_SCREENSHOT_DIR")) x.SaveScreenPng(std::string(keep) + "/solo.png");
  p.Key("2");
  EXPECT_TRUE(p.WaitFor([](const State& st) { return st.solo == 0 && st.cameras[0].shown && st.cameras[3].shown; }));
  // A click on a camera does the same.
  p.Click(GridOfFour()[3].x + 100, GridOfFour()[3].y + 100);
  EXPECT_TRUE(p.WaitFor([](const State& st) { return st.solo == 4; }));
  p.Click(10, 10);
  EXPECT_TRUE(p.WaitFor([](const State& st) { return st.solo == 0; }));
}

// ---- Labels, the camera's name, zoom ------------------------------------------------

bool IsLabelBackground(const uint8_t* p) { return p[0] == 0x30 && p[1] == 0x30 && p[2] == 0x30; }

// Columns [x0, x1) of the row are the same in both shots, pixel for pixel.
bool SameColumns(const kz::test::RgbImage& a, const Rect& ra, const kz::test::RgbImage& b, const Rect& rb, int x0,
                 int x1) {
  for (int yy = 0; yy < ra.h; ++yy)
    for (int xx = x0; xx < x1; ++xx)
      if (!Same(a.At(ra.x + xx, ra.y + yy), b.At(rb.x + xx, rb.y + yy))) return false;
  return true;
}

TEST_F(GridTest, EachCellIsLabelledWithItsFileName) {
  Player p(files_, "--no-sound --osd=off --paused --start=00:06");
  ASSERT_TRUE(p.ok());
  kz::test::X11Session x;
  ASSERT_TRUE(x.display());
  ASSERT_TRUE(p.WaitFor([](const State& s) { return s.paused && s.time == 6000; }));
  const std::vector<Rect> cells = GridOfFour();
  // Each row: the label's grey with white text on it, unlike the picture.
  auto labelled = [&](const kz::test::RgbImage& shot, size_t i, std::string* why) {
    const Rect row = kzplay::LabelRow(cells[i]);
    int background = 0, white = 0, pictureGrey = 0;
    for (int yy = row.y; yy < row.y + row.h; ++yy)
      for (int xx = row.x; xx < row.x + row.w; ++xx)
        background += IsLabelBackground(shot.At(xx, yy)), white += Luma(shot.At(xx, yy)) > 200;
    for (int xx = cells[i].x; xx < cells[i].x + cells[i].w; ++xx) pictureGrey += IsLabelBackground(shot.At(xx, cells[i].y + 1));
    std::ostringstream o;
    o << "camera " << i + 1 << ": " << background << " grey and " << white << " white label pixels, " << pictureGrey
      << " grey picture pixels; ";
    *why += o.str();
    return background > row.w * row.h * 3 / 4 && white > 30 && pictureGrey < cells[i].w / 10;
  };
  kz::test::RgbImage shot;
  std::string why;
  EXPECT_TRUE(WaitUntil([&] {
    shot = x.Grab(p.window());
    why.clear();
    bool all = true;
    for (size_t i = 0; i < 4; ++i) all = labelled(shot, i, &why) && all;
    return all;
  }, 30)) << why;
  // The names differ in their fourth letter only ("cam1.kz", "cam2.kz"):
  // six pixels a letter from 4 pixels in.
  const Rect first = kzplay::LabelRow(cells[0]), second = kzplay::LabelRow(cells[1]);
  EXPECT_TRUE(SameColumns(shot, first, shot, second, 0, 4 + 3 * 6)) << "\"cam\" is drawn alike";
  EXPECT_FALSE(SameColumns(shot, first, shot, second, 4 + 3 * 6, 4 + 4 * 6)) << "the digits differ";
  EXPECT_TRUE(SameColumns(shot, first, shot, second, 4 + 4 * 6, 4 + 7 * 6)) << "\".kz\" is drawn alike";
  if (const char* keep = std::getenv("KZPLAY_SCREENSHOT_DIR")) x.SaveScreenPng(std::string(keep) + "/grid-labels.png");
  // One camera alone has no label: its picture covers the rows.
  p.Key("2");
  ASSERT_TRUE(p.WaitFor([](const State& st) { return st.solo == 2; }));
  const Rect covered = kzplay::LabelRow(cells[2]);
  EXPECT_TRUE(WaitUntil([&] {
    shot = x.Grab(p.window());
    int background = 0;
    for (int xx = covered.x; xx < covered.x + covered.w; ++xx) background += IsLabelBackground(shot.At(xx, covered.y + 8));
    return background < covered.w / 10;
  }, 30)) << "a label is left over the camera shown alone";
}

TEST_F(GridTest, TheControllerNamesTheCameraShownAlone) {
  Player p(files_, "--no-sound --osd=always --paused --start=00:06");
  ASSERT_TRUE(p.ok());
  kz::test::X11Session x;
  ASSERT_TRUE(x.display());
  State s;
  ASSERT_TRUE(p.WaitFor([](const State& st) { return st.paused && st.time == 6000; }, &s));
  EXPECT_EQ(s.controller.rfind("4 cameras  2007-05-12 10:24:06.000  ", 0), 0u) << s.controller;
  int w, h;
  kzplay::GridWindowSize(4, 352, 288, &w, &h);
  const Rect strip = kzplay::ControllerStrip(w, h);
  const Rect text{strip.x, strip.y + 2, strip.w, 16};
  auto alone = [&](int camera, kz::test::RgbImage* shot) {
    p.Key(std::to_string(camera));
    State st;
    EXPECT_TRUE(p.WaitFor([&](const State& r) { return r.solo == camera; }, &st));
    const std::string name = "cam" + std::to_string(camera) + ".kz  2007-05-12 10:24:06.000  ";
    EXPECT_EQ(st.controller.rfind(name, 0), 0u) << st.controller;
    // The controller is drawn ten times a second: its text once it names the camera.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    *shot = x.Grab(p.window());
  };
  kz::test::RgbImage two, three;
  alone(2, &two);
  alone(3, &three);
  // "cam2.kz" and "cam3.kz" from 8 pixels in, six pixels a letter: alike
  // but for the digit.
  EXPECT_TRUE(SameColumns(two, text, three, text, 0, 8 + 3 * 6));
  EXPECT_FALSE(SameColumns(two, text, three, text, 8 + 3 * 6, 8 + 4 * 6)) << "the controller does not name the camera";
  EXPECT_TRUE(SameColumns(two, text, three, text, 8 + 4 * 6, 8 + 7 * 6));
  int white = 0;
  for (int yy = text.y; yy < text.y + text.h; ++yy)
    for (int xx = 8; xx < 8 + 7 * 6; ++xx) white += Luma(three.At(xx, yy)) > 200;
  EXPECT_GT(white, 30) << "no name drawn";
  if (const char* keep = std::getenv("KZPLAY_SCREENSHOT_DIR")) x.SaveScreenPng(std::string(keep) + "/solo-named.png");
}

// The run of the writer's bright box along a row (or a column): its first
// and last pixel, from a point inside it.
std::pair<int, int> BrightRun(const kz::test::RgbImage& shot, int x, int y, bool across) {
  auto bright = [&](int i) {
    const int xx = across ? i : x, yy = across ? y : i;
    return xx >= 0 && yy >= 0 && xx < shot.width && yy < shot.height && Luma(shot.At(xx, yy)) > 213;
  };
  int at = across ? x : y;
  if (!bright(at)) return {-1, -1};
  int first = at, last = at;
  while (bright(first - 1)) --first;
  while (bright(last + 1)) ++last;
  return {first, last};
}

// The box's edges in a shot, "left right top bottom", from a point inside.
std::string BoxEdges(const kz::test::RgbImage& shot, int x, int y) {
  auto row = BrightRun(shot, x, y, true), column = BrightRun(shot, x, y, false);
  return std::to_string(row.first) + " " + std::to_string(row.second) + " " + std::to_string(column.first) + " " +
         std::to_string(column.second);
}

// Edges within a few pixels (the box's own soft edge, the stretch's blend).
bool EdgesNear(const std::string& edges, int left, int right, int top, int bottom) {
  std::istringstream in(edges);
  int l, r, t, b;
  if (!(in >> l >> r >> t >> b)) return false;
  return std::abs(l - left) <= 3 && std::abs(r - right) <= 3 && std::abs(t - top) <= 3 && std::abs(b - bottom) <= 3;
}

TEST_F(PlayWindowTest, TheWheelZoomsAboutThePointerADragPansAndZResets) {
  KZ_NEED_BUILT(kz::rec::HaveEncoder(), "the writer's coded pictures (the encoder library)", "KZ_BUILD_TOOLS=ON");
  // Frame 31: the box's top left corner at (199, 100), 64 x 48.
  const std::string file = Recording("plate", 250, "2007-05-12T10:24:00.000", true);
  Player p({file}, "--no-sound --osd=off --paused --start=00:01.240 --timezone=+02:00");
  ASSERT_TRUE(p.ok());
  kz::test::X11Session x;
  ASSERT_TRUE(x.display());
  State s;
  ASSERT_TRUE(p.WaitFor([](const State& st) { return st.paused && st.cameras[0].frame == 31; }, &s));
  // One recording: the controller names it, and the clock in the zone given.
  EXPECT_EQ(s.controller.rfind("plate.kz  2007-05-12 10:24:01.240+02:00  ", 0), 0u) << s.controller;
  std::string edges;
  auto boxAt = [&](int px, int py, int left, int right, int top, int bottom) {
    return WaitUntil([&] { return EdgesNear(edges = BoxEdges(x.Grab(p.window()), px, py), left, right, top, bottom); },
                     30);
  };
  EXPECT_TRUE(boxAt(230, 124, 199, 262, 100, 147)) << "1x: " << edges;
  // Four notches on the box's corner: twice the size, the corner where it was.
  p.Wheel(199, 100, 4);
  ASSERT_TRUE(p.WaitFor([](const State& st) { return std::fabs(st.cameras[0].zoom - 2) < 1e-3; }, &s))
      << "zoom " << s.cameras[0].zoom;
  EXPECT_NE(s.controller.find("zoom 2.0x"), std::string::npos) << s.controller;
  EXPECT_TRUE(boxAt(260, 148, 199, 326, 100, 195)) << "2x: " << edges;
  const kz::test::RgbImage zoomed = x.Grab(p.window());
  const double repeated = RepeatedPairs(zoomed, Rect{0, 0, 352, 288});
  RecordProperty("repeated_pairs_zoomed", std::to_string(repeated));
  EXPECT_LT(repeated, 0.8) << "the zoomed picture is in blocks of two pixels";
  if (const char* keep = std::getenv("KZPLAY_SCREENSHOT_DIR")) x.SaveScreenPng(std::string(keep) + "/zoom.png");
  // A drag 50 left and 30 up takes the picture with it.
  p.Drag(260, 150, 210, 120);
  EXPECT_TRUE(boxAt(210, 118, 149, 276, 70, 165)) << "after the drag: " << edges;
  State after;
  EXPECT_TRUE(p.WaitFor([](const State& st) { return st.paused && st.cameras[0].frame == 31; }, &after))
      << "a drag is no click: frame " << after.cameras[0].frame;
  // z: the whole picture again.
  p.Key("z");
  EXPECT_TRUE(p.WaitFor([](const State& st) { return st.cameras[0].zoom == 1; }));
  EXPECT_TRUE(boxAt(230, 124, 199, 262, 100, 147)) << "after z: " << edges;
  // The zoom stops at 16x and at 1x.
  p.Wheel(200, 120, 30);
  EXPECT_TRUE(p.WaitFor([](const State& st) { return std::fabs(st.cameras[0].zoom - 16) < 1e-3; }, &s))
      << s.cameras[0].zoom;
  p.Wheel(200, 120, -30);
  EXPECT_TRUE(p.WaitFor([](const State& st) { return st.cameras[0].zoom == 1; }, &s)) << s.cameras[0].zoom;
}

}  // namespace
