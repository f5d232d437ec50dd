// Hand-built frames for the decoder suites: a small MSB-first bit writer,
// the frame word, word and byte forms, and a few macroblock codes.
#pragma once
#include <cstdint>
#include <vector>

#include "decoder/video_decoder.h"
#include "output_formats.h"
#include "requirements.h"

namespace kz::test {

static_assert(kztest::kFormatPlanar == VideoDecoder::FormatPlanar, "one planar format word");

class BitWriter {
public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1) != 0);
  }
  // A code given as a string of '0' and '1'.
  void Put(const char* code) {
    for (; *code; ++code) bits_.push_back(*code == '1');
  }
  size_t size() const { return bits_.size(); }
  const std::vector<bool>& bits() const { return bits_; }

private:
  std::vector<bool> bits_;
};

// Motion-vector difference d (-64..64, half samples): motion code, sign,
// residual.
void PutMotionDifference(BitWriter& w, int d);

// A whole frame: frame word (marker, predicted, length), the 5-bit
// quantiser, the body, zero padding to whole words (at least 8 bytes).
// wordForm stores every 32-bit word little-endian, as recorders do.
std::vector<uint8_t> MakeFrame(bool predicted, int quantiser, const BitWriter& body, bool wordForm = true,
                               uint32_t extraWords = 0);
// The fill frame of grey level g.
std::vector<uint8_t> MakeFill(uint8_t grey, bool wordForm = true);

// An I picture whose blocks are all DC-only with DC size 0 (every block
// takes its predictor's level): a flat picture.
std::vector<uint8_t> MakeFlatIntra(uint32_t width, uint32_t height, int quantiser, bool wordForm = true);

// Decoded pictures in planar form, W16 x H16 luma then the two chroma planes.
struct Planes {
  uint32_t width = 0, height = 0;  // coded sizes
  std::vector<uint8_t> data;
  uint8_t Y(uint32_t x, uint32_t y) const { return data[y * width + x]; }
  uint8_t U(uint32_t x, uint32_t y) const { return data[width * height + y * (width / 2) + x]; }
  uint8_t V(uint32_t x, uint32_t y) const { return data[width * height * 5 / 4 + y * (width / 2) + x]; }
};

// A decoder for width x height with its output buffer.
struct TestDecoder {
  TestDecoder(uint32_t w, uint32_t h, uint32_t format = VideoDecoder::FormatPlanar, int32_t stride = 0,
              VideoDecoderImpl impl = VideoDecoderImpl::Portable);
  ~TestDecoder();
  TestDecoder(const TestDecoder&) = delete;
  TestDecoder& operator=(const TestDecoder&) = delete;
  // Decodes into a planar picture (decoder set up with FormatPlanar).
  int32_t DecodePlanar(const std::vector<uint8_t>& frame, Planes* out, uint32_t flags = VideoDecoder::NoPostFilter);

  VideoDecoderHandle h = nullptr;
  uint32_t w16, h16;
};

// Content for the tests that need realistic pictures: frames made by the
// encoder library (moving gradients and texture), word form.
struct EncodedSequence {
  std::vector<std::vector<uint8_t>> frames;
  uint64_t skippedMbs = 0;
};
bool HaveEncoder();
#define KZ_NEED_ENCODER() KZ_NEED_BUILT(::kz::test::HaveEncoder(), "the encoder library", "KZ_BUILD_TOOLS=ON")
// stillWidth: the columns left of it keep the first picture's content, so
// their macroblocks are skipped in every P picture.
EncodedSequence EncodeMovingContent(uint32_t width, uint32_t height, int quantiser, int count, int intraPeriod = 25,
                                    uint32_t stillWidth = 0);

}  // namespace kz::test
