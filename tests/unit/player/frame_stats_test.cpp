// The rate meter: windows of 100 frames, the first closing at the 101st.
#include <gtest/gtest.h>

#include "player/frame_stats.h"

namespace {

TEST(FrameStats, WindowsAndRates) {
  kz::FrameStats s;
  // 1000-byte frames every 40 ms from t = 1000.
  auto feed = [&](int from, int to) {
    for (int i = from; i < to; ++i) s.Add(100, 900, static_cast<uint32_t>(1000 + 40 * i));
  };
  feed(0, 100);
  EXPECT_EQ(s.ByteRate(), 0);
  feed(100, 101);  // closes the first window, measured from -1
  EXPECT_EQ(s.ByteRate(), 100000 / (1000 + 40 * 99 + 1 + 1));
  EXPECT_EQ(s.FrameRate(), 0);
  feed(101, 200);
  EXPECT_EQ(s.FrameRate(), 0);
  feed(200, 201);  // 100 frames over 4000 ms
  EXPECT_EQ(s.FrameRate(), 100 * 1000 / (4000 + 1));
  EXPECT_EQ(s.ByteRate(), 100000 / (40 * 99 + 1));
  EXPECT_EQ(s.AverageBitsPerMs(), static_cast<uint32_t>(201000LL * 8 / (40 * 200 + 320)));
  s.Reset();
  EXPECT_EQ(s.FrameRate(), 24);  // kept across a reset
  EXPECT_EQ(s.ByteRate(), 0);
  EXPECT_EQ(s.totalBytes.load(), 0);
}

TEST(FrameStats, ZeroSpansDoNotDivide) {
  kz::FrameStats s;
  // lastTime - firstTime + 320 == 0.
  s.Add(0, 10, 320);
  s.Add(0, 10, 0);
  EXPECT_EQ(s.AverageBitsPerMs(), 0u);
  // A window whose end is one before its start.
  kz::FrameStats w;
  for (int i = 0; i < 100; ++i) w.Add(0, 10, 0xFFFFFFFEu);
  w.Add(0, 10, 0);
  EXPECT_EQ(w.ByteRate(), 0);
}

// After a seek backwards the play position is before the window's start:
// the rates cannot be computed and are 0 (GetDynamicBPS read 4294967160
// kbit/s when the negative rate was taken as unsigned).
TEST(FrameStats, RatesAfterThePositionWentBackAreZero) {
  kz::FrameStats s;
  for (int i = 0; i < 250; ++i) s.Add(100, 900, static_cast<uint32_t>(600000 + 40 * i));
  ASSERT_GT(s.ByteRate(), 0);
  ASSERT_GT(s.FrameRate(), 0);
  // Back to the start: the window open at the seek closes with its end
  // before its start.
  for (int i = 0; i < 51; ++i) s.Add(100, 900, static_cast<uint32_t>(1000 + 40 * i));
  EXPECT_EQ(s.ByteRate(), 0);
  EXPECT_EQ(s.FrameRate(), 0);
  EXPECT_EQ(s.AverageBitsPerMs(), 0u);
  // The next whole window measures again.
  for (int i = 51; i < 151; ++i) s.Add(100, 900, static_cast<uint32_t>(1000 + 40 * i));
  EXPECT_EQ(s.ByteRate(), 100000 / (40 * 99 + 1));
}

}  // namespace
