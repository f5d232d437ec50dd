// Pacing measured from the display callback's wall times against the frames'
// own time stamps, the gap rule, the end of a file, and speed stepping.
#include <cmath>
#include <thread>

#include "engine_fixture.h"
#include "player_port_access.h"

namespace fake {
namespace {

struct PacingCase {
  const char* name;
  int32_t speed;
  int32_t slow;
  uint32_t frames;
  uint32_t spacingMs;
  double tolerance;  // relative
};

class Pacing : public EngineTest, public ::testing::WithParamInterface<PacingCase> {};

// Shown frames between the first and the last callback must take
// (stamp span) / rate of wall time. Scheduling noise is a few ms per end,
// so each case spans at least a second of wall time. One run; NaN when it
// did not reach the end.
double MeasurePacing(kz::PlayerPort& p, const PacingCase& c, int attempt) {
  RecorderOf(0).Clear();
  const std::string path =
      TempPath(std::string("pace_") + c.name + std::to_string(attempt) + ".rec");
  WriteFile(path, Regular(c.frames, 25, c.spacingMs));
  if (p.OpenFile(path.c_str()) != 1) return std::nan("");
  p.SetDisplayCallback(OnDisplay);
  p.Play(0);
  if (c.speed != 1) p.SetPlaySpeed(c.speed, c.slow);
  const double rate = c.slow ? 1.0 / c.speed : c.speed;
  const double expectedWall = (c.frames - 1) * c.spacingMs / rate;
  const bool ended = WaitFor([&] { return kz::PlayerPortAccess::Clock(p).isPaused == 1; }, static_cast<int>(expectedWall * 2 + 3000));
  double error = std::nan("");
  {
    Recorder& r = RecorderOf(0);
    std::lock_guard<std::mutex> lock(r.mutex);
    if (ended && r.shown.size() >= 3) {
      const Shown& first = r.shown[2];  // after the speed change has re-based the clock
      const Shown& last = r.shown.back();
      const double wall = last.wallMs - first.wallMs;
      const double want = (last.playTimeMs - first.playTimeMs) / rate;
      error = (wall - want) / want;
      std::printf("pacing %s: %.1f ms for %.1f ms of play (error %+.3f%%)\n", c.name, wall, want, error * 100);
    }
  }
  p.CloseFile();
  std::remove(path.c_str());
  return error;
}

// A run that a loaded host starves of the processor comes out late; a rate
// that is wrong is wrong in every run. The best of three counts.
TEST_P(Pacing, PlaysAtTheRequestedRate) {
  const PacingCase& c = GetParam();
  kz::PlayerPort& p = Port();
  double best = std::nan("");
  for (int attempt = 0; attempt < 3; ++attempt) {
    const double error = MeasurePacing(p, c, attempt);
    if (!std::isnan(error) && (std::isnan(best) || std::fabs(error) < std::fabs(best))) best = error;
    if (!std::isnan(best) && std::fabs(best) < c.tolerance) break;
  }
  RecordProperty("error_percent", std::to_string(best * 100));
  ASSERT_FALSE(std::isnan(best)) << "no run reached the end";
  EXPECT_LT(std::fabs(best), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Speeds, Pacing,
                         ::testing::Values(PacingCase{"x1", 1, 0, 251, 40, 0.01},
                                           PacingCase{"fast2", 2, 0, 51, 40, 0.02},
                                           PacingCase{"fast4", 4, 0, 101, 40, 0.02},
                                           PacingCase{"fast8", 8, 0, 201, 40, 0.02},
                                           PacingCase{"fast16", 16, 0, 401, 40, 0.02},
                                           PacingCase{"slow2", 2, 1, 70, 10, 0.02},
                                           PacingCase{"slow4", 4, 1, 40, 10, 0.02},
                                           PacingCase{"slow8", 8, 1, 25, 10, 0.02},
                                           PacingCase{"slow16", 16, 1, 17, 10, 0.02}),
                         [](const ::testing::TestParamInfo<PacingCase>& param) { return param.param.name; });

using PacingRules = EngineTest;

TEST_F(PacingRules, GapOfMoreThan100FramesIsCrossedAtOnce) {
  std::vector<Frame> frames = Regular(20);
  for (uint32_t i = 0; i < 20; ++i)
    frames.push_back(Frame{300 + i, 60000 + i * 40, i % 25 == 0 ? 0u : 1u, 352, 288, 3});
  kz::PlayerPort& p = Port();
  const std::string path = File("gap.rec", frames);
  ASSERT_EQ(p.OpenFile(path.c_str()), 1);
  p.SetDisplayCallback(OnDisplay);
  p.Play(0);
  ASSERT_TRUE(WaitFor([&] { return kz::PlayerPortAccess::Clock(p).isPaused == 1; }, 20000));
  Recorder& r = RecorderOf(0);
  std::lock_guard<std::mutex> lock(r.mutex);
  size_t after = 0;
  for (size_t i = 0; i < r.shown.size(); ++i)
    if (r.shown[i].playTimeMs >= 60000) {
      after = i;
      break;
    }
  ASSERT_GT(after, 0u);
  // One frame interval, not the minute of the gap.
  EXPECT_LT(r.shown[after].wallMs - r.shown[after - 1].wallMs, 500.0);
  EXPECT_LT(r.shown.back().wallMs - r.shown[after].wallMs, 2000.0);
}

TEST_F(PacingRules, EndPausesOnTheLastPictureWithTheFullPlayTime) {
  kz::PlayerPort& p = Port();
  const std::string path = File("end.rec", Regular(20));
  ASSERT_EQ(p.OpenFile(path.c_str()), 1);
  p.Play(0);
  p.SetPlaySpeed(8, 0);
  ASSERT_TRUE(WaitFor([&] { return kz::PlayerPortAccess::Clock(p).isPaused == 1; }, 20000));
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).playTimeMs, 19u * 40);
  EXPECT_FLOAT_EQ(p.GetPlayPos(), 1.0f);
  // A step at the end does nothing.
  p.OneByOne();
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).stepRequest, 0);
}

TEST_F(PacingRules, SpeedStepping) {
  kz::PlayerPort& p = Port();
  const std::string path = File("speed.rec", Regular(30));
  ASSERT_EQ(p.OpenFile(path.c_str()), 1);
  p.Play(0);
  const int32_t fast[] = {2, 4, 8, 16, 2};
  for (int32_t want : fast) {
    p.Fast();
    EXPECT_EQ(kz::PlayerPortAccess::Clock(p).speedFactor, want);
    EXPECT_EQ(kz::PlayerPortAccess::Clock(p).fastMode, 1);
  }
  EXPECT_EQ(kz::PlayerPortAccess::StreamPollMs(p), 1u);
  p.Slow();  // leaves the fast direction: from 1
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).speedFactor, 2);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).slowMode, 1);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).fastMode, 0);
  p.Pause();
  p.Fast();
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).isPaused, 0);
  p.Play(0);  // resume: normal speed
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).speedFactor, 1);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).fastMode, 0);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).slowMode, 0);
  p.SetPlaySpeed(3, 1);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).slowMode, 1);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).fastMode, 0);
  p.SetStreamSpeed(5, 0);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).speedFactor, 5);
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).slowMode, 1);
}

// Factors below 1 play at normal speed: 25 frames take about a second, not
// forever and not no time at all.
TEST_F(PacingRules, FactorsBelowOnePlayAtNormalSpeed) {
  for (int32_t speed : {0, -4}) {
    kz::PlayerPort& p = Port();
    const std::string path = File("zero.rec", Regular(60));
    ASSERT_EQ(p.OpenFile(path.c_str()), 1);
    RecorderOf(0).Clear();
    p.SetDisplayCallback(OnDisplay);
    p.Play(0);
    p.SetPlaySpeed(speed, speed < 0 ? 1 : 0);
    ASSERT_TRUE(WaitFor([] { return RecorderOf(0).Count() >= 26; }, 20000)) << speed;
    Recorder& r = RecorderOf(0);
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      EXPECT_GT(r.shown[25].wallMs - r.shown[1].wallMs, 800.0) << speed;
    }
    p.CloseFile();
  }
}

TEST_F(PacingRules, PauseStopsNewFramesAndPlayResumes) {
  kz::PlayerPort& p = Port();
  const std::string path = File("pause.rec", Regular(100));
  ASSERT_EQ(p.OpenFile(path.c_str()), 1);
  p.SetDisplayCallback(OnDisplay);
  p.Play(0);
  ASSERT_TRUE(WaitFor([] { return RecorderOf(0).Count() >= 3; }, 20000));
  p.Pause();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const size_t paused = RecorderOf(0).Count();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(RecorderOf(0).Count(), paused);
  p.OneByOne();
  ASSERT_TRUE(WaitFor([&] { return RecorderOf(0).Count() == paused + 1; }, 20000));
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).isPaused, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(RecorderOf(0).Count(), paused + 1);
  p.Play(0);
  EXPECT_TRUE(WaitFor([&] { return RecorderOf(0).Count() >= paused + 4; }, 20000));
  p.Stop();
  EXPECT_EQ(kz::PlayerPortAccess::Clock(p).isPlaying, 0);
  EXPECT_EQ(kz::PlayerPortAccess::IsOpen(p), 1);
}

}  // namespace
}  // namespace fake
