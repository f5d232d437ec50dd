#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/clock.h"
#include "platform/thread.h"

namespace kz::platform {
namespace {

TEST(Thread, StopWithinJoinsAThreadThatEnds) {
  std::atomic<int32_t> running{1};
  std::atomic<int32_t> loops{0};
  Thread t;
  ASSERT_TRUE(t.Start([&] {
    while (running.load()) {
      loops.fetch_add(1);
      SleepMs(1);
    }
  }));
  EXPECT_TRUE(t.Held());
  EXPECT_FALSE(t.Start([] {})) << "a second start while one is held";
  running.store(0);
  EXPECT_TRUE(t.StopWithin(1000));
  EXPECT_FALSE(t.Held());
  EXPECT_TRUE(t.StopWithin(0)) << "nothing held";
}

TEST(Thread, AThreadThatDoesNotEndIsDetachedNotKilled) {
  // The body keeps its state alive through shared ownership, as the player's
  // threads do, and finishes normally after the owner gave up waiting.
  auto gate = std::make_shared<std::atomic<int32_t>>(0);
  auto done = std::make_shared<std::atomic<int32_t>>(0);
  {
    Thread t;
    ASSERT_TRUE(t.Start([gate, done] {
      while (!gate->load()) SleepMs(1);
      done->store(1);
    }));
    uint32_t start = TickMs();
    EXPECT_FALSE(t.StopWithin(50));
    EXPECT_LT(TickMs() - start, 5000u) << "the wait is bounded";
    EXPECT_FALSE(t.Held());
  }
  gate->store(1);
  for (int i = 0; i < 5000 && !done->load(); ++i) SleepMs(1);
  EXPECT_EQ(done->load(), 1) << "the detached thread ran to its end";
}

TEST(Thread, IsCurrentOnlyInsideTheThread) {
  Thread t;
  std::atomic<int32_t> inside{-1};
  std::atomic<int32_t> started{0};
  ASSERT_TRUE(t.Start([&] {
    while (!started.load()) SleepMs(1);
    inside.store(t.IsCurrent() ? 1 : 0);
  }));
  EXPECT_FALSE(t.IsCurrent());
  started.store(1);
  EXPECT_TRUE(t.StopWithin(5000));
  EXPECT_EQ(inside.load(), 1);
}

TEST(Clock, TicksAdvanceWithSleep) {
  uint32_t a = TickMs();
  SleepMs(20);
  uint32_t b = TickMs();
  EXPECT_GE(b - a, 15u);
  uint32_t c = TimeMs();
  EXPECT_LE(TimeMs() - c, 1000u);
}

}  // namespace
}  // namespace kz::platform
