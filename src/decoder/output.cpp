// Output of a picture: conversion row pair by row pair (top-down or
// bottom-up), the planar copy (also by rows), the raw copy and the fill frames, each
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

// Rows copied, or range-expanded on their way (expand set).
void CopyPlane(const uint8_t* src, size_t srcStride, uint8_t* dst, ptrdiff_t dstStride, size_t width, size_t rows,
               ExpandCopyFn expand) {
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* in = src + r * srcStride;
    uint8_t* row = dst + static_cast<ptrdiff_t>(r) * dstStride;
    if (expand)
      expand(in, row, static_cast<int>(width));
    else
      std::memcpy(row, in, width);
  }
}

// Planar output of luma rows y0..y1 - 1 (even) and their chroma rows: each
// plane in its own area of the buffer (Y: H16 rows of |stride|, then U and
// V: H16/2 rows of |stride|/2); a negative stride writes each plane
// bottom-up within its area.
void ConvertPlanarRows(const VideoDecoderState* s, const uint8_t* luma, const uint8_t* chroma, uint8_t* output,
                       size_t y0, size_t y1) {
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
  uint8_t* yTop = flip ? yPlane + (H - 1) * mag : yPlane;
  uint8_t* uTop = flip ? uPlane + (H / 2 - 1) * cmag : uPlane;
  uint8_t* vTop = flip ? vPlane + (H / 2 - 1) * cmag : vPlane;
  const bool expand = Expands(s);
  const ExpandCopyFn lumaExpand = expand ? s->dsp->expandCopy[kExpandLumaBytes] : nullptr;
  const ExpandCopyFn chromaExpand = expand ? s->dsp->expandCopy[kExpandChromaBytes] : nullptr;
  const size_t c0 = y0 / 2, c1 = y1 / 2;
  CopyPlane(luma + y0 * S, S, yTop + static_cast<ptrdiff_t>(y0) * ys, ys, W, y1 - y0,
            lumaExpand);
  CopyPlane(chroma + c0 * S, S, uTop + static_cast<ptrdiff_t>(c0) * cs, cs, W / 2, c1 - c0,
            chromaExpand);
  CopyPlane(chroma + c0 * S + S / 2, S, vTop + static_cast<ptrdiff_t>(c0) * cs, cs, W / 2,
            c1 - c0, chromaExpand);
}

}  // namespace

bool ConvertsRows(const VideoDecoderState* s) { return s->convert || s->outputFormat == kPlanarFormat; }

void ConvertPicture(const VideoDecoderState* s, const uint8_t* luma, const uint8_t* chroma, uint8_t* output) {
  if (!ConvertsRows(s)) return;  // no output format set
  ConvertRows(s, luma, chroma, output, 0, s->codedHeight);
}

void ConvertRows(const VideoDecoderState* s, const uint8_t* luma, const uint8_t* chroma, uint8_t* output, size_t y0,
                 size_t y1) {
  if (s->outputFormat == kPlanarFormat) {
    ConvertPlanarRows(s, luma, chroma, output, y0, y1);
    return;
  }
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
