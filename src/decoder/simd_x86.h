// One spelling for the 16-bit lane operations of 128-bit (SSE2) and 256-bit
// (AVX2) vectors, so that a kernel written once as a template runs on 8 or
// 16 lanes. 256-bit operations act on each 128-bit half on its own, as
// their 128-bit twins do on the whole vector; the AVX2 overloads exist only
// in a file compiled for AVX2.
#pragma once
#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define KZ_SSE2 __attribute__((target("sse2")))
#define KZ_INLINE KZ_SSE2 inline __attribute__((always_inline))

namespace kz::dec::simd {

using V128 = __m128i;

KZ_INLINE V128 Add16(V128 a, V128 b) { return _mm_add_epi16(a, b); }
KZ_INLINE V128 Sub16(V128 a, V128 b) { return _mm_sub_epi16(a, b); }
KZ_INLINE V128 Max16(V128 a, V128 b) { return _mm_max_epi16(a, b); }
KZ_INLINE V128 Min16(V128 a, V128 b) { return _mm_min_epi16(a, b); }
KZ_INLINE V128 Gt16(V128 a, V128 b) { return _mm_cmpgt_epi16(a, b); }
KZ_INLINE V128 Eq16(V128 a, V128 b) { return _mm_cmpeq_epi16(a, b); }
KZ_INLINE V128 Add32(V128 a, V128 b) { return _mm_add_epi32(a, b); }
KZ_INLINE V128 Sub32(V128 a, V128 b) { return _mm_sub_epi32(a, b); }
template <int n> KZ_INLINE V128 Sra32(V128 a) { return _mm_srai_epi32(a, n); }
KZ_INLINE V128 Packs32(V128 a, V128 b) { return _mm_packs_epi32(a, b); }
KZ_INLINE V128 Madd16(V128 a, V128 b) { return _mm_madd_epi16(a, b); }
KZ_INLINE V128 And(V128 a, V128 b) { return _mm_and_si128(a, b); }
KZ_INLINE V128 AndNot(V128 a, V128 b) { return _mm_andnot_si128(a, b); }
KZ_INLINE V128 Or(V128 a, V128 b) { return _mm_or_si128(a, b); }
KZ_INLINE V128 Xor(V128 a, V128 b) { return _mm_xor_si128(a, b); }
template <int n> KZ_INLINE V128 Sra16(V128 a) { return _mm_srai_epi16(a, n); }
template <int n> KZ_INLINE V128 Sll16(V128 a) { return _mm_slli_epi16(a, n); }
template <int n> KZ_INLINE V128 Srl16(V128 a) { return _mm_srli_epi16(a, n); }
KZ_INLINE V128 Lo32(V128 a, V128 b) { return _mm_unpacklo_epi32(a, b); }
KZ_INLINE V128 Hi32(V128 a, V128 b) { return _mm_unpackhi_epi32(a, b); }
KZ_INLINE V128 Lo64(V128 a, V128 b) { return _mm_unpacklo_epi64(a, b); }
KZ_INLINE V128 Hi64(V128 a, V128 b) { return _mm_unpackhi_epi64(a, b); }
template <class V> KZ_INLINE V Splat16(int v);
template <> KZ_INLINE V128 Splat16<V128>(int v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }
template <class V> KZ_INLINE V Splat32(int v);
template <> KZ_INLINE V128 Splat32<V128>(int v) { return _mm_set1_epi32(v); }
template <class V> KZ_INLINE V Zero();
template <> KZ_INLINE V128 Zero<V128>() { return _mm_setzero_si128(); }

// The low 64 bits of v to p. On i386, GCC compiles _mm_storel_epi64 in
// code built for AVX2 as two 32-bit stores (vmovd, vpextrd); movlpd is one.
KZ_INLINE void StoreLow64(void* p, V128 v) {
#if defined(__i386__)
  _mm_storel_pd(static_cast<double*>(p), _mm_castsi128_pd(v));
#else
  _mm_storel_epi64(static_cast<V128*>(p), v);
#endif
}

// The two 8-byte halves of v as lines at p and p + stride.
KZ_INLINE void StoreLines(uint8_t* p, ptrdiff_t stride, V128 v) {
  StoreLow64(p, v);
  _mm_storeh_pd(reinterpret_cast<double*>(p + stride), _mm_castsi128_pd(v));
}
// Two rows of 8 samples from 16-bit lanes: a at p, b at p + stride.
KZ_INLINE void StoreRowPair(uint8_t* p, ptrdiff_t stride, V128 a, V128 b) {
  StoreLines(p, stride, _mm_packus_epi16(a, b));
}

// YUY2 of 16 pixels of two rows sharing one chroma row.
KZ_INLINE void Yuy2Pixels16(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v, uint8_t* o0,
                            uint8_t* o1) {
  const V128 uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const V128*>(u)),
                                    _mm_loadl_epi64(reinterpret_cast<const V128*>(v)));
  const V128 a = _mm_loadu_si128(reinterpret_cast<const V128*>(y0));
  const V128 b = _mm_loadu_si128(reinterpret_cast<const V128*>(y1));
  _mm_storeu_si128(reinterpret_cast<V128*>(o0), _mm_unpacklo_epi8(a, uv));
  _mm_storeu_si128(reinterpret_cast<V128*>(o0 + 16), _mm_unpackhi_epi8(a, uv));
  _mm_storeu_si128(reinterpret_cast<V128*>(o1), _mm_unpacklo_epi8(b, uv));
  _mm_storeu_si128(reinterpret_cast<V128*>(o1 + 16), _mm_unpackhi_epi8(b, uv));
}

#ifdef __AVX2__
using V256 = __m256i;

KZ_INLINE V256 Add16(V256 a, V256 b) { return _mm256_add_epi16(a, b); }
KZ_INLINE V256 Sub16(V256 a, V256 b) { return _mm256_sub_epi16(a, b); }
KZ_INLINE V256 Max16(V256 a, V256 b) { return _mm256_max_epi16(a, b); }
KZ_INLINE V256 Min16(V256 a, V256 b) { return _mm256_min_epi16(a, b); }
KZ_INLINE V256 Gt16(V256 a, V256 b) { return _mm256_cmpgt_epi16(a, b); }
KZ_INLINE V256 Eq16(V256 a, V256 b) { return _mm256_cmpeq_epi16(a, b); }
KZ_INLINE V256 Add32(V256 a, V256 b) { return _mm256_add_epi32(a, b); }
KZ_INLINE V256 Sub32(V256 a, V256 b) { return _mm256_sub_epi32(a, b); }
template <int n> KZ_INLINE V256 Sra32(V256 a) { return _mm256_srai_epi32(a, n); }
KZ_INLINE V256 Packs32(V256 a, V256 b) { return _mm256_packs_epi32(a, b); }
KZ_INLINE V256 Madd16(V256 a, V256 b) { return _mm256_madd_epi16(a, b); }
KZ_INLINE V256 And(V256 a, V256 b) { return _mm256_and_si256(a, b); }
KZ_INLINE V256 AndNot(V256 a, V256 b) { return _mm256_andnot_si256(a, b); }
KZ_INLINE V256 Or(V256 a, V256 b) { return _mm256_or_si256(a, b); }
KZ_INLINE V256 Xor(V256 a, V256 b) { return _mm256_xor_si256(a, b); }
template <int n> KZ_INLINE V256 Sra16(V256 a) { return _mm256_srai_epi16(a, n); }
template <int n> KZ_INLINE V256 Sll16(V256 a) { return _mm256_slli_epi16(a, n); }
template <int n> KZ_INLINE V256 Srl16(V256 a) { return _mm256_srli_epi16(a, n); }
KZ_INLINE V256 Lo32(V256 a, V256 b) { return _mm256_unpacklo_epi32(a, b); }
KZ_INLINE V256 Hi32(V256 a, V256 b) { return _mm256_unpackhi_epi32(a, b); }
KZ_INLINE V256 Lo64(V256 a, V256 b) { return _mm256_unpacklo_epi64(a, b); }
KZ_INLINE V256 Hi64(V256 a, V256 b) { return _mm256_unpackhi_epi64(a, b); }
template <> KZ_INLINE V256 Splat16<V256>(int v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
template <> KZ_INLINE V256 Splat32<V256>(int v) { return _mm256_set1_epi32(v); }
template <> KZ_INLINE V256 Zero<V256>() { return _mm256_setzero_si256(); }
#endif

}  // namespace kz::dec::simd

#endif
