// Range-expanded output (VideoDecoder::ExpandedOutput): every way of
// writing a picture, with and without the flag, against the plain output
// expanded afterwards by the expansion rule written out here; the YUY2
// kernels for every byte value; the reference left as decoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/dsp.h"
#include "test_frames.h"

namespace kz::test {
namespace {

constexpr uint32_t kW = 64, kH = 48;

// Studio range to full range, truncating toward zero.
uint8_t Luma(int i) { return static_cast<uint8_t>(i <= 16 ? 0 : i >= 236 ? 255 : (i - 16) * 255 / 219); }
uint8_t Chroma(int i) { return static_cast<uint8_t>(i <= 16 ? 0 : i >= 241 ? 255 : 128 + (i - 128) * 127 / 112); }

TEST(ExpansionRule, FixedPoints) {
  EXPECT_EQ(Luma(16), 0);
  EXPECT_EQ(Luma(235), 255);
  EXPECT_EQ(Chroma(128), 128);
  EXPECT_EQ(Chroma(17), 3);  // 128 - 111 * 127 / 112 (125.9), truncated toward zero
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(dec::ExpandedLuma(i), Luma(i)) << i;
    EXPECT_EQ(dec::ExpandedChroma(i), Chroma(i)) << i;
  }
}

// Every byte value in each of the four inputs, both tables.
TEST(ExpandedYuy2Kernel, IsConversionThenPackedExpansionForEveryByte) {
  constexpr int kWidth = 512;
  std::vector<uint8_t> y0(kWidth), y1(kWidth), u(kWidth / 2), v(kWidth / 2);
  for (int i = 0; i < kWidth; ++i) {
    y0[i] = static_cast<uint8_t>(i);
    y1[i] = static_cast<uint8_t>(255 - i);
  }
  for (int i = 0; i < kWidth / 2; ++i) {
    u[i] = static_cast<uint8_t>(i);
    v[i] = static_cast<uint8_t>(i * 7 + 3);
  }
  for (dec::DspVariant variant : {dec::DspVariant::Portable, dec::DspVariant::Vectorised}) {
    const dec::DspTable& t = *dec::GetDsp(variant);
    std::vector<uint8_t> a0(2 * kWidth), a1(a0.size()), b0(a0.size()), b1(a0.size());
    t.convertPair[1](y0.data(), y1.data(), u.data(), v.data(), a0.data(), a1.data(), kWidth);
    t.expandRow[dec::kExpandPackedBytes](a0.data(), 2 * kWidth);
    t.expandRow[dec::kExpandPackedBytes](a1.data(), 2 * kWidth);
    t.convertYuy2Expanded(y0.data(), y1.data(), u.data(), v.data(), b0.data(), b1.data(), kWidth);
    EXPECT_EQ(a0, b0);
    EXPECT_EQ(a1, b1);
    for (int i = 0; i < kWidth; ++i) ASSERT_EQ(b0[2 * i], Luma(y0[i])) << i;
    for (int i = 0; i < kWidth / 2; ++i) {
      ASSERT_EQ(b1[4 * i + 1], Chroma(u[i])) << i;
      ASSERT_EQ(b1[4 * i + 3], Chroma(v[i])) << i;
    }
  }
}

enum class Kind { Yuy2, Planar, Raw, Rgb };

struct Case {
  const char* name;
  uint32_t format;
  bool bottomUp;
  uint32_t flags;  // besides ExpandedOutput
  Kind kind;
  VideoDecoderImpl impl;
};

// The plain picture expanded as the flag promises: YUY2 by byte parity,
// planar and raw by plane; RGB left as it is.
std::vector<uint8_t> Expanded(const Case& c, std::vector<uint8_t> p) {
  const size_t luma = c.kind == Kind::Raw ? size_t{VideoDecoder::LumaStride(kW)} * kH : size_t{kW} * kH;
  for (size_t i = 0; i < p.size(); ++i) {
    switch (c.kind) {
      case Kind::Yuy2: p[i] = (i & 1) ? Chroma(p[i]) : Luma(p[i]); break;
      case Kind::Planar:
      case Kind::Raw: p[i] = i < luma ? Luma(p[i]) : Chroma(p[i]); break;
      case Kind::Rgb: break;
    }
  }
  return p;
}

size_t OutputBytes(const Case& c) {
  if (c.kind == Kind::Raw) return VideoDecoder::RawSize(kW, kH);
  const size_t pixels = size_t{kW} * kH;
  return c.kind == Kind::Planar ? pixels * 3 / 2 : pixels * (c.format & 0xFF);
}

class ExpandedOutput : public ::testing::TestWithParam<Case> {};

// Frames of a moving picture with fill frames between them: each output of
// the expanding decoder is the plain decoder's, expanded, so the expansion
// never reaches the pictures that later frames predict from.
TEST_P(ExpandedOutput, IsThePlainOutputExpanded) {
  KZ_NEED_ENCODER();
  const Case& c = GetParam();
  const int32_t stride = static_cast<int32_t>(kW * (c.format & 0xFF)) * (c.bottomUp ? -1 : 1);
  TestDecoder plain(kW, kH, c.format, stride, c.impl), expanding(kW, kH, c.format, stride, c.impl);
  ASSERT_TRUE(plain.h && expanding.h);
  const EncodedSequence seq = EncodeMovingContent(kW, kH, 4, 8, 4);
  std::vector<std::vector<uint8_t>> frames;
  const uint8_t greys[] = {0, 16, 17, 128, 235, 236, 255};
  for (size_t i = 0; i < seq.frames.size(); ++i) {
    frames.push_back(seq.frames[i]);
    if (i < sizeof(greys)) frames.push_back(MakeFill(greys[i]));
  }
  const size_t bytes = OutputBytes(c);
  for (size_t i = 0; i < frames.size(); ++i) {
    std::vector<uint8_t> a(bytes), b(bytes);
    // The bottom-up formats write from the end of the buffer back.
    ASSERT_EQ(VideoDecoder::Decode(plain.h, frames[i].data(), a.data(), c.flags),
              VideoDecoder::Decode(expanding.h, frames[i].data(), b.data(), c.flags | VideoDecoder::ExpandedOutput));
    ASSERT_EQ(Expanded(c, a), b) << "frame " << i;
    if (c.kind == Kind::Raw || c.flags != 0) continue;
    // The raw picture the filtered output came from, rendered both ways.
    std::vector<uint8_t> raw(VideoDecoder::RawSize(kW, kH));
    TestDecoder rawDecoder(kW, kH, c.format, stride, c.impl);
    for (size_t k = 0; k <= i; ++k) VideoDecoder::Decode(rawDecoder.h, frames[k].data(), raw.data(), VideoDecoder::RawOutput);
    std::vector<uint8_t> ra(bytes), rb(bytes);
    VideoDecoder::RenderRaw(rawDecoder.h, raw.data(), ra.data());
    VideoDecoder::RenderRaw(rawDecoder.h, raw.data(), rb.data(), VideoDecoder::ExpandedOutput);
    ASSERT_EQ(Expanded(c, ra), rb) << "RenderRaw after frame " << i;
  }
}

constexpr uint32_t kNoFilter = VideoDecoder::NoPostFilter;
constexpr VideoDecoderImpl kP = VideoDecoderImpl::Portable, kV = VideoDecoderImpl::Vectorised;

INSTANTIATE_TEST_SUITE_P(
    Outputs, ExpandedOutput,
    ::testing::Values(Case{"Yuy2Rows", VideoDecoder::FormatYUY2, false, kNoFilter, Kind::Yuy2, kP},
                      Case{"Yuy2RowsVector", VideoDecoder::FormatYUY2, false, kNoFilter, Kind::Yuy2, kV},
                      Case{"Yuy2RowsBottomUp", VideoDecoder::FormatYUY2, true, kNoFilter, Kind::Yuy2, kV},
                      Case{"Yuy2Filtered", VideoDecoder::FormatYUY2, false, 0, Kind::Yuy2, kP},
                      Case{"Yuy2FilteredVector", VideoDecoder::FormatYUY2, false, 0, Kind::Yuy2, kV},
                      Case{"Yuy2FilteredBottomUp", VideoDecoder::FormatYUY2, true, 0, Kind::Yuy2, kV},
                      Case{"Planar", VideoDecoder::FormatPlanar, false, kNoFilter, Kind::Planar, kP},
                      Case{"PlanarFilteredVector", VideoDecoder::FormatPlanar, false, 0, Kind::Planar, kV},
                      Case{"PlanarBottomUp", VideoDecoder::FormatPlanar, true, kNoFilter, Kind::Planar, kV},
                      Case{"Raw", VideoDecoder::FormatYUY2, false, VideoDecoder::RawOutput, Kind::Raw, kP},
                      Case{"RawVector", VideoDecoder::FormatRGB32, false, VideoDecoder::RawOutput, Kind::Raw, kV},
                      Case{"Rgb32Ignores", VideoDecoder::FormatRGB32, false, kNoFilter, Kind::Rgb, kV},
                      Case{"Rgb565FilteredIgnores", VideoDecoder::FormatRGB565, false, 0, Kind::Rgb, kP}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kz::test
