#include "transform.h"

namespace kz {
namespace enc {
namespace {

// C(u)/2 * cos((2x + 1) u pi / 16) in units of 2^-15.
constexpr int32_t kCosine[8][8] = {
    {11585, 11585, 11585, 11585, 11585, 11585, 11585, 11585},
    {16069, 13623, 9102, 3196, -3196, -9102, -13623, -16069},
    {15137, 6270, -6270, -15137, -15137, -6270, 6270, 15137},
    {13623, -3196, -16069, -9102, 9102, 16069, 3196, -13623},
    {11585, -11585, -11585, 11585, 11585, -11585, -11585, 11585},
    {9102, -16069, 3196, 13623, -13623, -3196, 16069, -9102},
    {6270, -15137, 15137, -6270, -6270, 15137, -15137, 6270},
    {3196, -9102, 13623, -16069, 16069, -13623, 9102, -3196},
};

// One 8-point pass of the fixed-point inverse transform over in[0..7].
// The products and sums of 16-bit inputs stay far inside 32 bits.
void InversePass(const int32_t x[8], int32_t rounding, int shift, int32_t y[8]) {
  const int32_t a0 = 2048 * x[0] + 2048 * x[4] + rounding;
  const int32_t a1 = 2048 * x[0] - 2048 * x[4] + rounding;
  const int32_t b0 = 2676 * x[2] + 1108 * x[6];
  const int32_t b1 = 1108 * x[2] - 2676 * x[6];
  const int32_t e0 = a0 + b0, e1 = a1 + b1, e2 = a1 - b1, e3 = a0 - b0;
  const int32_t o0 = 2841 * x[1] + 2408 * x[3] + 1609 * x[5] + 565 * x[7];
  const int32_t o1 = 2408 * x[1] - 565 * x[3] - 2841 * x[5] - 1609 * x[7];
  const int32_t o2 = 1609 * x[1] - 2841 * x[3] + 565 * x[5] + 2408 * x[7];
  const int32_t o3 = 565 * x[1] - 1609 * x[3] + 2408 * x[5] - 2841 * x[7];
  y[0] = (e0 + o0) >> shift;
  y[1] = (e1 + o1) >> shift;
  y[2] = (e2 + o2) >> shift;
  y[3] = (e3 + o3) >> shift;
  y[4] = (e3 - o3) >> shift;
  y[5] = (e2 - o2) >> shift;
  y[6] = (e1 - o1) >> shift;
  y[7] = (e0 - o0) >> shift;
}

// The intermediate is 16 bits wide; wrap explicitly so the result is defined.
int16_t Wrap16(int32_t v) {
  const uint32_t low = static_cast<uint32_t>(v) & 0xFFFFu;
  return static_cast<int16_t>(low >= 0x8000u ? static_cast<int32_t>(low) - 0x10000 : static_cast<int32_t>(low));
}

}  // namespace

void ForwardDct(const int16_t in[64], int32_t out[64]) {
  int64_t rows[64];
  for (int r = 0; r < 8; ++r)
    for (int u = 0; u < 8; ++u) {
      int64_t sum = 0;
      for (int x = 0; x < 8; ++x) sum += int64_t{kCosine[u][x]} * in[8 * r + x];
      rows[8 * r + u] = sum;
    }
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      int64_t sum = 0;
      for (int y = 0; y < 8; ++y) sum += kCosine[v][y] * rows[8 * y + u];
      out[8 * v + u] = static_cast<int32_t>((sum + (int64_t{1} << 29)) >> 30);
    }
}

void InverseDct(const int16_t coefficients[64], int16_t out[64]) {
  int16_t scratch[64];
  int32_t x[8], y[8];
  for (int r = 0; r < 8; ++r) {
    for (int i = 0; i < 8; ++i) x[i] = coefficients[8 * r + i];
    InversePass(x, 256, 9, y);
    for (int k = 0; k < 8; ++k) scratch[8 * k + r] = Wrap16(y[k]);
  }
  for (int k = 0; k < 8; ++k) {
    for (int i = 0; i < 8; ++i) x[i] = scratch[8 * k + i];
    InversePass(x, 32768, 16, y);
    for (int m = 0; m < 8; ++m) out[8 * m + k] = Wrap16(y[m]);
  }
}

}  // namespace enc
}  // namespace kz
