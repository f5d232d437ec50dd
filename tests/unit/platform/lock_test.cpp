#include <gtest/gtest.h>

#include <atomic>

#include "platform/lock.h"
#include "platform/thread.h"

namespace kz::platform {
namespace {

TEST(CriticalSection, TryEnterFailsWhileAnotherThreadHoldsIt) {
  CriticalSection cs;
  cs.Enter();
  std::atomic<int32_t> got{-1};
  Thread t;
  ASSERT_TRUE(t.Start([&] {
    bool entered = cs.TryEnter();
    if (entered) cs.Leave();
    got.store(entered ? 1 : 0);
  }));
  EXPECT_TRUE(t.StopWithin(5000));
  EXPECT_EQ(got.load(), 0);
  cs.Leave();
}

TEST(CriticalSection, IsRecursiveForItsOwner) {
  CriticalSection cs;
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());
  cs.Leave();
  cs.Leave();
  EXPECT_TRUE(cs.TryEnter());
  cs.Leave();
}

TEST(CriticalSection, SerialisesCounters) {
  CriticalSection cs;
  int counter = 0;
  Thread threads[4];
  for (Thread& t : threads)
    ASSERT_TRUE(t.Start([&] {
      for (int i = 0; i < 10000; ++i) {
        LockGuard guard(cs);
        ++counter;
      }
    }));
  for (Thread& t : threads) EXPECT_TRUE(t.StopWithin(10000));
  EXPECT_EQ(counter, 40000);
}

}  // namespace
}  // namespace kz::platform
