// 8x8 transforms. The forward transform only has to be good; the inverse
// one is the decoder's fixed-point transform, bit for bit, because the
// encoder predicts from what the decoder will reconstruct.
#pragma once

#include <cstdint>

namespace kz {
namespace enc {

// Orthonormal DCT-II scaled so that a flat block of value v gives 8v at DC,
// in integers so that every platform makes the same decisions.
// in: 64 samples row-major (residuals or pixels); out: 64 coefficients, rounded.
void ForwardDct(const int16_t in[64], int32_t out[64]);

// Fixed-point inverse transform: rows with rounding 256 and shift 9, into a
// transposed 16-bit intermediate, then columns with 32768 and shift 16.
// coefficients: row-major; out: row-major spatial values (not clamped).
void InverseDct(const int16_t coefficients[64], int16_t out[64]);

}  // namespace enc
}  // namespace kz
