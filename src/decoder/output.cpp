// Output of a picture: conversion row pair by row pair (top-down or
// bottom-up), the planar copy, the raw copy and the fill frames, each
// range-expanded on request.
#include <cstring>

#include "decoder/decoder_state.h"

namespace kz::dec {
namespace {

constexpr uint32_t kYuy2Format = 1, kPlanarFormat = 6;

// The formats whose samples are Y, Cb and Cr, which ExpandedOutput expands.
bool Expands(const VideoDecoderState* s) {
  return s->expandOutput && (s->outputFormat == kYuy2Format || s->outputFormat == kPlanarFormat);
}

// expand (null: none) acts on each row right after its copy, while it is in cache.
void CopyPlane(const uint8_t* src, size_t srcStride, uint8_t* dst, ptrdiff_t dstStride, size_t width, size_t rows,
               ExpandRowFn expand) {
  for (size_t r = 0; r < rows; ++r) {
    uint8_t* row = dst + static_cast<ptrdiff_t>(r) * dstStride;
    std::memcpy(row, src + r * srcStride, width);
    if (expand) expand(row, static_cast<int>(width));
  }
}

// Planar output: each plane in its own area of the buffer (Y: H16 rows of
// |stride|, then U and V: H16/2 rows of |stride|/2); a negative stride
// writes each plane bottom-up within its area.
void ConvertPlanar(const VideoDecoderState* s, const uint8_t* luma, const uint8_t* chroma, uint8_t* output) {
  const size_t S = s->lumaStride, W = s->codedWidth, H = s->codedHeight;
  const int32_t stride = s->outputStride;
  const size_t mag = static_cast<size_t>(stride < 0 ? -stride : stride);
  const size_t cmag = mag / 2;
  uint8_t* yPlane = output;
  uint8_t* uPlane = output + H * mag;
  uint8_t* vPlane = uPlane + (H / 2) * cmag;
  const bool flip = stride < 0;
  const ptrdiff_t ys = flip ? -static_cast<ptrdiff_t>(mag) : static_cast<ptrdiff_t>(mag);
  const ptrdiff_t cs = flip ? -static_cast<ptrdiff_t>(cmag) : static_cast<ptrdiff_t>(cmag);
  const bool expand = Expands(s);
  const ExpandRowFn lumaExpand = expand ? s->dsp->expandRow[kExpandLumaBytes] : nullptr;
  const ExpandRowFn chromaExpand = expand ? s->dsp->expandRow[kExpandChromaBytes] : nullptr;
  CopyPlane(luma, S, flip ? yPlane + (H - 1) * mag : yPlane, ys, W, H, lumaExpand);
  CopyPlane(chroma, S, flip ? uPlane + (H / 2 - 1) * cmag : uPlane, cs, W / 2, H / 2, chromaExpand);
  CopyPlane(chroma + S / 2, S, flip ? vPlane + (H / 2 - 1) * cmag : vPlane, cs, W / 2, H / 2, chromaExpand);
}

}  // namespace

void ConvertPicture(const VideoDecoderState* s, const uint8_t* luma, const uint8_t* chroma, uint8_t* output) {
  if (s->outputFormat == kPlanarFormat) {
    ConvertPlanar(s, luma, chroma, output);
    return;
  }
  if (!s->convert) return;  // no output format set
  ConvertRows(s, luma, chroma, output, 0, s->codedHeight);
}

void ConvertRows(const VideoDecoderState* s, const uint8_t* luma, const uint8_t* chroma, uint8_t* output, size_t y0,
                 size_t y1) {
  const ConvertPairFn convert = Expands(s) ? s->dsp->convertYuy2Expanded : s->convert;
  const size_t S = s->lumaStride;
  const int W = s->codedWidth;
  const ptrdiff_t stride = s->outputStride;
  uint8_t* first = output + s->flipOffset;  // the top row: last in the buffer when bottom-up
  for (size_t y = y0; y < y1; y += 2) {
    const uint8_t* c = chroma + (y / 2) * S;
    uint8_t* out = first + static_cast<ptrdiff_t>(y) * stride;
    convert(luma + y * S, luma + (y + 1) * S, c, c + S / 2, out, out + stride, W);
  }
}

void FillPlanar(uint8_t* output, uint32_t stride, uint32_t width, uint32_t height, uint8_t grey) {
  const size_t cstride = stride / 2;
  for (size_t y = 0; y < height; ++y) std::memset(output + y * stride, grey, width);
  uint8_t* u = output + static_cast<size_t>(height) * stride;
  for (size_t y = 0; y < height; ++y) std::memset(u + y * cstride, 128, width / 2);  // U then V plane
}

void FillPicture(const VideoDecoderState* s, uint8_t* output, uint8_t grey) {
  if (Expands(s)) grey = kRangeTables.luma[grey];  // the chroma, 128, expands to itself
  const int32_t stride = s->outputStride;
  const uint32_t mag = static_cast<uint32_t>(stride < 0 ? -stride : stride);
  if (s->outputFormat == kPlanarFormat) {
    FillPlanar(output, mag, s->codedWidth, s->codedHeight, grey);
    return;
  }
  if (!s->fill) return;
  for (size_t y = 0; y < s->codedHeight; ++y) s->fill(output + y * mag, s->codedWidth, grey);
}

void CopyRaw(const VideoDecoderState* s, const uint8_t* luma, const uint8_t* chroma, uint8_t* output) {
  const size_t lumaBytes = static_cast<size_t>(s->lumaStride) * s->codedHeight;
  std::memcpy(output, luma, lumaBytes);
  std::memcpy(output + lumaBytes, chroma, lumaBytes / 2);
  if (s->expandOutput) {  // all luma bytes, then all chroma bytes
    s->dsp->expandRow[kExpandLumaBytes](output, static_cast<int>(lumaBytes));
    s->dsp->expandRow[kExpandChromaBytes](output + lumaBytes, static_cast<int>(lumaBytes / 2));
  }
}

}  // namespace kz::dec
