#include "audio/g722.h"

namespace kz {
namespace {

int32_t Sat16(int32_t v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : v); }
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v > hi ? hi : (v < lo ? lo : v); }

// Inverse quantiser of the 4-bit low-band code: levels 0, 150, 323, 530,
// 786, 1121, 1612, 2557 (times 8), codes 1..7 negative, 8..14 positive.
const int32_t kLowLevel[16] = {0,     -20456, -12896, -8968, -6288, -4240, -2584, -1200,
                               20456, 12896,  8968,   6288,  4240,  2584,  1200,  0};
// Low-band log scale factor adaptation, indexed through kLowAdaptIndex.
const int32_t kLowAdapt[8] = {-60, -30, 58, 172, 334, 538, 1198, 3042};
const uint8_t kLowAdaptIndex[16] = {0, 7, 6, 5, 4, 3, 2, 1, 7, 6, 5, 4, 3, 2, 1, 0};
// High band: levels 0, 202, 926 (times 8) and their adaptation.
const int32_t kHighLevel[4] = {-7408, -1616, 7408, 1616};
const int32_t kHighAdapt[3] = {0, -214, 798};
const uint8_t kHighAdaptIndex[4] = {2, 1, 2, 1};
// Inverse logarithm of the scale factor's fraction.
const int32_t kInvLog[32] = {2048, 2093, 2139, 2186, 2233, 2282, 2332, 2383, 2435, 2489, 2543,
                             2599, 2656, 2714, 2774, 2834, 2896, 2960, 3025, 3091, 3158, 3228,
                             3298, 3371, 3444, 3520, 3597, 3676, 3756, 3838, 3922, 4008};
// Even half of the symmetric 24-tap QMF (h0, h2, ..., h22); the odd half is
// the same list backwards.
const int32_t kQmf[12] = {3, -11, 12, 32, -210, 951, 3876, -805, 362, -156, 53, -11};

// Scale factor from the log scale factor; shiftBase is 8 for the low band
// and 10 for the high band.
int16_t StepSize(int32_t nb, int32_t shiftBase) {
  int32_t mantissa = kInvLog[(nb >> 6) & 31];
  int32_t shift = shiftBase - (nb >> 11);
  int32_t v = shift < 0 ? (mantissa << -shift) : (mantissa >> shift);
  return static_cast<int16_t>(v << 2);
}

// The adaptive predictor of one band, driven by the quantised difference d:
// reconstruction, pole and zero coefficient updates, delays, new estimate.
void Adapt(G722Band& b, int32_t d) {
  b.r[0] = static_cast<int16_t>(Sat16(b.s + d));
  b.p[0] = static_cast<int16_t>(Sat16(b.sz + d));

  // Second pole coefficient.
  for (int i = 0; i < 3; ++i) b.sg[i] = static_cast<int16_t>(b.p[i] >> 15);
  int32_t wd1 = Sat16(b.a[1] * 4);
  int32_t wd2 = b.sg[0] == b.sg[1] ? -wd1 : wd1;
  if (wd2 > 32767) wd2 = 32767;
  int32_t wd3 = (wd2 >> 7) + (b.sg[0] == b.sg[2] ? 128 : -128);
  wd3 += (b.a[2] * 32512) >> 15;
  b.ap[2] = static_cast<int16_t>(Clamp(wd3, -12288, 12288));

  // First pole coefficient, bounded by the second.
  wd1 = b.sg[0] == b.sg[1] ? 192 : -192;
  wd2 = (b.a[1] * 32640) >> 15;
  int32_t ap1 = Sat16(wd1 + wd2);
  wd3 = Sat16(15360 - b.ap[2]);
  b.ap[1] = static_cast<int16_t>(Clamp(ap1, -wd3, wd3));

  // Zero coefficients.
  wd1 = d == 0 ? 0 : 128;
  b.sg[0] = static_cast<int16_t>(d >> 15);
  for (int i = 1; i < 7; ++i) {
    b.sg[i] = static_cast<int16_t>(b.d[i] >> 15);
    wd2 = b.sg[i] == b.sg[0] ? wd1 : -wd1;
    wd3 = (b.b[i] * 32640) >> 15;
    b.bp[i] = static_cast<int16_t>(Sat16(wd2 + wd3));
  }

  // Delays.
  b.d[0] = static_cast<int16_t>(d);
  for (int i = 6; i > 0; --i) {
    b.d[i] = b.d[i - 1];
    b.b[i] = b.bp[i];
  }
  for (int i = 2; i > 0; --i) {
    b.r[i] = b.r[i - 1];
    b.p[i] = b.p[i - 1];
    b.a[i] = b.ap[i];
  }

  // Pole and zero parts of the next estimate.
  wd1 = (b.a[1] * Sat16(b.r[1] * 2)) >> 15;
  wd2 = (b.a[2] * Sat16(b.r[2] * 2)) >> 15;
  b.sp = static_cast<int16_t>(Sat16(wd1 + wd2));
  int32_t sz = 0;
  for (int i = 6; i > 0; --i) sz += (b.b[i] * Sat16(b.d[i] * 2)) >> 15;
  b.sz = static_cast<int16_t>(Sat16(sz));
  b.s = static_cast<int16_t>(Sat16(b.sp + b.sz));
}

int32_t DecodeLow(G722Band& b, uint32_t code) {
  // At 48 kbit/s the same 4 bits reconstruct and drive the adaptation.
  int32_t d = (b.det * kLowLevel[code]) >> 15;
  int32_t r = Clamp(b.s + d, -16384, 16383);
  int32_t nb = ((b.nb * 127) >> 7) + kLowAdapt[kLowAdaptIndex[code]];
  b.nb = static_cast<int16_t>(Clamp(nb, 0, 18432));
  b.det = StepSize(b.nb, 8);
  Adapt(b, d);
  return r;
}

int32_t DecodeHigh(G722Band& b, uint32_t code) {
  int32_t d = (b.det * kHighLevel[code]) >> 15;
  int32_t r = Clamp(b.s + d, -16384, 16383);
  int32_t nb = ((b.nb * 127) >> 7) + kHighAdapt[kHighAdaptIndex[code]];
  b.nb = static_cast<int16_t>(Clamp(nb, 0, 22528));
  b.det = StepSize(b.nb, 10);
  Adapt(b, d);
  return r;
}

// One codeword: both bands, then the receive QMF gives two samples.
void DecodeCodeword(G722State& st, uint32_t low, uint32_t high, int16_t* out) {
  int32_t rl = DecodeLow(st.band[0], low);
  int32_t rh = DecodeHigh(st.band[1], high);
  // Newest pair first: x[2k] the difference, x[2k+1] the sum, k samples ago.
  for (int i = 23; i >= 2; --i) st.x[i] = st.x[i - 2];
  st.x[0] = static_cast<int16_t>(Sat16(rl - rh));
  st.x[1] = static_cast<int16_t>(Sat16(rl + rh));
  int32_t first = 0;
  int32_t second = 0;
  for (int i = 0; i < 12; ++i) {
    first += st.x[2 * i] * kQmf[i];
    second += st.x[2 * i + 1] * kQmf[11 - i];
  }
  out[0] = static_cast<int16_t>(Clamp(first >> 12, -16384, 16383));
  out[1] = static_cast<int16_t>(Clamp(second >> 12, -16384, 16383));
}

}  // namespace

G722State::G722State() : x{} {
  band[0].det = 32;
  band[1].det = 8;
}

uint32_t G722Decode(G722State& state, int16_t* output, const uint8_t* input, uint32_t length) {
  uint32_t groups = length / 3;
  for (uint32_t g = 0; g < groups; ++g) {
    const uint8_t* in = input + 3 * g;
    int16_t* out = output + 8 * g;
    uint32_t b0 = in[0], b1 = in[1], b2 = in[2];
    DecodeCodeword(state, (b0 >> 2) & 15, b0 & 3, out);
    DecodeCodeword(state, b1 & 15, b0 >> 6, out + 2);
    DecodeCodeword(state, ((b2 & 3) << 2) | (b1 >> 6), (b1 >> 4) & 3, out + 4);
    DecodeCodeword(state, b2 >> 4, (b2 >> 2) & 3, out + 6);
  }
  return groups * kG722BytesPerGroup;
}

}  // namespace kz
