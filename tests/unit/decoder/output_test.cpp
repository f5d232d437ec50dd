// Output conversion: every converter against its formulas on decoded
// pictures, bottom-up output, RenderRaw, and the filter staying outside the
// prediction loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "test_frames.h"

namespace kz::test {
namespace {

constexpr uint32_t kW = 64, kH = 48;

// Lookup entry in 1/64 units: sign(c) trunc(64 |c| (x - offset) + 0.5).
int Entry(double c, int x, int offset) {
  const double m = std::trunc(64.0 * std::fabs(c) * (x - offset) + 0.5);
  return static_cast<int>(c < 0 ? -m : m);
}
int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

struct Rgb {
  int b, g, r, l;
};
Rgb Expected(int y, int u, int v) {
  const int ly = Entry(1.164, y, 16);
  const int b = ly + Entry(2.018, u, 128);
  const int g = ly + Entry(-0.391, u, 128) + Entry(-0.813, v, 128);
  const int r = ly + Entry(1.596, v, 128);
  // Arithmetic shift right by 6 is floor division by 64.
  auto shift = [](int s) { return static_cast<int>(std::floor(s / 64.0)); };
  return {Clamp(shift(b)), Clamp(shift(g)), Clamp(shift(r)), Clamp(shift(ly))};
}

class Converter : public ::testing::TestWithParam<uint32_t> {};

TEST_P(Converter, MatchesItsFormulasOnEveryPixel) {
  KZ_NEED_ENCODER();
  const uint32_t format = GetParam();
  const uint32_t bpp = format & 0xFF;
  const EncodedSequence seq = EncodeMovingContent(kW, kH, 2, 3);
  TestDecoder planar(kW, kH), conv(kW, kH, format);
  for (const auto& frame : seq.frames) {
    Planes p;
    planar.DecodePlanar(frame, &p);
    std::vector<uint8_t> out(kW * kH * bpp);
    VideoDecoder::Decode(conv.h, frame.data(), out.data(), VideoDecoder::NoPostFilter);
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) {
        const uint8_t* o = out.data() + (y * kW + x) * bpp;
        const int Y = p.Y(x, y), U = p.U(x / 2, y / 2), V = p.V(x / 2, y / 2);
        if (format == VideoDecoder::FormatYUY2) {
          ASSERT_EQ(o[0], Y);
          ASSERT_EQ(o[1], (x & 1) ? V : U) << x << "," << y;
          continue;
        }
        const Rgb e = Expected(Y, U, V);
        const unsigned word = o[0] | (bpp == 2 ? o[1] << 8 : 0);
        switch (format) {
          case VideoDecoder::FormatRGB32: ASSERT_EQ(o[3], e.l) << "scaled luma byte";  // fall through to BGR
            [[fallthrough]];
          case VideoDecoder::FormatRGB24:
            ASSERT_EQ(o[0], e.b) << x << "," << y;
            ASSERT_EQ(o[1], e.g) << x << "," << y;
            ASSERT_EQ(o[2], e.r) << x << "," << y;
            break;
          case VideoDecoder::FormatRGB565: ASSERT_EQ(word, static_cast<unsigned>(((e.r >> 3) << 11) | ((e.g >> 2) << 5) | (e.b >> 3))); break;
          case VideoDecoder::FormatRGB555: ASSERT_EQ(word, static_cast<unsigned>(((e.r >> 3) << 10) | ((e.g >> 3) << 5) | (e.b >> 3))); break;
        }
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, Converter, ::testing::ValuesIn(kztest::kPackedFormatWords));

TEST(ConverterFormulas, ExtremeSamples) {
  // Y = 255 gives an L byte of 255; Y = 255 with U = 255 gives B = 255.
  EXPECT_EQ(Expected(255, 128, 128).l, 255);
  EXPECT_EQ(Expected(255, 255, 128).b, 255);
  EXPECT_EQ(Entry(1.164, 0, 16), -1191);
  EXPECT_EQ(Entry(1.164, 255, 16), 17805);
}

TEST(ConverterFormulas, RgbOfAFilledFlatPicture) {
  // A flat intra picture at quantiser 4 is exactly Y = U = V = 128.
  for (uint32_t format : kztest::kRgbFormatWords) {
    TestDecoder d(32, 32, format);
    const uint32_t bpp = format & 0xFF;
    std::vector<uint8_t> out(32 * 32 * bpp);
    const std::vector<uint8_t> f = MakeFlatIntra(32, 32, 4);
    ASSERT_GT(VideoDecoder::Decode(d.h, f.data(), out.data(), VideoDecoder::NoPostFilter), 0);
    const Rgb e = Expected(128, 128, 128);
    EXPECT_EQ(e.b, 130);
    if (format == VideoDecoder::FormatRGB32) {
      EXPECT_EQ(out[0], e.b);
      EXPECT_EQ(out[1], e.g);
      EXPECT_EQ(out[2], e.r);
      EXPECT_EQ(out[3], e.l);
    }
  }
}

class BottomUp : public ::testing::TestWithParam<uint32_t> {};

TEST_P(BottomUp, WritesTheTopRowLast) {
  KZ_NEED_ENCODER();
  const uint32_t format = GetParam();
  const uint32_t bpp = format & 0xFF;
  const int32_t stride = static_cast<int32_t>(kW * bpp);
  const EncodedSequence seq = EncodeMovingContent(kW, kH, 5, 2);
  TestDecoder down(kW, kH, format, stride), up(kW, kH, format, -stride);
  const size_t bytes = format == VideoDecoder::FormatPlanar ? kW * kH * 3 / 2 : kW * kH * bpp;
  for (const auto& frame : seq.frames) {
    std::vector<uint8_t> a(bytes), b(bytes);
    VideoDecoder::Decode(down.h, frame.data(), a.data(), 0);
    VideoDecoder::Decode(up.h, frame.data(), b.data(), 0);
    // Rows of each plane reversed (one plane for the packed formats).
    struct Plane {
      size_t offset, rowBytes, rows;
    };
    const Plane planar[3] = {{0, kW, kH}, {kW * kH, kW / 2, kH / 2}, {kW * kH * 5 / 4, kW / 2, kH / 2}};
    const Plane packed[1] = {{0, kW * bpp, kH}};
    const bool isPlanar = format == VideoDecoder::FormatPlanar;
    for (int i = 0; i < (isPlanar ? 3 : 1); ++i) {
      const Plane& pl = isPlanar ? planar[i] : packed[i];
      for (size_t r = 0; r < pl.rows; ++r)
        ASSERT_EQ(0, std::memcmp(a.data() + pl.offset + r * pl.rowBytes,
                                 b.data() + pl.offset + (pl.rows - 1 - r) * pl.rowBytes, pl.rowBytes))
            << "row " << r;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, BottomUp, ::testing::ValuesIn(kztest::kEveryFormatWord));

TEST(RenderRaw, EqualsDecodingWithTheFilter) {
  KZ_NEED_ENCODER();
  const EncodedSequence seq = EncodeMovingContent(kW, kH, 9, 4);
  TestDecoder raw(kW, kH, VideoDecoder::FormatYUY2), filtered(kW, kH, VideoDecoder::FormatYUY2);
  for (const auto& frame : seq.frames) {
    std::vector<uint8_t> rawPicture(VideoDecoder::RawSize(kW, kH));
    std::vector<uint8_t> a(kW * kH * 2, 1), b(kW * kH * 2, 2);
    VideoDecoder::Decode(raw.h, frame.data(), rawPicture.data(), VideoDecoder::RawOutput);
    VideoDecoder::RenderRaw(raw.h, rawPicture.data(), a.data());
    VideoDecoder::Decode(filtered.h, frame.data(), b.data(), 0);
    EXPECT_EQ(a, b);  // and the next frame still decodes from the right reference
  }
  // Null output: nothing happens.
  std::vector<uint8_t> rawPicture(VideoDecoder::RawSize(kW, kH));
  VideoDecoder::RenderRaw(raw.h, rawPicture.data(), nullptr);
}

TEST(PostFilter, StaysOutsideThePredictionLoop) {
  KZ_NEED_ENCODER();
  const EncodedSequence seq = EncodeMovingContent(kW, kH, 12, 6);
  TestDecoder on(kW, kH), off(kW, kH);
  bool changed = false;
  for (size_t i = 0; i < seq.frames.size(); ++i) {
    Planes a, b;
    const bool last = i + 1 == seq.frames.size();
    on.DecodePlanar(seq.frames[i], &a, last ? VideoDecoder::NoPostFilter : 0u);
    off.DecodePlanar(seq.frames[i], &b, VideoDecoder::NoPostFilter);
    if (!last) changed = changed || a.data != b.data;
    else EXPECT_EQ(a.data, b.data);
  }
  EXPECT_TRUE(changed) << "the filter should change something at quantiser 12";
}

// Macroblocks skipped in consecutive pictures: whatever the output of each
// frame (filtered, unfiltered, raw then RenderRaw, none), the pictures stay
// those of a decoder that never filters.
TEST(PostFilter, StaysOutOfSkippedMacroblocks) {
  KZ_NEED_ENCODER();
  const EncodedSequence seq = EncodeMovingContent(kW, kH, 12, 24, 25, kW / 2);
  ASSERT_GT(seq.skippedMbs, 20u) << "the still half should be skipped";
  const uint32_t nf = VideoDecoder::NoPostFilter;
  enum Use { kFilter, kPlain, kRender, kNone };
  const Use uses[] = {kFilter, kFilter, kPlain, kPlain, kFilter, kPlain, kRender, kPlain, kRender, kRender,
                      kPlain,  kNone,   kPlain, kFilter, kNone, kPlain};
  for (VideoDecoderImpl impl : {VideoDecoderImpl::Portable, VideoDecoderImpl::Vectorised}) {
    TestDecoder mixed(kW, kH, VideoDecoder::FormatPlanar, 0, impl), plain(kW, kH, VideoDecoder::FormatPlanar, 0, impl);
    for (size_t i = 0; i < seq.frames.size(); ++i) {
      const Use use = uses[i % (sizeof uses / sizeof uses[0])];
      Planes want, got;
      plain.DecodePlanar(seq.frames[i], &want, nf);
      if (use == kRender) {
        std::vector<uint8_t> raw(VideoDecoder::RawSize(kW, kH));
        VideoDecoder::Decode(mixed.h, seq.frames[i].data(), raw.data(), VideoDecoder::RawOutput);
        got.data.resize(want.data.size());
        VideoDecoder::RenderRaw(mixed.h, raw.data(), got.data.data());
      } else if (use == kNone) {
        VideoDecoder::Decode(mixed.h, seq.frames[i].data(), nullptr, nf);
      } else {
        mixed.DecodePlanar(seq.frames[i], &got, use == kFilter ? 0u : nf);
        if (use == kPlain) {
          EXPECT_EQ(got.data, want.data) << "frame " << i;
        }
      }
    }
  }
}

TEST(Output, NoFormatSetWritesNothing) {
  VideoDecoderHandle h = VideoDecoder::Create(32, 32);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> out(32 * 32 * 4, 0x33);
  const std::vector<uint8_t> f = MakeFlatIntra(32, 32, 4);
  EXPECT_EQ(VideoDecoder::Decode(h, f.data(), out.data(), 0), static_cast<int32_t>(f.size()));
  VideoDecoder::SetOutput(h, 32 * 4, 0x704);  // format 7 has no converter
  EXPECT_EQ(VideoDecoder::Decode(h, f.data(), out.data(), 0), static_cast<int32_t>(f.size()));
  for (uint8_t b : out) ASSERT_EQ(b, 0x33);
  VideoDecoder::Destroy(h);
}

}  // namespace
}  // namespace kz::test
