// The standalone decoder exports through KZPlaySDK.h only: output strides
// per format, fill frames, DecFrameEx's 16-byte offset, refused and garbage
// frames.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "KZPlaySDK.h"
#include "output_formats.h"

namespace {

// MSB-first bit string, then the frame word in front, as little-endian
// 32-bit words (the form recorders write).
class Frame {
public:
  Frame& Bits(const char* s) {
    for (; *s; ++s) bits_.push_back(*s == '1');
    return *this;
  }
  Frame& Value(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bits_.push_back((v >> i) & 1);
    return *this;
  }
  std::vector<uint8_t> Words(bool predicted, int quantiser) const {
    std::vector<bool> all;
    size_t words = (32 + 5 + bits_.size() + 31) / 32;
    if (words < 2) words = 2;
    const uint32_t h = 1u | (predicted ? 2u : 0u) | static_cast<uint32_t>(words * 4);
    for (int i = 31; i >= 0; --i) all.push_back((h >> i) & 1);
    for (int i = 4; i >= 0; --i) all.push_back((quantiser >> i) & 1);
    all.insert(all.end(), bits_.begin(), bits_.end());
    all.resize(words * 32, false);
    std::vector<uint8_t> out(words * 4, 0);
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i]) out[(i / 32) * 4 + 3 - (i % 32) / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return out;
  }

private:
  std::vector<bool> bits_;
};

std::vector<uint8_t> Fill(uint8_t g) { return Frame().Value(0, 3).Value(g, 8).Words(false, 0); }

// A 32 x 32 I picture with four different macroblocks (DC steps and one AC
// coefficient each), and a P picture moving it by half samples.
std::vector<uint8_t> Intra32() {
  Frame f;
  const char* dc[4] = {"01", "10", "11", "00"};
  for (int m = 0; m < 4; ++m) {
    f.Bits("1").Bits("11");  // intra, no chroma; all luma blocks coded
    for (int b = 0; b < 4; ++b) f.Bits("10").Bits("0").Bits(dc[(m + b) % 4]).Bits("01110");
    f.Bits("0110").Bits("0110");
  }
  return f.Words(false, 6);
}
std::vector<uint8_t> Predicted32() {
  Frame f;
  // Inter macroblocks without residual (differences +1/-1, 0/+2, -2/0)
  // and one skipped macroblock.
  f.Bits("0").Bits("1").Bits("11").Bits("0100").Bits("0110");
  f.Bits("1");
  f.Bits("0").Bits("1").Bits("11").Bits("1").Bits("0101");
  f.Bits("0").Bits("1").Bits("11").Bits("0111").Bits("1");
  return f.Words(true, 6);
}
// Inter macroblocks with residual in every block (inter code: last, run 0,
// level 1) and diagonal half-sample vectors.
std::vector<uint8_t> Residual32() {
  Frame f;
  for (int m = 0; m < 4; ++m) {
    f.Bits("0").Bits("0010").Bits("0011");  // inter, both chroma; all luma coded
    f.Bits(m & 1 ? "0100" : "0110").Bits(m & 2 ? "0110" : "0100");
    for (int b = 0; b < 6; ++b) f.Bits(b & 1 ? "01111" : "01110");
  }
  return f.Words(true, 9);
}

uint32_t Fnv(const std::vector<uint8_t>& v, uint32_t h = 2166136261u) {
  for (uint8_t b : v) h = (h ^ b) * 16777619u;
  return h;
}

struct StrideCase {
  int32_t format;
  int32_t bytesPerPixel;
  const char* name;
};

class DecInitExStride : public ::testing::TestWithParam<StrideCase> {};

TEST_P(DecInitExStride, RowsLieWidthTimesBytesPerPixelApart) {
  const StrideCase c = GetParam();
  const int32_t w = 352, h = 288;
  KZ_DECODER d = KZ_PLAY_DecInitEx(w, h, c.format);
  ASSERT_NE(d, nullptr);
  const size_t stride = static_cast<size_t>(w) * c.bytesPerPixel;
  std::vector<uint8_t> out(stride * h + 256, 0xEE);
  const std::vector<uint8_t> fill = Fill(0x40);
  ASSERT_EQ(KZ_PLAY_DecFrame(d, fill.data(), out.data()), 8);
  // A fill covers W16 pixels of every row: with W16 = width, exactly
  // stride x height bytes, nothing after them.
  for (size_t i = 0; i < stride * h; ++i) ASSERT_NE(out[i], 0xEE) << "byte " << i;
  for (size_t i = stride * h; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "byte " << i;
  if (c.bytesPerPixel == 2 && (c.format == KZ_FORMAT_RGB565 || c.format == KZ_FORMAT_RGB555)) {
    const unsigned g = 0x40 >> 3;
    const unsigned word = c.format == KZ_FORMAT_RGB565 ? (g << 11) | ((2 * g) << 5) | g : (g << 10) | (g << 5) | g;
    EXPECT_EQ(out[0] | (out[1] << 8), static_cast<int>(word));
  } else if (c.bytesPerPixel == 2) {
    const uint8_t yuy2[4] = {0x40, 128, 0x40, 128};
    EXPECT_EQ(0, std::memcmp(out.data() + stride * 100, yuy2, 4)) << "packed YUY2";
  }
  KZ_PLAY_DecFree(d);
}

// Each format a caller may ask for, and words that mean packed YUY2.
std::vector<StrideCase> StrideCases() {
  std::vector<StrideCase> cases;
  for (const kztest::OutputFormat& f : kztest::kPackedFormats)
    cases.push_back({static_cast<int32_t>(f.word), static_cast<int32_t>(f.bytesPerPixel), f.name});
  cases.push_back({static_cast<int32_t>(kztest::kFormatPlanar), 2, "PlanarMeansYuy2"});
  cases.push_back({0, 2, "ZeroMeansYuy2"});
  cases.push_back({0x777, 2, "UnknownMeansYuy2"});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Standalone, DecInitExStride, ::testing::ValuesIn(StrideCases()),
    [](const ::testing::TestParamInfo<StrideCase>& i) { return std::string(i.param.name); });

TEST(Standalone, DecInitIsYuy2AtTwiceTheWidth) {
  KZ_DECODER d = KZ_PLAY_DecInit(64, 32);
  ASSERT_NE(d, nullptr);
  std::vector<uint8_t> out(64 * 2 * 32 + 16, 0xEE);
  const std::vector<uint8_t> fill = Fill(0x80);
  EXPECT_EQ(KZ_PLAY_DecFrame(d, fill.data(), out.data()), 8);
  for (size_t i = 0; i < 64 * 2 * 32; ++i) ASSERT_EQ(out[i], 0x80);
  EXPECT_EQ(out[64 * 2 * 32], 0xEE);
  KZ_PLAY_DecFree(d);
}

TEST(Standalone, DecFrameExSkipsSixteenBytes) {
  for (int32_t flags : {0, 1, 2}) {
    KZ_DECODER a = KZ_PLAY_DecInitEx(32, 32, KZ_FORMAT_RGB32);
    KZ_DECODER b = KZ_PLAY_DecInitEx(32, 32, KZ_FORMAT_RGB32);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (const std::vector<uint8_t>& frame : {Intra32(), Predicted32(), Fill(9), Predicted32()}) {
      std::vector<uint8_t> buffer(16, 0xAB);
      buffer.insert(buffer.end(), frame.begin(), frame.end());
      std::vector<uint8_t> outA(48 * 32 * 4 * 2, 1), outB(48 * 32 * 4 * 2, 1);
      const int32_t ra = flags ? KZ_PLAY_DecFrameEx(a, buffer.data(), outA.data(), flags)
                               : KZ_PLAY_DecFrameEx(a, buffer.data(), outA.data(), 0);
      const int32_t rb = flags ? KZ_PLAY_DecFrameEx(b, buffer.data(), outB.data(), flags)
                               : KZ_PLAY_DecFrame(b, frame.data(), outB.data());
      EXPECT_EQ(ra, static_cast<int32_t>(frame.size()));
      EXPECT_EQ(ra, rb);
      EXPECT_EQ(outA, outB);
    }
    KZ_PLAY_DecFree(a);
    KZ_PLAY_DecFree(b);
  }
}

TEST(Standalone, FilterAndNoFilterShareTheReference) {
  KZ_DECODER a = KZ_PLAY_DecInit(32, 32);
  KZ_DECODER b = KZ_PLAY_DecInit(32, 32);
  std::vector<uint8_t> buffer(16, 0);
  const std::vector<uint8_t> intra = Intra32();
  buffer.insert(buffer.end(), intra.begin(), intra.end());
  std::vector<uint8_t> outA(32 * 32 * 2), outB(32 * 32 * 2);
  KZ_PLAY_DecFrame(a, intra.data(), outA.data());
  KZ_PLAY_DecFrameEx(b, buffer.data(), outB.data(), 1);
  const std::vector<uint8_t> p = Predicted32();
  buffer.resize(16);
  buffer.insert(buffer.end(), p.begin(), p.end());
  KZ_PLAY_DecFrameEx(a, buffer.data(), outA.data(), 1);
  KZ_PLAY_DecFrameEx(b, buffer.data(), outB.data(), 1);
  EXPECT_EQ(outA, outB);
  KZ_PLAY_DecFree(a);
  KZ_PLAY_DecFree(b);
}

// A regression guard, not a check of correctness: the hash was taken from
// this decoder's own output, so it says only that every build and processor
// (the DLL takes the vectorised kernels where the processor has them) still
// gives the pictures it gave then. Transform, half-sample prediction and the
// filter over a fixed stream, in two formats. The pictures themselves are
// checked against independent decoders by the encoder suites.
TEST(Standalone, RegressionGuardPicturesMatchTheStoredHash) {
  uint32_t hash = 2166136261u;
  for (int32_t format : {KZ_FORMAT_YUY2, KZ_FORMAT_RGB32}) {
    KZ_DECODER d = KZ_PLAY_DecInitEx(32, 32, format);
    ASSERT_NE(d, nullptr);
    std::vector<uint8_t> out(32 * 32 * 4);
    for (const std::vector<uint8_t>& frame : {Intra32(), Residual32(), Predicted32(), Residual32(), Residual32()}) {
      KZ_PLAY_DecFrame(d, frame.data(), out.data());
      hash = Fnv(out, hash);
      std::vector<uint8_t> buffer(16, 0);
      buffer.insert(buffer.end(), frame.begin(), frame.end());
      KZ_PLAY_DecFrameEx(d, buffer.data(), out.data(), 1);
      hash = Fnv(out, hash);
    }
    KZ_PLAY_DecFree(d);
  }
  EXPECT_EQ(hash, 2150822892u) << "pictures differ from those the stored hash was taken from";
}

TEST(Standalone, RefusedFramesChangeNothing) {
  KZ_DECODER d = KZ_PLAY_DecInit(32, 32);
  std::vector<uint8_t> out(32 * 32 * 2, 0x11);
  const uint8_t lengthZero[8] = {0x01, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t bit24[8] = {0x09, 0, 0, 0x01, 0, 0x80, 0, 0};
  const uint8_t byteMarker[8] = {0, 0, 0, 0x08, 0, 0x80, 0, 0};
  for (const uint8_t* f : {lengthZero, bit24, byteMarker}) EXPECT_EQ(KZ_PLAY_DecFrame(d, f, out.data()), 0);
  for (uint8_t b : out) ASSERT_EQ(b, 0x11);
  const std::vector<uint8_t> fill = Fill(0x30);
  EXPECT_EQ(KZ_PLAY_DecFrame(d, fill.data(), out.data()), 8);
  std::vector<uint8_t> after = out;
  EXPECT_EQ(KZ_PLAY_DecFrame(d, lengthZero, out.data()), 8) << "the result of the last accepted frame";
  EXPECT_EQ(out, after);
  KZ_PLAY_DecFree(d);
}

TEST(Standalone, GarbageDecodesWithoutFaults) {
  std::mt19937 rng(99);
  for (uint32_t format : kztest::kPackedFormatWords) {
    KZ_DECODER d = KZ_PLAY_DecInitEx(176, 144, static_cast<int32_t>(format));
    ASSERT_NE(d, nullptr);
    std::vector<uint8_t> out(176 * 144 * 4);
    for (int round = 0; round < 20; ++round) {
      const uint32_t length = 8 + 4 * (rng() % 1000);
      std::vector<uint8_t> f(length);
      for (uint8_t& b : f) b = static_cast<uint8_t>(rng());
      const uint32_t h = 1u | (rng() & 2u) | length;
      f[0] = static_cast<uint8_t>(h);
      f[1] = static_cast<uint8_t>(h >> 8);
      f[2] = 0;
      f[3] = 0;
      EXPECT_EQ(KZ_PLAY_DecFrame(d, f.data(), out.data()), static_cast<int32_t>(length));
    }
    KZ_PLAY_DecFree(d);
  }
}

TEST(Standalone, ImpossibleSizesGiveNoDecoder) {
  EXPECT_EQ(KZ_PLAY_DecInit(0, 288), nullptr);
  EXPECT_EQ(KZ_PLAY_DecInit(-16, 288), nullptr);
  EXPECT_EQ(KZ_PLAY_DecInitEx(8192, 16, KZ_FORMAT_YUY2), nullptr);
  EXPECT_EQ(KZ_PLAY_DecFrame(nullptr, nullptr, nullptr), 0);
  KZ_PLAY_DecFree(nullptr);
}

}  // namespace
