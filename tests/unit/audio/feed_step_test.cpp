// The feeding step on a fake device, driven step by step with a fake clock:
// which blocks go to the device after each write.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "audio/audio_player.h"
#include "fake_wave_out.h"

namespace kz {
namespace {

using test::FakeWaveLog;

enum class Do {
  Write,      // value: bytes the sound thread writes
  Step,       // one feeding step; queued: the blocks it hands to the device
  Finish,     // value: the oldest queued blocks finish playing (0: all)
  Clock,      // value: milliseconds pass
  Resets,     // value: device resets so far (StartOutput made the first)
  LastQueued  // value: the player's lastQueued, as int32
};

struct Op {
  Do what;
  uint32_t value = 0;
  std::vector<int> queued = {};
};

Op W(uint32_t n) { return {Do::Write, n}; }
Op S(std::vector<int> q) { return {Do::Step, 0, std::move(q)}; }
Op F(uint32_t n = 0) { return {Do::Finish, n}; }
Op T(uint32_t ms) { return {Do::Clock, ms}; }
Op R(uint32_t n) { return {Do::Resets, n}; }
Op L(int32_t q) { return {Do::LastQueued, static_cast<uint32_t>(q)}; }

std::vector<int> Range(int first, int last) {
  std::vector<int> v;
  for (int k = first; k <= last; ++k) v.push_back(k);
  return v;
}

struct Scenario {
  const char* name;
  uint32_t startClock;
  std::vector<Op> ops;
};

class FeedStep : public ::testing::TestWithParam<Scenario> {};

TEST_P(FeedStep, QueuesTheExpectedBlocks) {
  const Scenario& sc = GetParam();
  auto log = std::make_shared<FakeWaveLog>();
  auto now = std::make_shared<std::atomic<uint32_t>>(sc.startClock);
  AudioPlayerOptions options;
  options.device = test::FakeWaveOutFactory(log);
  options.clock = [now] { return now->load(); };
  options.feedingThread = false;
  ALawPlayer player(options);
  player.StartOutput();
  ASSERT_TRUE(player.Running());

  std::vector<uint8_t> bytes(8000);
  for (size_t i = 0; i < sc.ops.size(); ++i) {
    const Op& op = sc.ops[i];
    SCOPED_TRACE("op " + std::to_string(i));
    switch (op.what) {
      case Do::Write:
        player.WriteAudio(bytes.data(), op.value);
        break;
      case Do::Step:
        player.FeedStep();
        EXPECT_EQ(log->TakeWrites(), op.queued);
        break;
      case Do::Finish:
        log->Finish(op.value == 0 ? SIZE_MAX : op.value);
        break;
      case Do::Clock:
        now->fetch_add(op.value);
        break;
      case Do::Resets:
        EXPECT_EQ(log->Resets(), static_cast<int>(op.value));
        break;
      case Do::LastQueued:
        EXPECT_EQ(player.LastQueued(), static_cast<int32_t>(op.value));
        break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FeedStep,
    ::testing::Values(
        // Block 0 goes out only once the write position is past it.
        Scenario{"FirstWriteOf400StartsNothing", 0,
                 {W(400), S({}), S({}), L(-1), W(1), S({0}), S({}), L(0)}},
        // The step that starts a pass also queues the blocks filled behind block 0.
        Scenario{"FirstBlockAndTheFilledOnes", 0, {W(1000), S({0, 1}), W(1400), S({2, 3, 4, 5}), L(5)}},
        // A block is queued only when the write position has passed its end.
        Scenario{"PartlyFilledBlockWaits", 0, {W(401), S({0}), W(398), S({}), W(1), S({1}), W(399), S({}), W(1), S({2})}},
        // Six blocks still playing: new blocks are skipped for good, and
        // lastQueued moves past them.
        Scenario{"SixBusyDropsNewBlocks", 0,
                 {W(401), S({0}), W(2000), S({1, 2, 3, 4, 5}), W(800), S({}), L(7), F(1), W(400), S({8}), W(400),
                  S({}), L(9), F(0), W(400), S({10})}},
        // The busy count is taken once per step: at five busy one step
        // queues three more.
        Scenario{"BusyCountedOncePerStep", 0, {W(401), S({0}), W(1600), S({1, 2, 3, 4}), W(1200), S({5, 6, 7})}},
        // The writer wraps: the step finishes the pass (blocks up to 19) and
        // the next pass starts again at block 0.
        Scenario{"WrapFinishesThePass", 0,
                 {W(401), S({0}), F(), W(7598), S(Range(1, 18)), L(18), F(), W(2), S({19}), L(-1), W(399), S({}),
                  W(1), S({0}), L(0)}},
        // Finishing the pass obeys the busy limit; block 0 of the next pass
        // does not.
        Scenario{"WrapWithSixBusy", 0,
                 {W(401), S({0}), F(), W(5200), S(Range(1, 13)), F(7), W(2398), S({}), L(18), W(401), S({}),
                  L(-1), S({}), W(1), S({0}), L(0)}},
        // Five minutes after the start the device is reset once (the queued
        // blocks come back done) and the next filled block plays.
        Scenario{"FiveMinuteReset", 1000,
                 {R(1), W(401), S({0}), W(2000), S({1, 2, 3, 4, 5}), T(299999), S({}), R(1), T(1), W(400), S({}),
                  R(2), W(400), S({7}), T(299999), S({}), R(2), T(1), S({}), R(3)}},
        // The clock wraps at 2^32 ms; the interval is an unsigned difference.
        Scenario{"ResetAcrossClockWrap", 0xFFFFF000u,
                 {W(401), S({0}), T(299999), S({}), R(1), T(1), S({}), R(2)}}),
    [](const ::testing::TestParamInfo<Scenario>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kz
