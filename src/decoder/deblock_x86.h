// The post-filter's vector kernels (SSE2; the AVX2 tier builds them again
// VEX-encoded). Both passes read the samples as bytes, 16 lines across an
// edge per step: vertical edges as byte columns of 16 rows, horizontal
// edges as 16 columns of each row. The modes are decided on the bytes
// (flatness count with byte lanes, summed per strip of 4 rows by shifts or
// per group of 8 columns by psadbw; the bounds by saturating differences),
// and only the modes some line of a half of 8 rows (vertical, chosen by
// masks) or a group of 8 columns (horizontal) takes are computed, with
// 16-bit lanes. Every sum fits in 16 bits.
#pragma once
#if defined(__i386__) || defined(__x86_64__)
#include <cstddef>

#include "decoder/simd_x86.h"

namespace kz::dec::simd {

template <class V> KZ_INLINE V Abs16(V v) { return Max16(v, Sub16(Zero<V>(), v)); }
template <class V> KZ_INLINE V Select(V mask, V a, V b) { return Or(And(mask, a), AndNot(mask, b)); }
// 2a - 5b + 5c - 2d
template <class V>
KZ_INLINE V Lin(V a, V b, V c, V d) {
  const V cb = Sub16(c, b);
  return Add16(Sll16<1>(Sub16(a, d)), Add16(Sll16<2>(cb), cb));
}

// The default mode on every lane: the moved x4 and x5 in *x4out, *x5out;
// returns the lanes where the mode moves them.
template <class V>
KZ_INLINE V DefaultModeLanes(const V* x, int q, V* x4out, V* x5out) {
  const V zero = Zero<V>();
  const V diff = Sub16(x[4], x[5]);
  const V half = Sra16<1>(Add16(diff, Srl16<15>(diff)));  // toward zero
  const V a0 = Lin(x[3], x[4], x[5], x[6]);
  const V absA0 = Abs16(a0);
  const V dd = Sub16(absA0, Min16(Abs16(Lin(x[1], x[2], x[3], x[4])), Abs16(Lin(x[5], x[6], x[7], x[8]))));
  V go = AndNot(Eq16(half, zero), Gt16(Splat16<V>(8 * q), absA0));  // half != 0, |A0| < 8Q
  go = AndNot(Eq16(a0, zero), go);                                      // A0 != 0
  go = And(go, Gt16(zero, Xor(a0, half)));                              // opposite signs
  go = And(go, Gt16(dd, Splat16<V>(6)));                                // D > 6
  V d = Sra16<6>(Add16(Add16(Sll16<2>(dd), dd), Splat16<V>(32)));
  d = And(Min16(d, Abs16(half)), go);
  // x4 moves toward x5 by d, x5 toward x4: +d where half > 0, else -d.
  const V notPositive = Xor(Gt16(half, zero), Splat16<V>(-1));
  const V signedD = Sub16(Xor(d, notPositive), notPositive);
  *x4out = Sub16(x[4], signedD);
  *x5out = Add16(x[5], signedD);
  return go;
}

// Low-pass of the flat-area mode on every lane: f[1..8] from x[1..8] and
// the padded ends p0, p9 (weights 1 1 2 2 4 2 2 1 1, rounded, over 16).
// The weights are a 9-sample box, a 5-sample box and twice the centre, both
// boxes slid along the line.
template <class V>
KZ_INLINE void FlatLanes(const V* x, V p0, V p9, V* f) {
  V s[17];  // s[m + 4] = s(m), m = -4..12
  for (int m = 0; m <= 4; ++m) s[m] = p0;
  for (int m = 1; m <= 8; ++m) s[m + 4] = x[m];
  for (int m = 13; m < 17; ++m) s[m] = p9;
  // n = 1: box9 = s(-3..5) + 8 (the rounding), box5 = s(-1..3).
  V box5 = Add16(Add16(Sll16<1>(p0), x[1]), Add16(x[2], x[3]));
  V box9 = Add16(Add16(Sll16<1>(p0), Splat16<V>(8)), Add16(box5, Add16(x[4], x[5])));
  for (int n = 1; n <= 8; ++n) {
    if (n > 1) {
      box9 = Add16(box9, Sub16(s[n + 8], s[n - 1]));  // + s(n + 4) - s(n - 5)
      box5 = Add16(box5, Sub16(s[n + 6], s[n + 1]));  // + s(n + 2) - s(n - 3)
    }
    f[n] = Sra16<4>(Add16(Add16(box9, box5), Sll16<1>(x[n])));
  }
}

// Byte lanes: |a - b|, and the lanes where v <= limit as movemask bits.
KZ_INLINE V128 AbsDiff8(V128 a, V128 b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }
KZ_INLINE V128 AtMost8(V128 v, V128 limit) { return _mm_cmpeq_epi8(_mm_subs_epu8(v, limit), _mm_setzero_si128()); }
KZ_INLINE V128 Select8(V128 mask, V128 a, V128 b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
// Group g (0: bytes 0..7, 1: bytes 8..15) widened to 16-bit lanes.
template <int g>
KZ_INLINE V128 Widen(V128 v) {
  return g ? _mm_unpackhi_epi8(v, _mm_setzero_si128()) : _mm_unpacklo_epi8(v, _mm_setzero_si128());
}
// The word and doubleword stages both byte transposes share: b[h],
// b[2 + h], b[4 + h], b[6 + h] (words of pairs) into four vectors of two
// 8-byte lines each.
KZ_INLINE void InterleaveQuads(const V128* b, int h, V128* d) {
  const V128 c0 = _mm_unpacklo_epi16(b[h], b[2 + h]), c1 = _mm_unpackhi_epi16(b[h], b[2 + h]);
  const V128 c2 = _mm_unpacklo_epi16(b[4 + h], b[6 + h]), c3 = _mm_unpackhi_epi16(b[4 + h], b[6 + h]);
  d[0] = _mm_unpacklo_epi32(c0, c2);
  d[1] = _mm_unpackhi_epi32(c0, c2);
  d[2] = _mm_unpacklo_epi32(c1, c3);
  d[3] = _mm_unpackhi_epi32(c1, c3);
}

// Columns of 16 rows (kRows = 16) or of 8 (bytes 8..15 zero) of the 8
// samples at p, as bytes: g[j] holds column j, row r in byte r.
template <int kRows>
KZ_INLINE void LoadByteColumns(const uint8_t* p, ptrdiff_t stride, V128* g) {
  V128 a[8], b[8], d[8];
  for (int r = 0; r < 8; ++r) {  // row r in bytes 0..7, row r + 8 in bytes 8..15
    a[r] = _mm_loadl_epi64(reinterpret_cast<const V128*>(p + r * stride));
    if (kRows == 16)
      a[r] = _mm_castpd_si128(
          _mm_loadh_pd(_mm_castsi128_pd(a[r]), reinterpret_cast<const double*>(p + (r + 8) * stride)));
  }
  for (int k = 0; k < 4; ++k) {  // words: rows 2k, 2k + 1 (b[2k]) and 2k + 8, 2k + 9 (b[2k + 1]) per column
    b[2 * k] = _mm_unpacklo_epi8(a[2 * k], a[2 * k + 1]);
    b[2 * k + 1] = _mm_unpackhi_epi8(a[2 * k], a[2 * k + 1]);
  }
  for (int h = 0; h < 2; ++h) InterleaveQuads(b, h, d + 4 * h);  // rows 8h .. 8h + 7: columns 0 | 1, .., 6 | 7
  for (int k = 0; k < 4; ++k) {
    g[2 * k] = _mm_unpacklo_epi64(d[k], d[4 + k]);
    g[2 * k + 1] = _mm_unpackhi_epi64(d[k], d[4 + k]);
  }
}

// The inverse: columns g[0..7] back into rows at p.
template <int kRows>
KZ_INLINE void StoreByteColumns(uint8_t* p, ptrdiff_t stride, const V128* g) {
  V128 b[8], d[8];
  for (int k = 0; k < 4; ++k) {  // words: columns 2k, 2k + 1 of rows 0..7 (b[2k]) and 8..15 (b[2k + 1])
    b[2 * k] = _mm_unpacklo_epi8(g[2 * k], g[2 * k + 1]);
    b[2 * k + 1] = _mm_unpackhi_epi8(g[2 * k], g[2 * k + 1]);
  }
  for (int h = 0; h < kRows / 8; ++h) {
    InterleaveQuads(b, h, d + 4 * h);  // rows 8h + 0 | 1, .., 6 | 7
    for (int k = 0; k < 4; ++k) StoreLines(p + (8 * h + 2 * k) * stride, stride, d[4 * h + k]);
  }
}

// What the bytes of one horizontal edge decide for its groups of 8
// columns: the flatness count with 8-bit lanes, summed per group by psadbw,
// and movemask bits of the columns within the flat-area bound, of those
// the default mode cannot move (half = 0) and of those all of whose
// samples are equal.
struct ColumnDecision {
  V128 counts;  // group 0's count in word 0, group 1's in word 4
  int inBound, still, constant;
};
// Lanes whose x0..x9 are all equal (the flat mode leaves them as they
// are), given the OR of |x(i) - x(i + 1)| for i = 1..7.
KZ_INLINE int ConstantLanes(const V128* x, V128 steps) {
  steps = _mm_or_si128(steps, _mm_or_si128(_mm_xor_si128(x[0], x[1]), _mm_xor_si128(x[8], x[9])));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(steps, _mm_setzero_si128()));
}
KZ_INLINE ColumnDecision DecideColumns(const V128* r, V128 twoQ) {
  const V128 one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
  V128 near = zero, steps = zero;
  for (int i = 1; i < 8; ++i) {
    const V128 step = AbsDiff8(r[i], r[i + 1]);
    near = _mm_sub_epi8(near, AtMost8(step, one));
    steps = _mm_or_si128(steps, step);
  }
  return {_mm_sad_epu8(near, zero), _mm_movemask_epi8(AtMost8(AbsDiff8(r[1], r[8]), twoQ)),
          _mm_movemask_epi8(AtMost8(AbsDiff8(r[4], r[5]), one)), ConstantLanes(r, steps)};
}

// Group g of a horizontal edge (p at its row; r: rows x0..x9 as bytes) in
// the mode the decision gives it. A flat group is filtered on all of its
// columns or none; a group in the default mode changes rows x4 and x5 only.
template <int g>
KZ_INLINE void FilterColumnGroup(uint8_t* p, ptrdiff_t stride, const V128* r, const ColumnDecision& d, int q) {
  const int count = g ? _mm_extract_epi16(d.counts, 4) : _mm_cvtsi128_si32(d.counts);
  constexpr int kBits = 0xFF << (8 * g);
  uint8_t* col = p + 8 * g;
  V128 x[10];
  if (count > 32) {
    if ((d.inBound & kBits) != kBits || (d.constant & kBits) == kBits) return;
    const V128 vq = _mm_set1_epi8(static_cast<char>(q));
    const V128 p0 = Select8(AtMost8(AbsDiff8(r[0], r[1]), vq), r[0], r[1]);
    const V128 p9 = Select8(AtMost8(AbsDiff8(r[9], r[8]), vq), r[9], r[8]);
    for (int n = 1; n <= 8; ++n) x[n] = Widen<g>(r[n]);
    V128 f[9];
    FlatLanes(x, Widen<g>(p0), Widen<g>(p9), f);
    for (int n = 1; n <= 8; n += 2) StoreRowPair(col + (n - 5) * stride, stride, f[n], f[n + 1]);
    return;
  }
  if ((d.still & kBits) == kBits) return;
  for (int n = 1; n <= 8; ++n) x[n] = Widen<g>(r[n]);
  V128 x4, x5;  // unmoved where the mode stops
  DefaultModeLanes(x, q, &x4, &x5);
  StoreRowPair(col - stride, stride, x4, x5);
}

// One horizontal edge (p at its row) over 16 columns, or 8 with kCols = 8.
template <int kCols>
KZ_INLINE void HorizontalEdge(uint8_t* p, ptrdiff_t stride, int q) {
  V128 r[10];
  for (int i = 0; i < 10; ++i) {
    const V128* row = reinterpret_cast<const V128*>(p + (i - 5) * stride);
    r[i] = kCols == 16 ? _mm_loadu_si128(row) : _mm_loadl_epi64(row);
  }
  const ColumnDecision d = DecideColumns(r, _mm_set1_epi8(static_cast<char>(2 * q)));
  FilterColumnGroup<0>(p, stride, r, d, q);
  if (kCols == 16) FilterColumnGroup<1>(p, stride, r, d, q);
}

// What the bytes of one vertical edge decide for its strips of 4 rows
// (bytes 4k .. 4k + 3): the rows of flat strips (at least 16 of 28 pairs
// near), of those of them within the bound on their first row
// (|x1 - x8| < 2Q), and the rows outside flat strips that the default mode
// can move (half != 0); as byte masks and as movemask bits.
struct StripDecision {
  V128 flat, filtered;
  int flatRows, filteredRows, movingRows;  // filteredRows without the rows the flat mode leaves alone
};
KZ_INLINE StripDecision DecideStrips(const V128* x, int q) {
  const V128 one = _mm_set1_epi8(1), zero = _mm_setzero_si128(), low = _mm_set1_epi32(0xFF);
  V128 near = zero, steps = zero;
  for (int i = 1; i < 8; ++i) {
    const V128 step = AbsDiff8(x[i], x[i + 1]);
    near = _mm_sub_epi8(near, AtMost8(step, one));
    steps = _mm_or_si128(steps, step);
  }
  V128 sums = _mm_add_epi8(near, _mm_srli_epi16(near, 8));  // a row pair's count in its even byte
  sums = _mm_add_epi8(sums, _mm_srli_epi32(sums, 16));      // the strip's count in its first byte
  const V128 flat = _mm_cmpgt_epi32(_mm_and_si128(sums, low), _mm_set1_epi32(15));
  const V128 below = _mm_subs_epu8(_mm_set1_epi8(static_cast<char>(2 * q)), AbsDiff8(x[1], x[8]));  // > 0 below 2Q
  const V128 filtered = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_and_si128(below, low), zero), flat);
  const V128 moving = _mm_andnot_si128(_mm_or_si128(flat, AtMost8(AbsDiff8(x[4], x[5]), one)), _mm_set1_epi8(-1));
  // Rows of filtered strips whose samples are all equal stay as they are.
  return {flat, filtered, _mm_movemask_epi8(flat), _mm_movemask_epi8(filtered) & ~ConstantLanes(x, steps),
          _mm_movemask_epi8(moving)};
}

// Byte mask m widened for half h (rows 8h .. 8h + 7).
template <int h>
KZ_INLINE V128 WidenMask(V128 m) {
  return h ? _mm_unpackhi_epi8(m, m) : _mm_unpacklo_epi8(m, m);
}

// Rows 8h .. 8h + 7 of a vertical edge in the modes decided, as 16-bit
// lanes y[1..8]; false when none of them changes. Only a mode some row
// takes is computed.
template <int h>
KZ_INLINE bool FilterStripHalf(const V128* x, V128 p0, V128 p9, const StripDecision& d, int q, V128* y) {
  constexpr int kBits = 0xFF << (8 * h);
  const int filtered = d.filteredRows & kBits, moving = d.movingRows & kBits;
  if (!(filtered | moving)) return false;
  V128 w[9];
  for (int n = 1; n <= 8; ++n) y[n] = w[n] = Widen<h>(x[n]);
  if (filtered) {
    V128 f[9];
    FlatLanes(w, Widen<h>(p0), Widen<h>(p9), f);
    if (filtered == kBits) {
      for (int n = 1; n <= 8; ++n) y[n] = f[n];
    } else {
      const V128 m = WidenMask<h>(d.filtered);
      for (int n = 1; n <= 8; ++n) y[n] = Select(m, f[n], w[n]);
    }
  }
  if (moving) {
    V128 d4, d5;  // unmoved where the mode stops
    DefaultModeLanes(w, q, &d4, &d5);
    if (d.flatRows & kBits) {  // rows of flat strips keep what the flat mode gave them
      const V128 m = WidenMask<h>(d.flat);
      d4 = Select(m, y[4], d4);
      d5 = Select(m, y[5], d5);
    }
    y[4] = d4;
    y[5] = d5;
  }
  return true;
}

// 16-bit lanes y narrowed into half h of bytes v, the other half kept.
template <int h>
KZ_INLINE V128 NarrowInto(V128 v, V128 y) {
  const __m128d packed = _mm_castsi128_pd(_mm_packus_epi16(y, y)), kept = _mm_castsi128_pd(v);
  return _mm_castpd_si128(h ? _mm_move_sd(packed, kept) : _mm_move_sd(kept, packed));
}

// One vertical edge over 16 rows (or 8) of byte columns x[0..9]; x[1..8]
// are updated. Returns whether any of them changed.
template <int kRows>
KZ_INLINE bool FilterStrips(V128* x, int q) {
  StripDecision d = DecideStrips(x, q);
  if (kRows == 8) {
    d.flatRows &= 0xFF;
    d.filteredRows &= 0xFF;
    d.movingRows &= 0xFF;
  }
  if (!(d.filteredRows | d.movingRows)) return false;
  // p0 is x0 where |x0 - x1| < Q, else x1; p9 likewise.
  const V128 vq = _mm_set1_epi8(static_cast<char>(q)), zero = _mm_setzero_si128();
  const V128 p0 = Select8(_mm_cmpeq_epi8(_mm_subs_epu8(vq, AbsDiff8(x[0], x[1])), zero), x[1], x[0]);
  const V128 p9 = Select8(_mm_cmpeq_epi8(_mm_subs_epu8(vq, AbsDiff8(x[9], x[8])), zero), x[8], x[9]);
  V128 lo[9], hi[9];
  const bool changedLo = FilterStripHalf<0>(x, p0, p9, d, q, lo);
  const bool changedHi = kRows == 16 && FilterStripHalf<1>(x, p0, p9, d, q, hi);
  if (changedLo && changedHi) {
    for (int n = 1; n <= 8; ++n) x[n] = _mm_packus_epi16(lo[n], hi[n]);
  } else if (changedLo) {
    for (int n = 1; n <= 8; ++n) x[n] = NarrowInto<0>(x[n], lo[n]);
  } else if (changedHi) {
    for (int n = 1; n <= 8; ++n) x[n] = NarrowInto<1>(x[n], hi[n]);
  }
  return changedLo || changedHi;
}

// Vertical edges of one band of 16 (or 8) rows, left to right, through a
// buffer of the band's byte columns: groups of 8 columns come in from src,
// each edge is filtered from and back into the buffer (only where it
// changes something), and the columns no later edge changes go out to dst
// (the copy is this pass). Kept in memory rather than in registers, the
// columns cost i386, with its eight vector registers, no spills. The
// buffer holds kColumns columns at a time (planes up to 1024 wide in one
// filling); the last 8 move to its front when it is refilled.
constexpr int kColumns = 1024;
template <int kRows>
KZ_INLINE void VerticalBand(uint8_t* d, const uint8_t* s, ptrdiff_t stride, int width, int q, V128* cols) {
  int base = 0;  // the column in cols[0]
  int end = width < kColumns ? width : kColumns;  // one past the last column in the buffer
  for (int c = 0; c < end; c += 8) LoadByteColumns<kRows>(s + c, stride, cols + c);
  int e = 8;
  for (;;) {
    // Edge e reads columns e - 5 .. e + 4: the edges up to end - 8 are in the buffer.
    V128* x = cols + (e - 5 - base);
    for (; e + 8 <= end; e += 8, x += 8) {
      V128 y[10];
      for (int i = 0; i < 10; ++i) y[i] = x[i];
      if (FilterStrips<kRows>(y, q))
        for (int i = 1; i < 9; ++i) x[i] = y[i];
    }
    if (e >= width) break;
    const int keep = e - 8;  // columns before it are final
    for (int c = base; c < keep; c += 8) StoreByteColumns<kRows>(d + c, stride, cols + (c - base));
    for (int c = keep; c < end; ++c) cols[c - keep] = cols[c - base];
    base = keep;
    const int next = end;
    end = width < base + kColumns ? width : base + kColumns;
    for (int c = next; c < end; c += 8) LoadByteColumns<kRows>(s + c, stride, cols + (c - base));
  }
  for (int c = base; c < width; c += 8) StoreByteColumns<kRows>(d + c, stride, cols + (c - base));
}

// Every vertical edge of a plane, copying it from src to dst.
KZ_INLINE void VerticalEdges(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int width, int height, int q) {
  alignas(16) V128 cols[kColumns];
  int row = 0;
  for (; row + 16 <= height; row += 16)
    VerticalBand<16>(dst + row * stride, src + row * stride, stride, width, q, cols);
  if (row < height) VerticalBand<8>(dst + row * stride, src + row * stride, stride, width, q, cols);
}

// Every horizontal edge of a plane, 16 columns per step.
KZ_INLINE void HorizontalEdges(uint8_t* p, ptrdiff_t stride, int width, int height, int q) {
  for (int e = 8; e + 8 <= height; e += 8) {
    uint8_t* r = p + e * stride;
    int x = 0;
    for (; x + 16 <= width; x += 16) HorizontalEdge<16>(r + x, stride, q);
    if (x < width) HorizontalEdge<8>(r + x, stride, q);
  }
}

}  // namespace kz::dec::simd

#endif
