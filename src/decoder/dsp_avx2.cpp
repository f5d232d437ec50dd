// AVX2 tier: kernels that pay on 256-bit vectors, the post-filter's 128-bit
// kernels built again VEX-encoded (their three-operand forms save register
// moves), and on x86-64 the one-block transform with the column pass
// narrowed by a blend; every entry it leaves alone keeps the SSE2 kernel.
// This file alone is compiled for AVX2 and includes nothing but the kernel
// headers, so no AVX2 code can reach a shared inline function.
#include "decoder/cpu.h"
#include "decoder/dsp_x86.h"

#if defined(__i386__) || defined(__x86_64__)
#include "decoder/deblock_x86.h"
#include "decoder/idct_x86.h"
#include "decoder/picture_x86.h"

namespace kz::dec {
namespace {

// The SSE2 kernels' byte decisions, VEX-encoded.
void VerticalPass(uint8_t* dst, const uint8_t* src, ptrdiff_t stride, int width, int height, int q) {
  simd::VerticalEdges(dst, src, stride, width, height, q);
}

void HorizontalPass(uint8_t* p, ptrdiff_t stride, int width, int height, int q) {
  simd::HorizontalEdges(p, stride, width, height, q);
}

// Two blocks on the same rows, one per 128-bit half: a row of the result
// is 8 samples at dst and 8 at dst + rightOffset. Rows m and m + 1 are
// narrowed together and stored from each half, without a cross-lane
// permute.
inline void StoreRowPair(uint8_t* d, ptrdiff_t stride, ptrdiff_t rightOffset, __m256i rowM, __m256i rowNext) {
  const __m256i packed = _mm256_packus_epi16(rowM, rowNext);
  const __m128i left = _mm256_castsi256_si128(packed), right = _mm256_extracti128_si256(packed, 1);
  simd::StoreLines(d, stride, left);
  simd::StoreLines(d + rightOffset, stride, right);
}

#if !defined(__i386__)
// One block, the column pass narrowed by the blend (VEX-encoded).
// i386 keeps the SSE2 form: with eight registers it is as fast there.
void IdctPut(uint8_t* dst, ptrdiff_t stride, int16_t* block) {
  __m128i v[8];
  simd::IdctRows<simd::HighWords>(block, v);
  simd::PutBlock(dst, stride, v);
}

void IdctAdd(uint8_t* dst, ptrdiff_t stride, int16_t* block) {
  __m128i v[8];
  simd::IdctRows<simd::HighWords>(block, v);
  simd::AddBlock(dst, stride, v);
}
#endif

void IdctPut2(uint8_t* dst, ptrdiff_t stride, int16_t* left, int16_t* right, ptrdiff_t rightOffset) {
  __m256i v[8];
  simd::IdctRows(left, right, v);
  for (int m = 0; m < 8; m += 2) StoreRowPair(dst + m * stride, stride, rightOffset, v[m], v[m + 1]);
}

void IdctAdd2(uint8_t* dst, ptrdiff_t stride, int16_t* left, int16_t* right, ptrdiff_t rightOffset) {
  __m256i v[8];
  simd::IdctRows(left, right, v);
  for (int m = 0; m < 8; ++m) {
    const uint8_t* d = dst + m * stride;
    const __m128i pred = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + rightOffset)));
    v[m] = _mm256_adds_epi16(_mm256_cvtepu8_epi16(pred), v[m]);
  }
  for (int m = 0; m < 8; m += 2) StoreRowPair(dst + m * stride, stride, rightOffset, v[m], v[m + 1]);
}

// 32 pixels of two rows per step; the interleave works per 128-bit half,
// so each half gets its own chroma and the halves are put back in order.
void ConvertYuy2(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* o0, uint8_t* o1,
                 int width) {
  int i = 0;
  for (; i + 32 <= width; i += 32) {
    const __m128i cu = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i / 2));
    const __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i / 2));
    const __m256i uv = _mm256_set_m128i(_mm_unpackhi_epi8(cu, cv), _mm_unpacklo_epi8(cu, cv));
    const __m256i* rows[2] = {reinterpret_cast<const __m256i*>(y0 + i), reinterpret_cast<const __m256i*>(y1 + i)};
    uint8_t* outs[2] = {o0 + 2 * i, o1 + 2 * i};
    for (int r = 0; r < 2; ++r) {
      const __m256i y = _mm256_loadu_si256(rows[r]);
      // lo holds output bytes 0..15 and 32..47, hi 16..31 and 48..63:
      // stored by halves, as a cross-lane permute costs more than the
      // extra stores on processors that split 256-bit operations.
      const __m256i lo = _mm256_unpacklo_epi8(y, uv), hi = _mm256_unpackhi_epi8(y, uv);
      __m128i* o = reinterpret_cast<__m128i*>(outs[r]);
      _mm_storeu_si128(o, _mm256_castsi256_si128(lo));
      _mm_storeu_si128(o + 1, _mm256_castsi256_si128(hi));
      _mm_storeu_si128(o + 2, _mm256_extracti128_si256(lo, 1));
      _mm_storeu_si128(o + 3, _mm256_extracti128_si256(hi, 1));
    }
  }
  if (i < width) simd::Yuy2Pixels16(y0 + i, y1 + i, u + i / 2, v + i / 2, o0 + 2 * i, o1 + 2 * i);  // the last 16
}

// 32 pixels of two rows per step; the rest (16 for a width that is an odd
// multiple of 16) on 128-bit vectors.
void ConvertYuy2Expanded(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* o0,
                         uint8_t* o1, int width) {
  const int whole = width & ~31;
  simd::ExpandedYuy2<simd::V256>(y0, y1, u, v, o0, o1, whole);
  if (whole < width)
    simd::ExpandedYuy2<simd::V128>(y0 + whole, y1 + whole, u + whole / 2, v + whole / 2, o0 + 2 * whole,
                                   o1 + 2 * whole, width - whole);
}

// The picture conversions on 256-bit vectors.
template <int kKind>
void ExpandRow(uint8_t* row, int n) {
  simd::ExpandRow<simd::V256, kKind>(row, n);
}

template <int kKind>
void ExpandCopy(const uint8_t* src, uint8_t* dst, int n) {
  simd::ExpandCopy<simd::V256, kKind>(src, dst, n);
}

void Yuy2ToI420(const uint8_t* row0, const uint8_t* row1, uint8_t* y0, uint8_t* y1, uint8_t* cb, uint8_t* cr,
                int width) {
  simd::Yuy2ToI420<simd::V256>(row0, row1, y0, y1, cb, cr, width);
}

template <class Step>
void Yuy2Row(const uint8_t* in, uint8_t* out, int width) {
  simd::Yuy2Row<Step>(in, out, width);
}

}  // namespace

void InstallAvx2(DspTable* t, uint32_t flags) {
  if (!(flags & kCpuAvx2)) return;
  t->verticalPass = VerticalPass;
  t->horizontalPass = HorizontalPass;
  t->convertPair[1] = ConvertYuy2;
  t->convertYuy2Expanded = ConvertYuy2Expanded;
#if !defined(__i386__)
  t->idctPut = IdctPut;
  t->idctAdd = IdctAdd;
#endif
  t->idctPut2 = IdctPut2;
  t->idctAdd2 = IdctAdd2;
  t->expandRow[kExpandPackedBytes] = ExpandRow<kExpandPackedBytes>;
  t->expandRow[kExpandLumaBytes] = ExpandRow<kExpandLumaBytes>;
  t->expandRow[kExpandChromaBytes] = ExpandRow<kExpandChromaBytes>;
  t->expandCopy[kExpandPackedBytes] = ExpandCopy<kExpandPackedBytes>;
  t->expandCopy[kExpandLumaBytes] = ExpandCopy<kExpandLumaBytes>;
  t->expandCopy[kExpandChromaBytes] = ExpandCopy<kExpandChromaBytes>;
  t->yuy2ToI420 = Yuy2ToI420;
  t->yuy2Row[kToRgb24] = Yuy2Row<simd::Rgb24Step<32, false>>;
  t->yuy2Row[kToBgr24] = Yuy2Row<simd::Rgb24Step<32, true>>;
  t->yuy2Row[kToBgrx] = Yuy2Row<simd::BgrxStep<32>>;
  t->yuy2Row[kToGray] = Yuy2Row<simd::GrayStep<32>>;
}

}  // namespace kz::dec

#endif
