#include "formats/frame_record.h"

#include <gtest/gtest.h>

namespace kz {
namespace {

FrameRecord Numbered(uint32_t n) {
  FrameRecord r;
  r.frameNumber = n;
  r.nextOffset = n * 10;
  return r;
}

TEST(FrameRing, HoldsAtMostEighteen) {
  FrameRing ring;
  for (uint32_t i = 0; i < 18; ++i) EXPECT_TRUE(ring.Push(Numbered(i)));
  EXPECT_FALSE(ring.Push(Numbered(99)));
  EXPECT_EQ(ring.Count(), 18u);
  EXPECT_EQ(ring.Peek(17)->frameNumber, 17u);
  ring.Pop();
  EXPECT_TRUE(ring.Push(Numbered(18)));
  EXPECT_EQ(ring.Peek(0)->frameNumber, 1u);
  EXPECT_EQ(ring.Peek(17)->frameNumber, 18u);
}

TEST(FrameRing, CountsAcrossTheWrapInOrder) {
  FrameRing ring;
  uint32_t pushed = 0, popped = 0;
  while (pushed < 25) {
    ring.Push(Numbered(pushed++));
    if (ring.Count() > 10 || pushed % 3 == 0) {
      EXPECT_EQ(ring.Peek(0)->frameNumber, popped);
      ring.Pop();
      ++popped;
    }
  }
  while (popped < 20) {
    EXPECT_EQ(ring.Peek(0)->frameNumber, popped++);
    ring.Pop();
  }
  EXPECT_EQ(ring.Count(), 5u);
}

TEST(FrameRing, PopZeroesAndEmptyRingIsHarmless) {
  FrameRing ring;
  ring.Pop();
  EXPECT_EQ(ring.Count(), 0u);
  EXPECT_EQ(ring.Peek(0)->frameNumber, 0u);
  ring.Push(Numbered(7));
  FrameRecord* slot = ring.Peek(0);
  ring.Pop();
  EXPECT_EQ(slot->frameNumber, 0u);
  EXPECT_EQ(slot->nextOffset, 0u);
  EXPECT_EQ(ring.Count(), 0u);
}

TEST(FrameRing, ResetForgetsEverything) {
  FrameRing ring;
  for (uint32_t i = 0; i < 7; ++i) ring.Push(Numbered(i));
  ring.Reset();
  EXPECT_EQ(ring.Count(), 0u);
  ring.Push(Numbered(42));
  EXPECT_EQ(ring.Peek(0)->frameNumber, 42u);
}

}  // namespace
}  // namespace kz
