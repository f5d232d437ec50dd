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

}  // namespace
