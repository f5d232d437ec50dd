// Decode on arbitrary bytes. Input: one configuration byte (picture size,
// output format, stride sign, RenderRaw), then frames back to back, each as
// long as its own length field says (padded with zeros when the input ends
// early). Every frame lies in a heap block of exactly its length, so a read
// past it is a finding; the portable and the vectorised implementation
// decode every frame, and any difference between their outputs is one too.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decoder/video_decoder.h"

namespace {

// Small pictures keep executions fast; 50 x 34 is no multiple of 16, 64 x 16
// and 16 x 64 are a single macroblock row and column.
constexpr uint32_t kSizes[8][2] = {{16, 16}, {48, 32}, {176, 144}, {128, 96}, {50, 34}, {64, 16}, {16, 64}, {112, 80}};
constexpr uint32_t kFormats[8] = {0x102, 0x204, 0x303, 0x402, 0x502, 0x601, 0x102, 0x704};

// The length field as the decoder reads it (missing bytes are zeros).
uint32_t FrameLength(const uint8_t* data, size_t n) {
  uint8_t p[4] = {0, 0, 0, 0};
  std::memcpy(p, data, n < 4 ? n : 4);
  const uint32_t h = (p[0] & 1) ? (p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24))
                                : ((static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
  const uint32_t length = h & 0x3FFFC;
  return length < 8 ? 8 : length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t config = data[0];
  const uint32_t w = kSizes[config & 7][0], h = kSizes[config & 7][1];
  const uint32_t format = kFormats[(config >> 3) & 7];
  const bool bottomUp = (config >> 6) & 1;
  const bool renderRaw = (config >> 7) & 1;
  kz::VideoDecoderHandle d = kz::VideoDecoder::Create(w, h, nullptr, kz::VideoDecoderImpl::Portable);
  kz::VideoDecoderHandle v = kz::VideoDecoder::Create(w, h, nullptr, kz::VideoDecoderImpl::Vectorised);
  if (!d || !v) __builtin_trap();
  const uint32_t w16 = kz::VideoDecoder::CodedSize(w), h16 = kz::VideoDecoder::CodedSize(h);
  const int32_t stride = static_cast<int32_t>(w16 * (format & 0xFF));
  kz::VideoDecoder::SetOutput(d, bottomUp ? -stride : stride, format);
  kz::VideoDecoder::SetOutput(v, bottomUp ? -stride : stride, format);
  // Output buffers of exactly the size each mode writes, so that a write
  // past the picture is a finding as well.
  const size_t pictureBytes = format == kz::VideoDecoder::FormatPlanar
                                  ? static_cast<size_t>(w16) * h16 * 3 / 2
                                  : static_cast<size_t>(w16) * h16 * (format & 0xFF);
  const size_t rawBytes = kz::VideoDecoder::RawSize(w, h);
  std::vector<uint8_t> rendered(pictureBytes), renderedV(pictureBytes);
  std::vector<uint8_t> picture(pictureBytes), pictureV(pictureBytes), raw(rawBytes), rawV(rawBytes);

  size_t pos = 1;
  for (uint32_t frame = 0; pos < size && frame < 16; ++frame) {
    const uint32_t length = FrameLength(data + pos, size - pos);
    std::vector<uint8_t> buffer(length, 0);
    const size_t take = size - pos < length ? size - pos : length;
    std::memcpy(buffer.data(), data + pos, take);
    pos += take;
    // Every combination of the filter, raw and expansion flags in turn.
    const uint32_t flags = (frame & 3) | ((frame & 4) ? kz::VideoDecoder::ExpandedOutput : 0u);
    const bool noOutput = frame == 5;
    std::vector<uint8_t>& out = flags & kz::VideoDecoder::RawOutput ? raw : picture;
    std::vector<uint8_t>& outV = flags & kz::VideoDecoder::RawOutput ? rawV : pictureV;
    const int32_t r = kz::VideoDecoder::Decode(d, buffer.data(), noOutput ? nullptr : out.data(), flags);
    const int32_t rv = kz::VideoDecoder::Decode(v, buffer.data(), noOutput ? nullptr : outV.data(), flags);
    if (r != rv || out != outV) __builtin_trap();
    if (renderRaw && (flags & 3) == kz::VideoDecoder::RawOutput && !noOutput) {
      const uint32_t renderFlags = flags & kz::VideoDecoder::ExpandedOutput;
      kz::VideoDecoder::RenderRaw(d, out.data(), rendered.data(), renderFlags);
      kz::VideoDecoder::RenderRaw(v, outV.data(), renderedV.data(), renderFlags);
      if (rendered != renderedV) __builtin_trap();
    }
  }
  kz::VideoDecoder::Destroy(d);
  kz::VideoDecoder::Destroy(v);
  return 0;
}
