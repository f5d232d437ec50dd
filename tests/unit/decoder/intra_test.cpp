// Intra macroblocks: DC prediction and differentials, the pattern codes of
// I and P pictures, neighbours that are not intra.
#include <gtest/gtest.h>

#include "test_frames.h"

namespace kz::test {
namespace {

void FlatBlock(BitWriter& w) { w.Put("0110"); }  // DC size 0, no AC prediction

TEST(Intra, DefaultPredictorsAtQuantiserEight) {
  // Luma level 64 x scaler 16 = 1024, chroma 102 x 10 = 1020: both 128.
  TestDecoder d(16, 16);
  BitWriter w;
  w.Put("1");
  w.Put("0011");
  for (int b = 0; b < 6; ++b) FlatBlock(w);
  Planes p;
  d.DecodePlanar(MakeFrame(false, 8, w), &p);
  for (uint8_t v : p.data) ASSERT_EQ(v, 128);
}

struct DcCase {
  const char* bits;  // DC size 2 differential bits
  int luma;
};

class DcDifferential : public ::testing::TestWithParam<DcCase> {};

TEST_P(DcDifferential, PropagatesThroughTheMacroblock) {
  // Y0 gets level 64 + differential; Y1, Y2 and Y3 predict from it.
  TestDecoder d(16, 16);
  BitWriter w;
  w.Put("1");
  w.Put("0011");
  w.Put("10");  // DC size 2
  w.Put("0");
  w.Put(GetParam().bits);
  for (int b = 1; b < 6; ++b) FlatBlock(w);
  Planes p;
  d.DecodePlanar(MakeFrame(false, 8, w), &p);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(p.Y(x, y), GetParam().luma) << x << "," << y;
  EXPECT_EQ(p.U(0, 0), 128);
}

// 01 -> -2: level 62, 992 -> 124; 10 -> +2: level 66, 1056 -> 132; 11 -> +3.
INSTANTIATE_TEST_SUITE_P(Intra, DcDifferential,
                         ::testing::Values(DcCase{"01", 124}, DcCase{"10", 132}, DcCase{"11", 134},
                                           DcCase{"00", 122}));

TEST(Intra, CbpyElevenCodesAllLumaBlocksInIntra) {
  // CBPY 11 = 15 in an intra macroblock: each luma block carries a code
  // (last, run 0, level 1 at zigzag position 1: the first horizontal AC).
  TestDecoder d(16, 16);
  BitWriter w;
  w.Put("1");
  w.Put("11");
  for (int b = 0; b < 4; ++b) {
    FlatBlock(w);
    w.Put("0111");  // intra code: last 1, run 0, level 1
    w.Put("0");     // positive
  }
  FlatBlock(w);
  FlatBlock(w);
  Planes p;
  d.DecodePlanar(MakeFrame(false, 8, w), &p);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) ASSERT_EQ(p.Y(x, y), p.Y(x, 0)) << "no vertical frequency";
  EXPECT_GT(p.Y(0, 0), p.Y(7, 0)) << "first horizontal basis falls left to right";
  EXPECT_GT(p.Y(8, 0), p.Y(15, 0));
  EXPECT_EQ(p.U(3, 3), 128);
}

// An I picture of two macroblocks whose levels are not the default, so that
// a wrong use of its prediction blocks later would show.
std::vector<uint8_t> DarkIntra() {
  BitWriter w;
  for (int m = 0; m < 2; ++m) {
    w.Put("1");
    w.Put("0011");
    if (m == 0) {
      w.Put("10");
      w.Put("0");
      w.Put("01");  // level 62
    } else {
      FlatBlock(w);
    }
    for (int b = 1; b < 6; ++b) FlatBlock(w);
  }
  return MakeFrame(false, 8, w);
}

TEST(Intra, NeighboursThatAreNotIntraGiveTheDefault) {
  // P picture: macroblock 0 skipped (MCBPC 011 = intra without chroma would
  // follow for macroblock 1); macroblock 1 intra with DC size 0 everywhere
  // must take the default level, not the left one's of the earlier picture.
  TestDecoder d(32, 16);
  Planes p;
  d.DecodePlanar(DarkIntra(), &p);
  d.DecodePlanar(DarkIntra(), &p);
  EXPECT_EQ(p.Y(20, 4), 124) << "macroblock 1 of the I picture predicts from the left";
  BitWriter w;
  w.Put("1");     // skipped
  w.Put("0");     // coded
  w.Put("011");   // P MCBPC: intra, no chroma
  w.Put("0011");  // CBPY 0
  for (int b = 0; b < 6; ++b) FlatBlock(w);
  Planes q;
  d.DecodePlanar(MakeFrame(true, 8, w), &q);
  EXPECT_EQ(q.Y(4, 4), 124) << "skipped: copied from the reference";
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 16; x < 32; ++x) ASSERT_EQ(q.Y(x, y), 128) << x << "," << y;
}

TEST(Intra, ChromaPatternCodesOfIPictures) {
  // MCBPC 01 (chroma both coded), 000 (V only), 001 (U only): each coded
  // chroma block carries one DC-shifting... here a horizontal AC code.
  struct Case {
    const char* mcbpc;
    bool u, v;
  };
  for (const Case& c : {Case{"01", true, true}, Case{"000", false, true}, Case{"001", true, false}}) {
    TestDecoder d(16, 16);
    BitWriter w;
    w.Put(c.mcbpc);
    w.Put("0011");
    for (int b = 0; b < 4; ++b) FlatBlock(w);
    for (int b = 4; b < 6; ++b) {
      FlatBlock(w);
      if ((b == 4 && c.u) || (b == 5 && c.v)) w.Put("01110");
    }
    Planes p;
    d.DecodePlanar(MakeFrame(false, 8, w), &p);
    EXPECT_EQ(p.U(0, 0) != p.U(7, 0), c.u) << c.mcbpc;
    EXPECT_EQ(p.V(0, 0) != p.V(7, 0), c.v) << c.mcbpc;
    EXPECT_EQ(p.Y(0, 0), 128);
  }
}

}  // namespace
}  // namespace kz::test
