// Fill frames: one grey level over the whole output in every format, from
// the first byte downwards whatever the stride's sign; the pictures stay.
#include <gtest/gtest.h>

#include <tuple>

#include "test_frames.h"

namespace kz::test {
namespace {

constexpr uint32_t kW = 48, kH = 32;

// The bytes of one filled pixel (or pixel pair for YUY2).
std::vector<uint8_t> FilledPixel(uint32_t format, uint8_t g) {
  const unsigned c = g >> 3;
  switch (format) {
    case VideoDecoder::FormatYUY2: return {g, 128, g, 128};
    case VideoDecoder::FormatRGB32: return {g, g, g, 0};
    case VideoDecoder::FormatRGB24: return {g, g, g};
    case VideoDecoder::FormatRGB565: {
      const unsigned w = (c << 11) | ((c * 2) << 5) | c;
      return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)};
    }
    default: {
      const unsigned w = (c << 10) | (c << 5) | c;
      return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)};
    }
  }
}

using FillParam = std::tuple<uint32_t /*format*/, bool /*wordForm*/, bool /*bottomUp*/, uint8_t /*grey*/>;

class FillFrame : public ::testing::TestWithParam<FillParam> {};

TEST_P(FillFrame, CoversThePictureFromTheFirstByte) {
  const auto [format, wordForm, bottomUp, grey] = GetParam();
  const uint32_t bpp = format & 0xFF;
  const uint32_t stride = kW * bpp + 6;  // gaps between rows must stay untouched
  TestDecoder d(kW, kH, format, bottomUp ? -static_cast<int32_t>(stride) : static_cast<int32_t>(stride));
  const uint8_t kUntouched = 0x5A;
  std::vector<uint8_t> out(stride * kH * 2, kUntouched);
  const std::vector<uint8_t> fill = MakeFill(grey, wordForm);
  ASSERT_EQ(VideoDecoder::Decode(d.h, fill.data(), out.data(), 0), 8);

  std::vector<uint8_t> want(out.size(), kUntouched);
  if (format == VideoDecoder::FormatPlanar) {
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) want[y * stride + x] = grey;
    const uint32_t cs = stride / 2;
    for (uint32_t y = 0; y < kH; ++y)  // U plane, then V plane
      for (uint32_t x = 0; x < kW / 2; ++x) want[kH * stride + y * cs + x] = 128;
  } else {
    const std::vector<uint8_t> px = FilledPixel(format, grey);
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t i = 0; i < kW * bpp; ++i) want[y * stride + i] = px[i % px.size()];
  }
  EXPECT_EQ(out, want);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, FillFrame,
                         ::testing::Combine(::testing::ValuesIn(kztest::kEveryFormatWord),
                                            ::testing::Bool(), ::testing::Bool(),
                                            ::testing::Values<uint8_t>(0, 0x80, 0xF7, 0xFF)));

TEST(FillFrame, RawOutputLandsInTheRawLayout) {
  TestDecoder d(kW, kH, VideoDecoder::FormatYUY2);
  const size_t S = VideoDecoder::LumaStride(kW);
  std::vector<uint8_t> raw(VideoDecoder::RawSize(kW, kH), 7);
  const std::vector<uint8_t> fill = MakeFill(200);
  ASSERT_EQ(VideoDecoder::Decode(d.h, fill.data(), raw.data(), VideoDecoder::RawOutput), 8);
  for (size_t y = 0; y < kH; ++y)
    for (size_t x = 0; x < kW; ++x) ASSERT_EQ(raw[y * S + x], 200);
  const uint8_t* chroma = raw.data() + S * kH;
  for (size_t y = 0; y < kH / 2; ++y)
    for (size_t x = 0; x < kW / 2; ++x) {
      ASSERT_EQ(chroma[y * S + x], 128);
      ASSERT_EQ(chroma[y * S + S / 2 + x], 128);
    }
}

TEST(FillFrame, PredictedFramesAfterAFillPredictFromTheLastCodedPicture) {
  KZ_NEED_ENCODER();
  const EncodedSequence seq = EncodeMovingContent(kW, kH, 4, 3);
  ASSERT_EQ(seq.frames.size(), 3u);
  TestDecoder plain(kW, kH), filled(kW, kH);
  Planes a, b;
  plain.DecodePlanar(seq.frames[0], &a);
  filled.DecodePlanar(seq.frames[0], &b);
  Planes f;
  filled.DecodePlanar(MakeFill(17), &f);
  EXPECT_EQ(f.Y(0, 0), 17);
  for (size_t i = 1; i < seq.frames.size(); ++i) {
    plain.DecodePlanar(seq.frames[i], &a);
    filled.DecodePlanar(seq.frames[i], &b);
    EXPECT_EQ(a.data, b.data) << "P frame " << i;
  }
}

}  // namespace
}  // namespace kz::test
