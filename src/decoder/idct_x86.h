// The inverse transform's vector core, written once for one block per
// 128-bit vector (SSE2) and two side-by-side blocks per 256-bit vector
// (AVX2: the left block in the low half, the right one in the high half).
// It keeps the portable transform's 32-bit sums (two coefficient pairs per
// multiply-add) and the 16-bit saturation between the passes (packssdw).
// The SSE2 form transposes before each pass; the AVX2 form forms each
// pass's input pairs from the lines with a byte shuffle and 4 x 4 transposes
// of 32-bit lanes, which needs no transpose of the block at all, and
// narrows its column pass by a blend of high words.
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

// The products of a pass take its inputs x0..x7 of each line in pairs:
// (x0, x4), (x2, x6), (x1, x3), (x5, x7), as 32-bit lanes, lines 0..3 in
// half 0 and lines 4..7 in half 1. Pairs from eight vectors x[j] holding
// input j of every line (one line per lane).
struct PairsOfInputs {
  const V128* x;
  KZ_INLINE V128 operator()(int half, int i) const {
    constexpr int kFirst[4] = {0, 2, 1, 5}, kSecond[4] = {4, 6, 3, 7};
    return half ? Hi16(x[kFirst[i]], x[kSecond[i]]) : Lo16(x[kFirst[i]], x[kSecond[i]]);
  }
};

constexpr int16_t kOdd[4][4] = {
    {2841, 2408, 1609, 565}, {2408, -565, -2841, -1609}, {1609, -2841, 565, 2408}, {565, -1609, 2408, -2841}};

// The outputs of a pass from the 32-bit sums of both halves: shifted and
// saturated to 16 bits (packssdw). HighWords instead takes each sum's high
// 16 bits for a shift of 16 (which the saturation then never changes),
// with half 0 holding the even lines and half 1 the odd ones, so that one
// blend puts the lines in order.
template <int kShift>
struct PackShifted {
  template <class V>
  static KZ_INLINE V Narrow(V half0, V half1) {
    return Packs32(Sra32<kShift>(half0), Sra32<kShift>(half1));
  }
};

// The even sums e0..e3 of a pass (rounding included) from the pairs
// (x0, x4) and (x2, x6), and odd sum k from (x1, x3) and (x5, x7); outputs
// k and 7 - k are e[k] + odd k and e[k] - odd k.
template <class V>
KZ_INLINE void EvenSums(V p04, V p26, V r, V* e) {
  const V a0 = Add32(Madd16(p04, Pair<V>(2048, 2048)), r);
  const V a1 = Add32(Madd16(p04, Pair<V>(2048, -2048)), r);
  const V b0 = Madd16(p26, Pair<V>(2676, 1108));
  const V b1 = Madd16(p26, Pair<V>(1108, -2676));
  e[0] = Add32(a0, b0);
  e[1] = Add32(a1, b1);
  e[2] = Sub32(a1, b1);
  e[3] = Sub32(a0, b0);
}
template <class V>
KZ_INLINE V OddSum(V p13, V p57, int k) {
  return Add32(Madd16(p13, Pair<V>(kOdd[k][0], kOdd[k][1])), Madd16(p57, Pair<V>(kOdd[k][2], kOdd[k][3])));
}

// One pass over eight lines at once: the results y[k] are output k of
// every line, as Out narrows them.
#if defined(__i386__)
// Eight vector registers: each half is taken through to its 32-bit sums on
// its own (at most eight vectors live), the sums wait in memory, and the
// two halves are narrowed together at the end.
template <class Out, class V, class Pairs>
KZ_INLINE void Pass(const Pairs& pair, int32_t round, V* y) {
  V sums[2][8];
  for (int half = 0; half < 2; ++half) {
    V e[4];
    EvenSums(pair(half, 0), pair(half, 1), Splat32<V>(round), e);
    const V p13 = pair(half, 2), p57 = pair(half, 3);
    for (int k = 0; k < 4; ++k) {
      const V o = OddSum(p13, p57, k);
      sums[half][k] = Add32(e[k], o);
      sums[half][7 - k] = Sub32(e[k], o);
    }
  }
  for (int k = 0; k < 8; ++k) y[k] = Out::Narrow(sums[0][k], sums[1][k]);
}
#else
// The even sums of both halves are formed first, then each pair of outputs
// k, 7 - k from its odd sum, so that few vectors live at once.
template <class Out, class V, class Pairs>
KZ_INLINE void Pass(const Pairs& pair, int32_t round, V* y) {
  const V r = Splat32<V>(round);
  V p13[2], p57[2], e[2][4];
  for (int half = 0; half < 2; ++half) {
    const V p04 = pair(half, 0), p26 = pair(half, 1);
    p13[half] = pair(half, 2);
    p57[half] = pair(half, 3);
    EvenSums(p04, p26, r, e[half]);
  }
  for (int k = 0; k < 4; ++k) {
    V sum[2], difference[2];
    for (int half = 0; half < 2; ++half) {
      const V o = OddSum(p13[half], p57[half], k);
      sum[half] = Add32(e[half][k], o);
      difference[half] = Sub32(e[half][k], o);
    }
    y[k] = Out::Narrow(sum[0], sum[1]);
    y[7 - k] = Out::Narrow(difference[0], difference[1]);
  }
}
#endif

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
KZ_INLINE void IdctRows(int16_t* left, int16_t* right, V128* v) {
  V128 x[8];
  LoadCoefficients(left, right, x);
  Transpose8(x);  // x[j]: input j of every row
  V128 s[8];
  Pass<PackShifted<9>>(PairsOfInputs{x}, 256, s);  // s[k]: scratch row k (row pass output k of every row)
  Transpose8(s);                                    // s[j]: input j of every scratch row
  Pass<PackShifted<16>>(PairsOfInputs{s}, 32768, v);
}

// One block's result rows v written at dst, or added to what is there.
KZ_INLINE void PutBlock(uint8_t* dst, ptrdiff_t stride, const V128* v) {
  for (int m = 0; m < 8; m += 2) StoreRowPair(dst + m * stride, stride, v[m], v[m + 1]);
}
KZ_INLINE void AddBlock(uint8_t* dst, ptrdiff_t stride, V128* v) {
  const V128 zero = _mm_setzero_si128();
  for (int m = 0; m < 8; ++m) {
    const V128 pred = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const V128*>(dst + m * stride)), zero);
    v[m] = _mm_adds_epi16(pred, v[m]);
  }
  PutBlock(dst, stride, v);
}

#ifdef __AVX2__
// The pairs straight from eight lines (line[l]: inputs 0..7 of line l),
// without a transpose: each line's inputs are put in pair order by a byte
// shuffle, then four lines at a time are transposed as 32-bit lanes.
KZ_INLINE V128 ShuffleBytes(V128 a, V128 order) { return _mm_shuffle_epi8(a, order); }
KZ_INLINE V256 ShuffleBytes(V256 a, V256 order) { return _mm256_shuffle_epi8(a, order); }
template <class V> KZ_INLINE V PairOrder();
template <> KZ_INLINE V128 PairOrder<V128>() { return _mm_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15); }
template <> KZ_INLINE V256 PairOrder<V256>() { return _mm256_broadcastsi128_si256(PairOrder<V128>()); }

template <class V>
KZ_INLINE void PairsFromLines(const V* line, V (*pairs)[4]) {
  const V order = PairOrder<V>();
  for (int half = 0; half < 2; ++half) {
    V d[4];
    for (int i = 0; i < 4; ++i) d[i] = ShuffleBytes(line[4 * half + i], order);
    const V t0 = Lo32(d[0], d[1]), t1 = Hi32(d[0], d[1]), t2 = Lo32(d[2], d[3]), t3 = Hi32(d[2], d[3]);
    pairs[half][0] = Lo64(t0, t2);
    pairs[half][1] = Hi64(t0, t2);
    pairs[half][2] = Lo64(t1, t3);
    pairs[half][3] = Hi64(t1, t3);
  }
}

struct PairsOfLines {
  V256 pairs[2][4];
  KZ_INLINE explicit PairsOfLines(const V256* line) { PairsFromLines(line, pairs); }
  KZ_INLINE V256 operator()(int half, int i) const { return pairs[half][i]; }
};
struct PairsOfLines128 {
  V128 pairs[2][4];
  KZ_INLINE explicit PairsOfLines128(const V128* line) { PairsFromLines(line, pairs); }
  KZ_INLINE V128 operator()(int half, int i) const { return pairs[half][i]; }
};

struct HighWords {
  static KZ_INLINE V128 Narrow(V128 even, V128 odd) { return _mm_blend_epi16(_mm_srli_epi32(even, 16), odd, 0xAA); }
  static KZ_INLINE V256 Narrow(V256 even, V256 odd) {
    return _mm256_blend_epi16(_mm256_srli_epi32(even, 16), odd, 0xAA);
  }
};

// A block's rows are the lines of the row pass, and the row pass's outputs
// k (one per row) are the lines of the column pass, taken even ones first
// for HighWords. Two blocks in V256, one in V128 (with the byte shuffle of
// SSSE3, so in the AVX2 tier only).
template <class V, class Pairs>
KZ_INLINE void IdctByLines(const V* rows, V* v) {
  V s[8];
  Pass<PackShifted<9>>(Pairs(rows), 256, s);  // s[k]: output k of every row
  const V columns[8] = {s[0], s[2], s[4], s[6], s[1], s[3], s[5], s[7]};
  Pass<HighWords>(Pairs(columns), 32768, v);
}
KZ_INLINE void IdctRowsByLines(int16_t* left, int16_t* right, V256* v) {
  V256 rows[8];
  LoadCoefficients(left, right, rows);
  IdctByLines<V256, PairsOfLines>(rows, v);
}
KZ_INLINE void IdctRowsByLines(int16_t* block, V128* v) {
  V128 rows[8];
  LoadCoefficients(block, nullptr, rows);
  IdctByLines<V128, PairsOfLines128>(rows, v);
}
#endif

}  // namespace kz::dec::simd

#endif
