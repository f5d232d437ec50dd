// The play clock's verbs, and its snapshot against a writer that never
// stops: a tick never sees the words of two different frames at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "player/play_clock.h"

namespace {

using kz::player::ClockSnapshot;
using kz::player::PlayClock;

TEST(PlayClockVerbs, AStepIsTakenOnceAndPausesThePort) {
  PlayClock clock;
  EXPECT_FALSE(clock.TakeStep());
  clock.RequestStep();
  EXPECT_TRUE(clock.TakeStep());
  EXPECT_EQ(clock.IsPaused(), 1);
  EXPECT_FALSE(clock.TakeStep());
}

TEST(PlayClockVerbs, OneSeekAtATime) {
  PlayClock clock;
  ASSERT_TRUE(clock.BeginSeek());
  EXPECT_TRUE(clock.Repositioning());
  EXPECT_FALSE(clock.BeginSeek());
  clock.EndSeek();
  EXPECT_FALSE(clock.Repositioning());
  EXPECT_TRUE(clock.BeginSeek());
}

struct LadderCase {
  bool fast;
  int32_t speed, fastMode, slowMode;
};

// Up the fast ladder to its top and round again, then the slow ladder
// starts from 1 (its first rung is 2) and leaves fast mode.
TEST(PlayClockVerbs, FastAndSlowClimbTheirLadders) {
  const LadderCase steps[] = {{true, 2, 1, 0},  {true, 4, 1, 0},  {true, 8, 1, 0},  {true, 16, 1, 0},
                              {true, 2, 1, 0},  {false, 2, 0, 1}, {false, 4, 0, 1}, {true, 2, 1, 0}};
  PlayClock clock;
  clock.Pause();
  for (const LadderCase& s : steps) {
    EXPECT_EQ(s.fast ? clock.Faster() : clock.Slower(), s.speed);
    const ClockSnapshot c = clock.Snapshot();
    EXPECT_EQ(c.speedFactor, s.speed);
    EXPECT_EQ(c.fastMode, s.fastMode);
    EXPECT_EQ(c.slowMode, s.slowMode);
    EXPECT_EQ(c.isPaused, 0) << "a speed change plays on";
  }
}

TEST(PlayClockVerbs, AGapInTheFrameNumbersMovesTheBaseOverIt) {
  PlayClock clock;
  clock.StartFromZero();
  clock.AdvanceFileFrame(40, 1);  // the first frame re-bases the clock on itself
  ClockSnapshot c = clock.Snapshot();
  EXPECT_EQ(c.restartClock, 0);
  EXPECT_EQ(c.baseTimeMs, 40u);
  clock.AdvanceFileFrame(80, 2);
  EXPECT_EQ(clock.Snapshot().baseTimeMs, 40u) << "the next frame in line";
  clock.AdvanceFileFrame(10080, 250);
  c = clock.Snapshot();
  EXPECT_EQ(c.baseTimeMs, 40u + 10000u) << "the 10 s of the gap are not waited for";
  EXPECT_EQ(c.prevFrameNo, 2u);
  EXPECT_EQ(c.playFrameNo, 250u);
}

TEST(PlayClockVerbs, ASeekByFrameResumesWithThePauseItFound) {
  PlayClock clock;
  clock.SetSpeed(8, 1, 0, true);
  clock.Pause();
  clock.ResumeAfterSeek(clock.IsPaused());
  const ClockSnapshot c = clock.Snapshot();
  EXPECT_EQ(c.isPlaying, 1);
  EXPECT_EQ(c.isPaused, 1);
  EXPECT_EQ(c.speedFactor, 1);
  EXPECT_EQ(c.fastMode, 0);
  EXPECT_EQ(c.restartClock, 1);
}

// A writer shows frame after frame (time 40 ms a frame) and re-bases now and
// then; every snapshot holds one frame's words and a base from a frame shown.
TEST(PlayClockSnapshot, NeverMixesTwoFrames) {
  PlayClock clock;
  constexpr uint32_t kFrames = 200000;
  std::atomic<bool> reading{false}, done{false};
  std::thread writer([&] {
    // Starts once the reader reads, so the two overlap (bounded: the reader
    // starts at once).
    for (int n = 0; n < 10000000 && !reading.load(); ++n) std::this_thread::yield();
    for (uint32_t i = 1; i <= kFrames; ++i) {
      clock.AdvancePacedFrame(i * 40, i);
      if (i % 7 == 0) clock.Rebase();
    }
    done.store(true);
  });
  uint32_t checked = 0, torn = 0;
  // Bounded: the writer ends after kFrames; the count only guards a hang.
  reading.store(true);
  for (uint32_t n = 0; n < 50000000u && !done.load(); ++n) {
    const ClockSnapshot c = clock.Snapshot();
    ++checked;
    if (c.playTimeMs != c.playFrameNo * 40 || c.prevFrameNo != c.playFrameNo || c.prevTimeMs != c.playTimeMs ||
        c.baseTimeMs % 40 != 0 || c.baseTimeMs > c.playTimeMs)
      ++torn;
  }
  writer.join();
  EXPECT_GT(checked, 0u);
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(clock.PlayFrameNo(), kFrames);
}

}  // namespace
