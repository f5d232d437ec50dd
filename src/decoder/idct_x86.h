// The inverse transform's vector core, written once for one block per
// 128-bit vector (SSE2) and two side-by-side blocks per 256-bit vector
// (AVX2: the left block in the low half, the right one in the high half).
// It keeps the portable transform's 32-bit sums (two coefficient pairs per
// multiply-add) and the 16-bit saturation between the passes (packssdw).
#pragma once
#if defined(__i386__) || defined(__x86_64__)
#include "decoder/simd_x86.h"

namespace kz::dec::simd {

// Multipliers a, b for the pairs (x, y) of a multiply-add: a x + b y.
template <class V>
KZ_INLINE V Pair(int16_t a, int16_t b) {
  return Splat32<V>(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16) |
                                         static_cast<uint16_t>(a)));
}

// One pass over eight lines at once: x[j] holds input j of every line
// (one line per lane); the results y[k] are shifted, saturated to 16 bits.
// The even sums of both halves are formed first, then each pair of
// outputs k, 7 - k from its odd sum, so that few vectors live at once
// (i386 has eight registers).
template <int kShift, class V>
KZ_INLINE void Pass(const V* x, int32_t round, V* y) {
  const V r = Splat32<V>(round);
  V p13[2], p57[2], e[2][4];
  for (int half = 0; half < 2; ++half) {
    const V p04 = half ? Hi16(x[0], x[4]) : Lo16(x[0], x[4]);
    const V p26 = half ? Hi16(x[2], x[6]) : Lo16(x[2], x[6]);
    p13[half] = half ? Hi16(x[1], x[3]) : Lo16(x[1], x[3]);
    p57[half] = half ? Hi16(x[5], x[7]) : Lo16(x[5], x[7]);
    const V a0 = Add32(Madd16(p04, Pair<V>(2048, 2048)), r);
    const V a1 = Add32(Madd16(p04, Pair<V>(2048, -2048)), r);
    const V b0 = Madd16(p26, Pair<V>(2676, 1108));
    const V b1 = Madd16(p26, Pair<V>(1108, -2676));
    e[half][0] = Add32(a0, b0);
    e[half][1] = Add32(a1, b1);
    e[half][2] = Sub32(a1, b1);
    e[half][3] = Sub32(a0, b0);
  }
  constexpr int16_t kOdd[4][4] = {
      {2841, 2408, 1609, 565}, {2408, -565, -2841, -1609}, {1609, -2841, 565, 2408}, {565, -1609, 2408, -2841}};
  for (int k = 0; k < 4; ++k) {
    V sum[2], difference[2];
    for (int half = 0; half < 2; ++half) {
      const V o = Add32(Madd16(p13[half], Pair<V>(kOdd[k][0], kOdd[k][1])),
                        Madd16(p57[half], Pair<V>(kOdd[k][2], kOdd[k][3])));
      sum[half] = Sra32<kShift>(Add32(e[half][k], o));
      difference[half] = Sra32<kShift>(Sub32(e[half][k], o));
    }
    y[k] = Packs32(sum[0], sum[1]);
    y[7 - k] = Packs32(difference[0], difference[1]);
  }
}

// The coefficient rows of one block (V128) or of two (V256), leaving the
// blocks zero.
KZ_INLINE void LoadCoefficients(int16_t* left, int16_t*, V128* x) {
  for (int r = 0; r < 8; ++r) {
    x[r] = _mm_loadu_si128(reinterpret_cast<const V128*>(left + 8 * r));
    _mm_storeu_si128(reinterpret_cast<V128*>(left + 8 * r), _mm_setzero_si128());
  }
}
#ifdef __AVX2__
KZ_INLINE void LoadCoefficients(int16_t* left, int16_t* right, V256* x) {
  for (int r = 0; r < 8; ++r) {
    x[r] = _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const V128*>(right + 8 * r)),
                            _mm_loadu_si128(reinterpret_cast<const V128*>(left + 8 * r)));
    _mm_storeu_si128(reinterpret_cast<V128*>(left + 8 * r), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<V128*>(right + 8 * r), _mm_setzero_si128());
  }
}
#endif

// Rows of the result (row m in v[m]).
template <class V>
KZ_INLINE void IdctRows(int16_t* left, int16_t* right, V* v) {
  V x[8];
  LoadCoefficients(left, right, x);
  Transpose8(x);  // x[j]: input j of every row
  V s[8];
  Pass<9>(x, 256, s);  // s[k]: scratch row k (row pass output k of every row)
  Transpose8(s);       // s[j]: input j of every scratch row
  Pass<16>(s, 32768, v);
}

}  // namespace kz::dec::simd

#endif
