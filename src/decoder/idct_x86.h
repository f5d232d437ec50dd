// The inverse transform's vector core, written once for one block per
// 128-bit vector and two side-by-side blocks per 256-bit vector (AVX2: the
// left block in the low half, the right one in the high half). It keeps the
// portable transform's 32-bit sums (two coefficient pairs per multiply-add)
// and the 16-bit saturation between the passes (packssdw). The blocks hold
// their coefficients in the order the row pass multiplies them
// (CoefficientIndex), so its pairs are plain loads; its outputs come out
// with the rows in the column pass's pair order, so that pass forms its
// pairs with 4 x 4 transposes of 32-bit lanes alone. Nothing needs more
// than SSE2 but the AVX2 tier's narrowing of the column pass by a blend of
// high words.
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
// (x0, x4), (x2, x6), (x1, x3), (x5, x7), as 32-bit lanes, four lines in
// each half.
constexpr int16_t kOdd[4][4] = {
    {2841, 2408, 1609, 565}, {2408, -565, -2841, -1609}, {1609, -2841, 565, 2408}, {565, -1609, 2408, -2841}};

// The outputs of a pass from the 32-bit sums of both halves: shifted and
// saturated to 16 bits (packssdw). HighWords instead takes each sum's high
// 16 bits for a shift of 16 (which the saturation then never changes),
// with half 0 holding the even lines and half 1 the odd ones, so that one
// blend puts the lines in order.
template <int kShift>
struct PackShifted {
  static constexpr bool kEvenLinesFirst = false;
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
// every line, as Out narrows them. The even sums of both halves are formed
// first, then each pair of outputs k, 7 - k from its odd sum, so that few
// vectors live at once (with the row pass's pairs loaded as they are
// needed, this is the faster form on i386's eight registers too).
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

// The row pass's pairs straight from the stored block(s): pair kind i of
// half h is the 16 bytes at (4h + i) * 8.
struct StoredPairs {
  const int16_t* block;
  KZ_INLINE V128 operator()(int half, int i) const {
    return _mm_loadu_si128(reinterpret_cast<const V128*>(block + (4 * half + i) * 8));
  }
};
// Written out: as a loop the compiler makes it a string store, which
// takes longer to start than the eight stores take.
KZ_INLINE void Clear(int16_t* block) {
  V128* b = reinterpret_cast<V128*>(block);
  const V128 zero = _mm_setzero_si128();
  _mm_storeu_si128(b, zero);
  _mm_storeu_si128(b + 1, zero);
  _mm_storeu_si128(b + 2, zero);
  _mm_storeu_si128(b + 3, zero);
  _mm_storeu_si128(b + 4, zero);
  _mm_storeu_si128(b + 5, zero);
  _mm_storeu_si128(b + 6, zero);
  _mm_storeu_si128(b + 7, zero);
}

// The column pass's pairs from the row pass's outputs: each line (a column
// of the row pass's results) holds its inputs in pair order already, four
// lines to a half.
template <class V>
struct PairsOfLines {
  V pairs[2][4];
  KZ_INLINE explicit PairsOfLines(const V* line) {
    for (int half = 0; half < 2; ++half) {
      const V* d = line + 4 * half;
      const V t0 = Lo32(d[0], d[1]), t1 = Hi32(d[0], d[1]), t2 = Lo32(d[2], d[3]), t3 = Hi32(d[2], d[3]);
      pairs[half][0] = Lo64(t0, t2);
      pairs[half][1] = Hi64(t0, t2);
      pairs[half][2] = Lo64(t1, t3);
      pairs[half][3] = Hi64(t1, t3);
    }
  }
  KZ_INLINE V operator()(int half, int i) const { return pairs[half][i]; }
};

// Both passes from the row pass's pairs: v[m] is row m of the result. The
// row pass's output k (one per row) is column k of the intermediate, a line
// of the column pass; Out narrows the column pass, taking the even lines
// in its first half where it wants them so.
template <class Out, class V, class RowPairs>
KZ_INLINE void IdctFromPairs(const RowPairs& rowPairs, V* v) {
  V s[8];
  Pass<PackShifted<9>>(rowPairs, 256, s);
  V columns[8];
  for (int k = 0; k < 8; ++k) columns[k] = Out::kEvenLinesFirst ? s[(2 * k) % 8 + k / 4] : s[k];
  Pass<Out>(PairsOfLines<V>(columns), 32768, v);
}

// Rows of one block's result, leaving the block zero.
template <class Out>
KZ_INLINE void IdctRows(int16_t* block, V128* v) {
  IdctFromPairs<Out>(StoredPairs{block}, v);
  Clear(block);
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
// Each sum's high 16 bits, for the column pass's shift of 16 (where the
// saturation never acts): half 0 holds the even lines and half 1 the odd
// ones, so one blend puts the results in order.
struct HighWords {
  static constexpr bool kEvenLinesFirst = true;
  static KZ_INLINE V128 Narrow(V128 even, V128 odd) { return _mm_blend_epi16(_mm_srli_epi32(even, 16), odd, 0xAA); }
  static KZ_INLINE V256 Narrow(V256 even, V256 odd) {
    return _mm256_blend_epi16(_mm256_srli_epi32(even, 16), odd, 0xAA);
  }
};

// The row pass's pairs of two stored blocks, one per 128-bit half.
struct StoredPairsOfTwo {
  const int16_t* left;
  const int16_t* right;
  KZ_INLINE V256 operator()(int half, int i) const {
    const int at = (4 * half + i) * 8;
    return _mm256_set_m128i(_mm_loadu_si128(reinterpret_cast<const V128*>(right + at)),
                            _mm_loadu_si128(reinterpret_cast<const V128*>(left + at)));
  }
};

// Rows of two blocks' results (left in the low halves), leaving both zero.
KZ_INLINE void IdctRows(int16_t* left, int16_t* right, V256* v) {
  IdctFromPairs<HighWords>(StoredPairsOfTwo{left, right}, v);
  Clear(left);
  Clear(right);
}
#endif

}  // namespace kz::dec::simd

#endif
