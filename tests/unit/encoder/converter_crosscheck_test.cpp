// The output conversions, read a second time: the decoder's pictures of an
// encoder stream in every format and both row orders must follow the
// conversion formulas applied to the encoder's reconstruction, and fill
// frames must fill every format as described for them.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/video_decoder.h"
#include "encoder.h"
#include "gtest/gtest.h"
#include "test_support.h"

namespace kz {
namespace enctest {
namespace {

// sign(c) x trunc(64 |c| (x - offset) + 0.5), truncating toward zero.
int Entry(double c, int x, int offset) {
  const double magnitude = std::trunc(64.0 * std::fabs(c) * (x - offset) + 0.5);
  return c < 0 ? -static_cast<int>(magnitude) : static_cast<int>(magnitude);
}

int Clamp8(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

struct Bgrl {
  int b, g, r, l;
};

Bgrl Convert(int y, int u, int v) {
  const int ly = Entry(1.164, y, 16);
  return Bgrl{Clamp8((ly + Entry(2.018, u, 128)) >> 6), Clamp8((ly + Entry(-0.391, u, 128) + Entry(-0.813, v, 128)) >> 6),
              Clamp8((ly + Entry(1.596, v, 128)) >> 6), Clamp8(ly >> 6)};
}

struct FormatCase {
  const char* name;
  uint32_t format;
  int bytesPerPixel;
  bool bottomUp;
};

std::ostream& operator<<(std::ostream& os, const FormatCase& c) { return os << c.name; }

// Expected bytes of pixel (x, y) in a format.
void Expected(const enc::Encoder& e, uint32_t format, int x, int y, uint8_t* out) {
  const int Y = e.ReconstructedPlane(0)[y * e.ReconstructedStride(0) + x];
  const int U = e.ReconstructedPlane(1)[(y / 2) * e.ReconstructedStride(1) + x / 2];
  const int V = e.ReconstructedPlane(2)[(y / 2) * e.ReconstructedStride(2) + x / 2];
  const Bgrl p = Convert(Y, U, V);
  switch (format) {
    case VideoDecoder::FormatYUY2:
      out[0] = static_cast<uint8_t>(Y);
      out[1] = static_cast<uint8_t>((x & 1) ? V : U);
      break;
    case VideoDecoder::FormatRGB32:
      out[0] = static_cast<uint8_t>(p.b), out[1] = static_cast<uint8_t>(p.g), out[2] = static_cast<uint8_t>(p.r);
      out[3] = static_cast<uint8_t>(p.l);
      break;
    case VideoDecoder::FormatRGB24:
      out[0] = static_cast<uint8_t>(p.b), out[1] = static_cast<uint8_t>(p.g), out[2] = static_cast<uint8_t>(p.r);
      break;
    case VideoDecoder::FormatRGB565: {
      const int w = ((p.r >> 3) << 11) | ((p.g >> 2) << 5) | (p.b >> 3);
      out[0] = static_cast<uint8_t>(w), out[1] = static_cast<uint8_t>(w >> 8);
      break;
    }
    default: {
      const int w = ((p.r >> 3) << 10) | ((p.g >> 3) << 5) | (p.b >> 3);
      out[0] = static_cast<uint8_t>(w), out[1] = static_cast<uint8_t>(w >> 8);
      break;
    }
  }
}

class EncConverterCrossCheck : public testing::TestWithParam<FormatCase> {};

TEST_P(EncConverterCrossCheck, OutputFollowsTheFormulas) {
  const FormatCase& c = GetParam();
  constexpr int kW = 96, kH = 64;
  enc::EncoderSettings s;
  s.width = kW;
  s.height = kH;
  s.quantiser = 4;
  for (uint32_t impl : {static_cast<uint32_t>(VideoDecoderImpl::Portable), static_cast<uint32_t>(VideoDecoderImpl::Vectorised)}) {
    SCOPED_TRACE(impl);
    enc::Encoder encoder(s);
    VideoDecoderHandle d = VideoDecoder::Create(kW, kH, nullptr, static_cast<VideoDecoderImpl>(impl));
    ASSERT_NE(d, nullptr);
    const int rowBytes = kW * c.bytesPerPixel;
    VideoDecoder::SetOutput(d, c.bottomUp ? -rowBytes : rowBytes, c.format);
    std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * kH);
    enc::EncodedFrame frame;
    for (int f = 0; f < 4; ++f) {
      ASSERT_TRUE(encoder.Encode(SyntheticFrame(kW, kH, 30 + 3 * f).Input(), &frame));
      std::vector<uint8_t> exact(frame.bytes);
      ASSERT_EQ(VideoDecoder::Decode(d, exact.data(), out.data(), VideoDecoder::NoPostFilter),
                static_cast<int32_t>(frame.bytes.size()));
      int mismatches = 0;
      std::string first;
      for (int y = 0; y < kH; ++y) {
        const int row = c.bottomUp ? kH - 1 - y : y;
        for (int x = 0; x < kW; ++x) {
          uint8_t expected[4];
          Expected(encoder, c.format, x, y, expected);
          const uint8_t* got = out.data() + static_cast<ptrdiff_t>(row) * rowBytes + x * c.bytesPerPixel;
          if (std::memcmp(got, expected, static_cast<size_t>(c.bytesPerPixel)) != 0 && !mismatches++) {
            first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): got";
            for (int k = 0; k < c.bytesPerPixel; ++k) first += " " + std::to_string(got[k]);
            first += ", expected";
            for (int k = 0; k < c.bytesPerPixel; ++k) first += " " + std::to_string(expected[k]);
          }
        }
      }
      EXPECT_EQ(mismatches, 0) << "frame " << f << ", first " << first;
    }
    // Fill frames, in both byte orders, fill from the first byte downwards.
    for (const bool wordForm : {true, false}) {
      const uint8_t g = wordForm ? 77 : 201;
      std::vector<uint8_t> fill = {0, 0, 0, 9, 0, g, 0, 0};
      if (wordForm) fill = {9, 0, 0, 0, 0, 0, g, 0};
      ASSERT_EQ(VideoDecoder::Decode(d, fill.data(), out.data(), 0), 8);
      uint8_t expected[4];
      const int grey5 = g >> 3;
      switch (c.format) {
        case VideoDecoder::FormatYUY2: expected[0] = g, expected[1] = 128; break;
        case VideoDecoder::FormatRGB32: expected[0] = expected[1] = expected[2] = g, expected[3] = 0; break;
        case VideoDecoder::FormatRGB24: expected[0] = expected[1] = expected[2] = g; break;
        case VideoDecoder::FormatRGB565: {
          const int w = (grey5 << 11) | ((grey5 * 2) << 5) | grey5;
          expected[0] = static_cast<uint8_t>(w), expected[1] = static_cast<uint8_t>(w >> 8);
          break;
        }
        default: {
          const int w = (grey5 << 10) | (grey5 << 5) | grey5;
          expected[0] = static_cast<uint8_t>(w), expected[1] = static_cast<uint8_t>(w >> 8);
          break;
        }
      }
      int wrong = 0;
      for (size_t i = 0; i < out.size(); i += static_cast<size_t>(c.bytesPerPixel))
        wrong += std::memcmp(out.data() + i, expected, static_cast<size_t>(c.bytesPerPixel)) != 0;
      EXPECT_EQ(wrong, 0) << (wordForm ? "word" : "byte") << "-form fill frame";
    }
    VideoDecoder::Destroy(d);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, EncConverterCrossCheck,
                         testing::Values(FormatCase{"yuy2", VideoDecoder::FormatYUY2, 2, false},
                                         FormatCase{"yuy2_bottom_up", VideoDecoder::FormatYUY2, 2, true},
                                         FormatCase{"rgb32", VideoDecoder::FormatRGB32, 4, false},
                                         FormatCase{"rgb32_bottom_up", VideoDecoder::FormatRGB32, 4, true},
                                         FormatCase{"rgb24", VideoDecoder::FormatRGB24, 3, false},
                                         FormatCase{"rgb24_bottom_up", VideoDecoder::FormatRGB24, 3, true},
                                         FormatCase{"rgb565", VideoDecoder::FormatRGB565, 2, false},
                                         FormatCase{"rgb565_bottom_up", VideoDecoder::FormatRGB565, 2, true},
                                         FormatCase{"rgb555", VideoDecoder::FormatRGB555, 2, false},
                                         FormatCase{"rgb555_bottom_up", VideoDecoder::FormatRGB555, 2, true}),
                         [](const testing::TestParamInfo<FormatCase>& p) { return std::string(p.param.name); });

// The tables' end points as stated for them.
TEST(EncConverterTables, EndPoints) {
  EXPECT_EQ(Entry(1.164, 0, 16), -1191);
  EXPECT_EQ(Entry(1.164, 16, 16), 0);
  EXPECT_EQ(Entry(1.164, 255, 16), 17805);
  EXPECT_EQ(Convert(255, 255, 128).b, 255);
  EXPECT_EQ(Convert(255, 128, 128).l, 255);
}

}  // namespace
}  // namespace enctest
}  // namespace kz
