// The inverse transform: DC-only blocks, clamping in put and add, and
// defined results for inputs far outside what a valid stream carries.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "decoder/dsp.h"

namespace kz::test {
namespace {

struct DcCase {
  int16_t dc;
  int put;  // intra: clamped transform value
  int add;  // inter: added to a prediction of 150
};

class IdctDc : public ::testing::TestWithParam<DcCase> {};

TEST_P(IdctDc, FillsTheBlockWithRoundedEighth) {
  const DcCase c = GetParam();
  for (dec::DspVariant v : {dec::DspVariant::Portable, dec::DspVariant::Vectorised}) {
    const dec::DspTable* dsp = dec::GetDsp(v);
    alignas(16) int16_t block[64] = {};
    uint8_t pix[8 * 16];
    block[0] = c.dc;
    std::memset(pix, 0xEE, sizeof(pix));
    dsp->idctPut(pix, 16, block);
    for (int r = 0; r < 8; ++r)
      for (int i = 0; i < 8; ++i) ASSERT_EQ(pix[r * 16 + i], c.put) << r << "," << i;
    ASSERT_EQ(pix[8], 0xEE) << "only 8 columns are written";
    std::memset(block, 0, sizeof(block));
    block[0] = c.dc;
    std::memset(pix, 150, sizeof(pix));
    dsp->idctAdd(pix, 16, block);
    for (int r = 0; r < 8; ++r)
      for (int i = 0; i < 8; ++i) ASSERT_EQ(pix[r * 16 + i], c.add);
  }
}

// (d + 4) >> 3: 1024 -> 128, 8 -> 1, -4 -> 0, -1024 -> -128.
INSTANTIATE_TEST_SUITE_P(Idct, IdctDc,
                         ::testing::Values(DcCase{1024, 128, 255}, DcCase{8, 1, 151}, DcCase{-4, 0, 150},
                                           DcCase{-1024, 0, 22}, DcCase{3, 0, 150}, DcCase{4, 1, 151},
                                           DcCase{-5, 0, 149}, DcCase{2040, 255, 255}, DcCase{0, 0, 150}));

TEST(Idct, ExtremeInputsAreDefinedAndAgree) {
  // Inputs whose row-pass results leave 16 bits: the same result every time
  // and in every variant (and no undefined arithmetic under the sanitizers).
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> any(-32768, 32767);
  const dec::DspTable* a = dec::GetDsp(dec::DspVariant::Portable);
  const dec::DspTable* b = dec::GetDsp(dec::DspVariant::Vectorised);
  for (int round = 0; round < 200; ++round) {
    alignas(16) int16_t x[64], y[64];
    for (int i = 0; i < 64; ++i) x[i] = static_cast<int16_t>(round < 2 ? (round ? -32768 : 32767) : any(rng));
    std::memcpy(y, x, sizeof(x));
    uint8_t pa[64], pb[64];
    std::memset(pa, 100, sizeof(pa));
    std::memset(pb, 100, sizeof(pb));
    a->idctAdd(pa, 8, x);
    b->idctAdd(pb, 8, y);
    ASSERT_EQ(0, std::memcmp(pa, pb, sizeof(pa)));
  }
}

TEST(Idct, SingleCoefficientIsSymmetric) {
  // Coefficient (0, 4) alone: columns 0, 3, 4, 7 share one sign, 1, 2, 5, 6 the other.
  const dec::DspTable* dsp = dec::GetDsp(dec::DspVariant::Portable);
  alignas(16) int16_t block[64] = {};
  block[dec::CoefficientIndex(0, 4)] = 400;
  uint8_t pix[64];
  std::memset(pix, 128, sizeof(pix));
  dsp->idctAdd(pix, 8, block);
  for (int r = 0; r < 8; ++r) {
    EXPECT_EQ(pix[r * 8 + 0], pix[r * 8 + 7]);
    EXPECT_EQ(pix[r * 8 + 1], pix[r * 8 + 6]);
    EXPECT_GT(pix[r * 8 + 0], 128);
    EXPECT_LT(pix[r * 8 + 1], 128);
    EXPECT_EQ(pix[r * 8 + 0], pix[0]) << "constant down the columns";
  }
}

TEST(Idct, EveryFirstRowAndColumnCoefficientHasItsOrientation) {
  // A coefficient of row 0 alone varies along the rows only, one of column 0
  // down the columns only: where each kernel finds coefficient (r, c).
  for (dec::DspVariant v : {dec::DspVariant::Portable, dec::DspVariant::Vectorised}) {
    const dec::DspTable* dsp = dec::GetDsp(v);
    for (int k = 1; k < 8; ++k) {
      for (const bool inRow : {true, false}) {
        alignas(16) int16_t block[64] = {};
        block[inRow ? dec::CoefficientIndex(0, k) : dec::CoefficientIndex(k, 0)] = 300;
        uint8_t pix[64];
        std::memset(pix, 128, sizeof(pix));
        dsp->idctAdd(pix, 8, block);
        bool varies = false;
        for (int a = 0; a < 8; ++a)
          for (int b = 0; b < 8; ++b) {
            const uint8_t here = inRow ? pix[a * 8 + b] : pix[b * 8 + a];  // a: row (column for inRow false)
            const uint8_t first = inRow ? pix[b] : pix[b * 8];
            ASSERT_EQ(here, first) << "coefficient " << k << (inRow ? " of row 0" : " of column 0");
            varies |= here != pix[0];
          }
        EXPECT_TRUE(varies) << k;
      }
    }
  }
}

}  // namespace
}  // namespace kz::test
