// Motion vectors: the difference codes, prediction from the neighbours with
// the edge rules, the range rule, and half-sample prediction (with the
// cascaded diagonal average) from a bordered reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "decoder/dsp.h"
#include "test_frames.h"

namespace kz::test {
namespace {

constexpr uint32_t kW = 80, kH = 48;  // 5 x 3 macroblocks
constexpr int kCols = 5, kRows = 3;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
int Avg(int a, int b) { return (a + b + 1) >> 1; }

// Prediction sample from a reference plane, reading outside the picture as
// the nearest edge sample.
int Predict(const Planes& ref, int plane, int x, int y, int fx, int fy) {
  const int w = plane ? ref.width / 2 : ref.width, h = plane ? ref.height / 2 : ref.height;
  auto at = [&](int i, int j) {
    i = Clamp(i, 0, w - 1);
    j = Clamp(j, 0, h - 1);
    return plane == 0 ? ref.Y(i, j) : plane == 1 ? ref.U(i, j) : ref.V(i, j);
  };
  if (!fx && !fy) return at(x, y);
  if (fx && !fy) return Avg(at(x, y), at(x + 1, y));
  if (!fx && fy) return Avg(at(x, y), at(x, y + 1));
  return Avg(Avg(at(x, y), at(x + 1, y)), Avg(at(x, y + 1), at(x + 1, y + 1)));
}

// Checks macroblock (mx, my) of pic against prediction from ref with vector (vx, vy).
void ExpectPredicted(const Planes& pic, const Planes& ref, int mx, int my, int vx, int vy) {
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 16; ++i) {
      const int x = mx * 16 + i, y = my * 16 + j;
      ASSERT_EQ(pic.Y(x, y), Predict(ref, 0, x + (vx >> 1), y + (vy >> 1), vx & 1, vy & 1))
          << "luma mb " << mx << "," << my << " vector " << vx << "," << vy << " at " << i << "," << j;
    }
  const int cx = (vx >> 1) | (vx & 1), cy = (vy >> 1) | (vy & 1);
  for (int plane = 1; plane <= 2; ++plane)
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 8; ++i) {
        const int x = mx * 8 + i, y = my * 8 + j;
        const int got = plane == 1 ? pic.U(x, y) : pic.V(x, y);
        ASSERT_EQ(got, Predict(ref, plane, x + (cx >> 1), y + (cy >> 1), cx & 1, cy & 1))
            << "chroma " << plane << " mb " << mx << "," << my << " vector " << vx << "," << vy;
      }
}

class MotionTest : public ::testing::Test {
protected:
  void SetUp() override {
    KZ_NEED_ENCODER();
    const EncodedSequence seq = EncodeMovingContent(kW, kH, 2, 1);
    ASSERT_EQ(seq.frames.size(), 1u);
    intra_ = seq.frames[0];
  }
  // Decodes the reference, then the P frame built by body.
  void Run(const BitWriter& body, Planes* ref, Planes* pic) {
    TestDecoder d(kW, kH);
    d.DecodePlanar(intra_, ref);
    const std::vector<uint8_t> p = MakeFrame(true, 5, body);
    ASSERT_EQ(d.DecodePlanar(p, pic), static_cast<int32_t>(p.size()));
  }
  static void Inter(BitWriter& w, const char* dx, const char* dy) {
    w.Put("0");   // coded
    w.Put("1");   // MCBPC: inter, no chroma coded
    w.Put("11");  // CBPY 15, inverted: no luma coded
    w.Put(dx);
    w.Put(dy);
  }
  static void Skips(BitWriter& w, int n) {
    for (int i = 0; i < n; ++i) w.Put("1");
  }
  std::vector<uint8_t> intra_;
};

struct CodeCase {
  const char* code;
  int difference;
};

class MotionCode : public MotionTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(MotionCode, GivesItsDifference) {
  BitWriter w;
  Inter(w, GetParam().code, "1");
  Inter(w, "1", GetParam().code);
  Skips(w, kCols * kRows - 2);
  Planes ref, pic;
  Run(w, &ref, &pic);
  const int d = GetParam().difference;
  ExpectPredicted(pic, ref, 0, 0, d, 0);
  ExpectPredicted(pic, ref, 1, 0, d, d);  // x predicted from the left, y coded
  ExpectPredicted(pic, ref, 2, 0, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(Motion, MotionCode,
                         ::testing::Values(CodeCase{"1", 0}, CodeCase{"0100", 1}, CodeCase{"0101", 2},
                                           CodeCase{"0110", -1}, CodeCase{"0111", -2}, CodeCase{"00100", 3},
                                           CodeCase{"00111", -4}, CodeCase{"000001011" "01", 16},
                                           CodeCase{"0000001101" "10", -29}));

TEST_F(MotionTest, FirstRowPredictsFromTheLeft) {
  BitWriter body;
  body.Put("0");
  body.Put("1");
  body.Put("11");
  PutMotionDifference(body, 6);
  PutMotionDifference(body, -4);
  Inter(body, "1", "1");  // difference 0: the vector is the prediction
  Skips(body, kCols * kRows - 2);
  Planes ref, pic;
  Run(body, &ref, &pic);
  ExpectPredicted(pic, ref, 0, 0, 6, -4);
  ExpectPredicted(pic, ref, 1, 0, 6, -4);
}

TEST_F(MotionTest, OutOfRangeBecomesZeroWithoutWrap) {
  BitWriter body;
  const int steps[5] = {8, 8, 8, 6, 4};  // vectors 8, 16, 24, 30, then 34 -> 0
  for (int d : steps) {
    body.Put("0");
    body.Put("1");
    body.Put("11");
    PutMotionDifference(body, d);
    PutMotionDifference(body, 0);
  }
  Skips(body, kCols * (kRows - 1));
  Planes ref, pic;
  Run(body, &ref, &pic);
  ExpectPredicted(pic, ref, 3, 0, 30, 0);
  ExpectPredicted(pic, ref, 4, 0, 0, 0);
}

TEST_F(MotionTest, CornerVectorReadsOnlyTheBorder) {
  BitWriter body;
  body.Put("0");
  body.Put("1");
  body.Put("11");
  PutMotionDifference(body, -31);
  PutMotionDifference(body, -31);
  Skips(body, kCols * kRows - 1);
  Planes ref, pic;
  Run(body, &ref, &pic);
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 16; ++i) ASSERT_EQ(pic.Y(i, j), ref.Y(0, 0));
}

// Random vectors and skips over the whole picture: prediction from the
// neighbours with the edge rules (left 0 at the left edge, upper-right 0 at
// the right edge, the left candidate alone in the first row; skipped and
// intra neighbours count as zero vectors).
TEST_F(MotionTest, MedianPredictionOverAPicture) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> component(-31, 31);
  for (int round = 0; round < 8; ++round) {
    int vx[kRows][kCols], vy[kRows][kCols];
    BitWriter body;
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) {
        const bool skip = rng() % 4 == 0;
        vx[r][c] = skip ? 0 : component(rng);
        vy[r][c] = skip ? 0 : component(rng);
        if (skip) {
          body.Put("1");
          continue;
        }
        auto predict = [&](int v[kRows][kCols]) {
          const int left = c > 0 ? v[r][c - 1] : 0;
          if (r == 0) return left;
          const int up = v[r - 1][c];
          const int upRight = c + 1 < kCols ? v[r - 1][c + 1] : 0;
          const int lo = std::min(left, up), hi = std::max(left, up);
          return std::max(lo, std::min(hi, upRight));
        };
        body.Put("0");
        body.Put("1");
        body.Put("11");
        PutMotionDifference(body, vx[r][c] - predict(vx));
        PutMotionDifference(body, vy[r][c] - predict(vy));
      }
    Planes ref, pic;
    Run(body, &ref, &pic);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) ExpectPredicted(pic, ref, c, r, vx[r][c], vy[r][c]);
  }
}

TEST(MotionKernel, HalfSampleRounding) {
  const dec::DspTable* dsp = dec::GetDsp(dec::DspVariant::Portable);
  uint8_t src[2][32] = {};
  uint8_t dst[16 * 2];
  src[0][0] = 10;
  src[0][1] = 11;
  dsp->mc8[1](dst, src[0], 32, 1);
  EXPECT_EQ(dst[0], 11) << "(10 + 11 + 1) >> 1";
  std::memset(src, 0, sizeof(src));
  src[1][1] = 1;  // 0, 0 / 0, 1
  dsp->mc8[3](dst, src[0], 32, 1);
  EXPECT_EQ(dst[0], 1) << "cascaded averages, not (0 + 0 + 0 + 1 + 2) >> 2";
  dsp->mc16[3](dst, src[0], 32, 1);
  EXPECT_EQ(dst[0], 1);
}

}  // namespace
}  // namespace kz::test
