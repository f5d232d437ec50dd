// Order of work of the deblocking post-filter: vertical edges while
// copying, then horizontal edges, each edge seeing what its left or upper
// neighbour edge changed.
#include "decoder/decoder_state.h"

namespace kz::dec {

void Deblock(const VideoDecoderState* s, const uint8_t* srcLuma, const uint8_t* srcChroma, uint8_t* dstLuma,
             uint8_t* dstChroma, int q) {
  const DspTable* dsp = s->dsp;
  const ptrdiff_t S = s->lumaStride;
  const int W = s->codedWidth, H = s->codedHeight;
  const ptrdiff_t half = S / 2;
  dsp->verticalPass(dstLuma, srcLuma, S, W, H, q);
  dsp->verticalPass(dstChroma, srcChroma, S, W / 2, H / 2, q);
  dsp->verticalPass(dstChroma + half, srcChroma + half, S, W / 2, H / 2, q);
  dsp->horizontalPass(dstLuma, S, W, H, q);
  dsp->horizontalPass(dstChroma, S, W / 2, H / 2, q);
  dsp->horizontalPass(dstChroma + half, S, W / 2, H / 2, q);
}

}  // namespace kz::dec
