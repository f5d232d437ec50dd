// Order of work of the deblocking post-filter: vertical edges strip by strip
// while copying, then horizontal edges, each edge seeing what its left or
// upper neighbour edge changed.
#include <cstring>

#include "decoder/decoder_state.h"

namespace kz::dec {
namespace {

// Strips of 4 rows are independent of each other, so two are done at once
// (heights are multiples of 8).
void VerticalPass(const DspTable* dsp, const uint8_t* src, uint8_t* dst, size_t stride, size_t width,
                  size_t height, int q) {
  for (size_t y = 0; y < height; y += 8) {
    for (size_t r = 0; r < 8; ++r) std::memcpy(dst + (y + r) * stride, src + (y + r) * stride, width);
    for (size_t e = 8; e + 8 <= width; e += 8)
      dsp->verticalEdge8(dst + y * stride + e, static_cast<ptrdiff_t>(stride), q);
  }
}

void HorizontalPass(const DspTable* dsp, uint8_t* dst, size_t stride, size_t width, size_t height, int q) {
  for (size_t e = 8; e + 8 <= height; e += 8)
    for (size_t x = 0; x < width; x += 8) dsp->horizontalEdge(dst + e * stride + x, static_cast<ptrdiff_t>(stride), q);
}

}  // namespace

void Deblock(const VideoDecoderState* s, const uint8_t* srcLuma, const uint8_t* srcChroma, uint8_t* dstLuma,
             uint8_t* dstChroma, int q) {
  const DspTable* dsp = s->dsp;
  const size_t S = s->lumaStride, W = s->codedWidth, H = s->codedHeight;
  const size_t half = S / 2;
  VerticalPass(dsp, srcLuma, dstLuma, S, W, H, q);
  VerticalPass(dsp, srcChroma, dstChroma, S, W / 2, H / 2, q);
  VerticalPass(dsp, srcChroma + half, dstChroma + half, S, W / 2, H / 2, q);
  HorizontalPass(dsp, dstLuma, S, W, H, q);
  HorizontalPass(dsp, dstChroma, S, W / 2, H / 2, q);
  HorizontalPass(dsp, dstChroma + half, S, W / 2, H / 2, q);
}

}  // namespace kz::dec
