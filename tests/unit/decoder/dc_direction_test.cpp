// The DC and AC prediction direction of intra blocks when the two gradients
// are equal: |B - A| = |B - C| predicts from the left block (A), never from
// the one above (C).
#include <gtest/gtest.h>

#include "test_frames.h"

namespace kz::test {
namespace {

// Intra macroblock in an I picture, no chroma pattern: MCBPC "1".
constexpr const char* kIntraNoChroma = "1";
// CBPY codes of an intra macroblock: no luma block coded, only Y0 coded.
constexpr const char* kCbpyNone = "0011";
constexpr const char* kCbpyY0 = "00010";
constexpr const char* kFlatBlock = "0110";  // DC size 0, no AC prediction

// A block with a DC differential of size 2 (bits "00" -3, "01" -2, "10" +2,
// "11" +3) and no AC prediction.
void DcBlock(BitWriter& w, const char* bits) {
  w.Put("10");
  w.Put("0");
  w.Put(bits);
}

// Luma of one 8 x 8 block, checked flat.
int FlatLuma(const Planes& p, uint32_t bx, uint32_t by) {
  const int v = p.Y(bx, by);
  for (uint32_t y = by; y < by + 8; ++y)
    for (uint32_t x = bx; x < bx + 8; ++x) EXPECT_EQ(p.Y(x, y), v) << "block at " << bx << "," << by;
  return v;
}

TEST(DcDirection, EqualGradientsTakeTheLeftLevel) {
  // Quantiser 8: luma DC scaler 16, a level L shows as 2 L. The default
  // predictor is level 64.
  //   Y0 = 64 + 3 = 67 (all neighbours default: any direction gives 64).
  //   Y1: A = Y0, B = C = default: |B - A| = 3, |B - C| = 0 -> left, 67 + 2 = 69.
  //   Y2: A = B = default, C = Y0: |B - A| = 0 < |B - C| = 3 -> above, 67 - 2 = 65.
  //   Y3: A = Y2 = 65, B = Y0 = 67, C = Y1 = 69: |B - A| = |B - C| = 2, the
  //   tie -> left: 65 + 0. Predicting from above would give 69.
  TestDecoder d(16, 16);
  BitWriter w;
  w.Put(kIntraNoChroma);
  w.Put(kCbpyNone);
  DcBlock(w, "11");
  DcBlock(w, "10");
  DcBlock(w, "01");
  w.Put(kFlatBlock);
  w.Put(kFlatBlock);
  w.Put(kFlatBlock);
  Planes p;
  ASSERT_GT(d.DecodePlanar(MakeFrame(false, 8, w), &p), 0);
  EXPECT_EQ(FlatLuma(p, 0, 0), 2 * 67);
  EXPECT_EQ(FlatLuma(p, 8, 0), 2 * 69);
  EXPECT_EQ(FlatLuma(p, 0, 8), 2 * 65);
  EXPECT_EQ(FlatLuma(p, 8, 8), 2 * 65) << "a tie predicts from the left block";
}

TEST(DcDirection, EqualGradientsScanAsPredictedFromTheLeft) {
  // Y0 of the first macroblock: every neighbour is the default predictor, so
  // the gradients tie at 0. With AC prediction on, the block is scanned in
  // the alternate-vertical order of a left prediction: its first coded
  // coefficient after the DC is the first vertical frequency, so every row
  // is flat and the rows fall from top to bottom. Predicting from above
  // would scan it horizontally.
  TestDecoder d(16, 16);
  BitWriter w;
  w.Put(kIntraNoChroma);
  w.Put(kCbpyY0);
  w.Put("011");   // DC size 0
  w.Put("1");     // AC prediction
  w.Put("0111");  // intra code: last 1, run 0, level 1
  w.Put("0");     // positive
  for (int b = 1; b < 6; ++b) w.Put(kFlatBlock);
  Planes p;
  ASSERT_GT(d.DecodePlanar(MakeFrame(false, 8, w), &p), 0);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(p.Y(x, y), p.Y(0, y)) << "no horizontal frequency at " << x << "," << y;
  EXPECT_GT(p.Y(0, 0), p.Y(0, 7)) << "the first vertical basis falls from top to bottom";
}

}  // namespace
}  // namespace kz::test
