// Edge replication into the reference picture's borders before a predicted
// picture, so that prediction from outside the picture reads edge samples.
#include <cstring>

#include "decoder/decoder_state.h"

namespace kz::dec {

void RebuildBorders(const VideoDecoderState* s, uint8_t* luma, uint8_t* chroma) {
  const size_t S = s->lumaStride;
  const size_t W = s->codedWidth, H = s->codedHeight;
  for (size_t y = 0; y < H; ++y) {
    uint8_t* row = luma + y * S;
    std::memset(row - 16, row[0], 16);
    std::memset(row + W, row[W - 1], 16);
  }
  for (size_t k = 1; k <= 16; ++k) {
    std::memcpy(luma - 16 - k * S, luma - 16, S);
    std::memcpy(luma - 16 + (H - 1 + k) * S, luma - 16 + (H - 1) * S, S);
  }
  const size_t CW = W / 2, CH = H / 2;
  for (size_t y = 0; y < CH; ++y) {
    uint8_t* u = chroma + y * S;
    uint8_t* v = u + S / 2;
    std::memset(u - 8, u[0], 8);
    std::memset(u + CW, u[CW - 1], 8);
    std::memset(v - 8, v[0], 8);
    std::memset(v + CW, v[CW - 1], 8);
  }
  for (size_t k = 1; k <= 8; ++k) {
    std::memcpy(chroma - 8 - k * S, chroma - 8, S);
    std::memcpy(chroma - 8 + (CH - 1 + k) * S, chroma - 8 + (CH - 1) * S, S);
  }
}

}  // namespace kz::dec
