// BMP files read back by independent readers: Pillow and ImageMagick.
#include "output/bmp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "output_formats.h"
#include "test_tools.h"

namespace kz {
namespace {

using test::Le16;
using test::Le32;

std::vector<uint8_t> Packed(int w, int h, uint8_t y, uint8_t cb, uint8_t cr) {
  std::vector<uint8_t> p(2u * w * h);
  for (size_t i = 0; i < p.size(); i += 4) {
    p[i] = y;
    p[i + 1] = cb;
    p[i + 2] = y;
    p[i + 3] = cr;
  }
  return p;
}

// A picture whose rows and columns can be told apart.
std::vector<uint8_t> Gradient(int w, int h) {
  std::vector<uint8_t> p(2u * w * h);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) {
      p[2 * (r * w + x)] = static_cast<uint8_t>(16 + (x * 219) / w);
      p[2 * (r * w + x) + 1] = static_cast<uint8_t>(x % 2 == 0 ? 16 + (r * 224) / h : 240 - (r * 224) / h);
    }
  return p;
}

// ---- The colour cases of the conversion ----

struct ColourCase {
  uint8_t y, cb, cr;
  uint8_t r, g, b;
};
class BgrColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(BgrColourTest, UniformPictureThroughPillow) {
  const ColourCase c = GetParam();
  const int w = 16, h = 16;
  std::vector<uint8_t> packed = Packed(w, h, c.y, c.cb, c.cr);
  const std::string file = test::ScratchDir() + "/colour.bmp";
  ASSERT_EQ(ConvertToBmpFile(packed.data(), w, h, kBmpTypePacked, file.c_str()), BmpResult::kWritten);
  test::PillowImage img = test::ReadWithPillow(file);
  ASSERT_TRUE(img.ok);
  ASSERT_EQ(img.rgb.size(), 3u * w * h);
  for (size_t i = 0; i < img.rgb.size(); i += 3) {
    ASSERT_EQ(img.rgb[i], c.r) << i;
    ASSERT_EQ(img.rgb[i + 1], c.g) << i;
    ASSERT_EQ(img.rgb[i + 2], c.b) << i;
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, BgrColourTest,
                         ::testing::Values(ColourCase{16, 128, 128, 0, 0, 0},
                                           // 1.164 x 219 = 254.916, truncated
                                           ColourCase{235, 128, 128, 254, 254, 254},
                                           // R 305.2 limited to 255, G 41.44, B 130.368
                                           ColourCase{128, 128, 240, 255, 41, 130},
                                           ColourCase{0, 0, 0, 0, 131, 0},       // negatives limited to 0
                                           ColourCase{255, 255, 255, 255, 128, 255}));

TEST(PackedToBgr24, ChromaPairsBelongToTheirHalfOfTheGroup) {
  // Pixels 0, 1 use Cb0/Cr0, pixels 2, 3 Cb1/Cr1.
  const uint8_t src[8] = {128, 128, 128, 240, 128, 240, 128, 128};
  uint8_t out[12];
  PackedToBgr24(src, 4, 1, out, true);
  const uint8_t expect[12] = {130, 41, 255, 130, 41, 255, 255, 87, 130, 255, 87, 130};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], expect[i]) << i;
}

TEST(PackedToBgr24, RowOrder) {
  const int w = 4, h = 3;
  std::vector<uint8_t> src = Packed(w, h, 16, 128, 128);
  src[2 * (0 * w)] = 235;  // top-left pixel white
  std::vector<uint8_t> top(3 * w * h), bottom(3 * w * h);
  PackedToBgr24(src.data(), w, h, top.data(), true);
  PackedToBgr24(src.data(), w, h, bottom.data(), false);
  EXPECT_EQ(top[0], 254);
  EXPECT_EQ(bottom[3 * w * (h - 1)], 254);
  EXPECT_EQ(bottom[0], 0);
}

// ---- Every picture type: headers, size, bit depth and pixels ----

struct TypeCase {
  int32_t type;
  uint32_t bits, compression, offBits, bytesPerPixel;
  const char* pillowRawMode;   // how Pillow reads the pixel layout
  const char* magickCompression;
};
class BmpTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(BmpTypeTest, HeadersAndPixelsReadBack) {
  const TypeCase c = GetParam();
  const int w = 48, h = 32;
  std::vector<uint8_t> buffer;
  if (c.type == kBmpTypePacked) {
    buffer = Gradient(w, h);
  } else {
    buffer.resize(static_cast<size_t>(w) * h * c.bytesPerPixel);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>((i * 37) ^ (i / 96));
  }
  const std::string file = test::ScratchDir() + "/type.bmp";
  ASSERT_EQ(ConvertToBmpFile(buffer.data(), w, h, c.type, file.c_str()), BmpResult::kWritten);

  std::vector<uint8_t> bytes = test::ReadFileBytes(file);
  const uint32_t imageBytes = w * h * c.bytesPerPixel;
  ASSERT_EQ(bytes.size(), c.offBits + imageBytes);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  EXPECT_EQ(Le32(bytes, 2), bytes.size());
  EXPECT_EQ(Le32(bytes, 6), 0u);  // reserved
  EXPECT_EQ(Le32(bytes, 10), c.offBits);
  EXPECT_EQ(Le32(bytes, 14), 40u);
  EXPECT_EQ(Le32(bytes, 18), static_cast<uint32_t>(w));
  EXPECT_EQ(Le32(bytes, 22), static_cast<uint32_t>(h));
  EXPECT_EQ(Le16(bytes, 26), 1u);
  EXPECT_EQ(Le16(bytes, 28), c.bits);
  EXPECT_EQ(Le32(bytes, 30), c.compression);
  EXPECT_EQ(Le32(bytes, 34), imageBytes);
  for (int at = 38; at < 54; at += 4) EXPECT_EQ(Le32(bytes, at), 0u) << at;
  if (c.type == kBmpTypeRgb565) {
    EXPECT_EQ(Le32(bytes, 54), 0xF800u);
    EXPECT_EQ(Le32(bytes, 58), 0x07E0u);
    EXPECT_EQ(Le32(bytes, 62), 0x001Fu);
  }

  test::PillowImage img = test::ReadWithPillow(file);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.width, w);
  EXPECT_EQ(img.height, h);
  EXPECT_EQ(img.format, "BMP");
  EXPECT_EQ(img.rawMode, c.pillowRawMode);
  EXPECT_EQ(img.compression, static_cast<int>(c.compression));
  ASSERT_EQ(img.rgb.size(), 3u * w * h);

  std::vector<uint8_t> bgr;
  if (c.type == kBmpTypePacked) {
    bgr.resize(3u * w * h);
    PackedToBgr24(buffer.data(), w, h, bgr.data(), true);
  }
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* px = &img.rgb[3 * (r * w + x)];  // Pillow: top row first, R G B
      if (c.type == kBmpTypePacked) {
        const uint8_t* e = &bgr[3 * (r * w + x)];
        ASSERT_EQ(px[0], e[2]) << r << "," << x;
        ASSERT_EQ(px[1], e[1]) << r << "," << x;
        ASSERT_EQ(px[2], e[0]) << r << "," << x;
      } else if (c.type == kBmpTypeRgb32) {
        const uint8_t* e = &buffer[4 * (r * w + x)];  // B G R X, top row first
        ASSERT_EQ(px[0], e[2]) << r << "," << x;
        ASSERT_EQ(px[1], e[1]) << r << "," << x;
        ASSERT_EQ(px[2], e[0]) << r << "," << x;
      } else {
        const uint32_t v = buffer[2 * (r * w + x)] | buffer[2 * (r * w + x) + 1] << 8;
        ASSERT_EQ(px[0] >> 3, (v >> 11) & 0x1F) << r << "," << x;
        ASSERT_EQ(px[1] >> 2, (v >> 5) & 0x3F) << r << "," << x;
        ASSERT_EQ(px[2] >> 3, v & 0x1F) << r << "," << x;
      }
    }
  }

  // ImageMagick: a version-3 (40-byte header) BMP of this size, and pixels
  // that agree with Pillow's (to the 5 and 6 bits of RGB565).
  const std::string id = test::Identify("%m %w %h %C", file);
  if (!id.empty()) {
    EXPECT_EQ(id, "BMP3 " + std::to_string(w) + " " + std::to_string(h) + " " + c.magickCompression);
    std::vector<uint8_t> magick = test::ReadWithMagick(file);
    ASSERT_EQ(magick.size(), img.rgb.size());
    const int shift[3] = {c.type == kBmpTypeRgb565 ? 3 : 0, c.type == kBmpTypeRgb565 ? 2 : 0,
                          c.type == kBmpTypeRgb565 ? 3 : 0};
    for (size_t i = 0; i < magick.size(); ++i)
      ASSERT_EQ(magick[i] >> shift[i % 3], img.rgb[i] >> shift[i % 3]) << "byte " << i;
  }
}
INSTANTIATE_TEST_SUITE_P(Types, BmpTypeTest,
                         ::testing::Values(TypeCase{kBmpTypePacked, 24, 0, 54, 3, "BGR", "None"},
                                           TypeCase{kBmpTypeRgb32, 32, 0, 54, 4, "BGRX", "None"},
                                           // BI_BITFIELDS: ImageMagick names no compression for it
                                           TypeCase{kBmpTypeRgb565, 16, 3, 66, 2, "BGR;16", "Undefined"}),
                         [](const ::testing::TestParamInfo<TypeCase>& i) { return std::to_string(i.param.type); });

TEST(ConvertToBmpFile, OtherTypesLeaveTheFileEmpty) {
  const std::string dir = test::ScratchDir();
  for (int32_t type : {0, 259, KZ_FORMAT_RGB24, KZ_FORMAT_RGB555, 1025, -1}) {
    const std::string file = dir + "/other" + std::to_string(type) + ".bmp";
    uint8_t pixel[64] = {};
    EXPECT_EQ(ConvertToBmpFile(pixel, 4, 4, type, file.c_str()), BmpResult::kWritten) << type;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr) << type;
    std::fclose(f);
    EXPECT_TRUE(test::ReadFileBytes(file).empty()) << type;
  }
}

TEST(ConvertToBmpFile, NameAndFileFailures) {
  uint8_t pixel[64] = {};
  EXPECT_EQ(ConvertToBmpFile(pixel, 4, 4, kBmpTypePacked, ""), BmpResult::kEmptyName);
  EXPECT_EQ(ConvertToBmpFile(pixel, 4, 4, kBmpTypePacked, nullptr), BmpResult::kEmptyName);
  const std::string missing = test::ScratchDir() + "/no/such/dir/x.bmp";
  EXPECT_EQ(ConvertToBmpFile(pixel, 4, 4, kBmpTypePacked, missing.c_str()), BmpResult::kNotCreated);
  EXPECT_EQ(ConvertToBmpFile(pixel, 4, 4, 259, missing.c_str()), BmpResult::kNotCreated);
}

TEST(ConvertToBmpFile, ImpossibleSizesAndMissingBufferFailWithoutWriting) {
  const std::string dir = test::ScratchDir();
  uint8_t pixel[64] = {};
  struct Case {
    const uint8_t* buffer;
    int32_t w, h;
  } cases[] = {{nullptr, 4, 4}, {pixel, 0, 4}, {pixel, 4, -4}, {pixel, 0x10000, 0x10000}, {pixel, -16, -16}};
  for (const Case& c : cases) {
    for (int32_t type : {kBmpTypePacked, kBmpTypeRgb32, kBmpTypeRgb565}) {
      const std::string file = dir + "/bad.bmp";
      EXPECT_EQ(ConvertToBmpFile(c.buffer, c.w, c.h, type, file.c_str()), BmpResult::kFailed)
          << c.w << "x" << c.h << " type " << type;
      EXPECT_TRUE(test::ReadFileBytes(file).empty());
    }
  }
}

// ---- WriteBmp24 ----

TEST(WriteBmp24, TopRowFirstBufferIsStoredBottomUp) {
  const int w = 16, h = 2;
  std::vector<uint8_t> bgr(3 * w * h, 0);
  bgr[0] = 10;  // top-left blue
  bgr[1] = 20;
  bgr[2] = 30;
  const std::string file = test::ScratchDir() + "/w.bmp";
  ASSERT_EQ(WriteBmp24(file.c_str(), bgr.data(), 24, w, h), 1);
  std::vector<uint8_t> bytes = test::ReadFileBytes(file);
  ASSERT_EQ(bytes.size(), 54u + 3 * w * h);
  EXPECT_EQ(bytes[54 + 3 * w], 10);  // second stored row is the top row
  test::PillowImage img = test::ReadWithPillow(file);
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.rgb[0], 30);
  EXPECT_EQ(img.rgb[1], 20);
  EXPECT_EQ(img.rgb[2], 10);
}

TEST(WriteBmp24, Refusals) {
  uint8_t px[48] = {};
  EXPECT_EQ(WriteBmp24("", px, 24, 4, 4), 0);
  EXPECT_EQ(WriteBmp24(nullptr, px, 24, 4, 4), 0);
  const std::string missing = test::ScratchDir() + "/no/dir/x.bmp";
  EXPECT_EQ(WriteBmp24(missing.c_str(), px, 24, 4, 4), 0);
}

}  // namespace
}  // namespace kz
