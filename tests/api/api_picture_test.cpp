// Colour settings, BMP conversion and snapshots, through the exports only.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "KZPlaySDK.h"

namespace {

// A port no other suite of this program uses.
constexpr KZ_PORT kPort = 117;

std::vector<uint8_t> ReadAll(const std::string& name) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}
bool Exists(const std::string& name) {
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f != nullptr) std::fclose(f);
  return f != nullptr;
}
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

// Files in the working directory (wine and Linux alike), removed afterwards.
class ApiPicture : public ::testing::Test {
protected:
  std::string Name(const std::string& stem) {
    std::string n = "api_picture_" + stem + ".bmp";
    std::remove(n.c_str());
    names_.push_back(n);
    return n;
  }
  void TearDown() override {
    for (const std::string& n : names_) std::remove(n.c_str());
  }
  std::vector<std::string> names_;
};

// ---- Colour ----

TEST_F(ApiPicture, VideoColorRoundTrip) {
  ASSERT_EQ(KZ_PLAY_SetVideoColor(kPort, 100, 100, 64, 64, 0), 1);
  int32_t b = 0, c = 0, s = 0, h = 0;
  ASSERT_EQ(KZ_PLAY_GetVideoColor(kPort, &b, &c, &s, &h, 0), 1);
  EXPECT_EQ(b, 100);
  EXPECT_EQ(c, 128);  // 64 / 36 = 1: contrast 100 reads back as 128
  EXPECT_EQ(s, 64);
  EXPECT_EQ(h, 64);

  ASSERT_EQ(KZ_PLAY_SetVideoColor(kPort, 0, 96, 32, 127, 3), 1);
  ASSERT_EQ(KZ_PLAY_GetVideoColor(kPort, &b, &c, &s, &h, 3), 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 96);
  EXPECT_EQ(s, 32);
  EXPECT_EQ(h, 127);
  // Region 3 left region 0 alone.
  ASSERT_EQ(KZ_PLAY_GetVideoColor(kPort, &b, &c, &s, &h, 0), 1);
  EXPECT_EQ(b, 100);

  ASSERT_EQ(KZ_PLAY_SetVideoColor(kPort, 64, 64, 64, 64, 0), 1);
  ASSERT_EQ(KZ_PLAY_GetVideoColor(kPort, &b, &c, &s, &h, 0), 1);
  EXPECT_EQ(b, 64);
  EXPECT_EQ(c, 64);
  EXPECT_EQ(s, 64);
  EXPECT_EQ(h, 64);
}

TEST_F(ApiPicture, VideoColorRegionsOutsideZeroToThree) {
  ASSERT_EQ(KZ_PLAY_SetVideoColor(kPort - 1, 64, 64, 64, 64, 1), 1);
  for (int32_t region : {4, -1, 1000}) {
    EXPECT_EQ(KZ_PLAY_SetVideoColor(kPort - 1, 10, 10, 10, 10, region), 1) << region;
    int32_t b = -7, c = -7, s = -7, h = -7;
    EXPECT_EQ(KZ_PLAY_GetVideoColor(kPort - 1, &b, &c, &s, &h, region), 1) << region;
    EXPECT_EQ(b, -7);
    EXPECT_EQ(c, -7);
    EXPECT_EQ(s, -7);
    EXPECT_EQ(h, -7);
  }
  int32_t b = 0, c = 0, s = 0, h = 0;
  ASSERT_EQ(KZ_PLAY_GetVideoColor(kPort - 1, &b, &c, &s, &h, 1), 1);
  EXPECT_EQ(b, 64);  // nothing was stored by the refused regions
  EXPECT_EQ(h, 64);
}

TEST_F(ApiPicture, FreshPortReportsNeutral) {
  int32_t b = 0, c = 0, s = 0, h = 0;
  ASSERT_EQ(KZ_PLAY_GetVideoColor(kPort - 2, &b, &c, &s, &h, 2), 1);
  EXPECT_EQ(b, 64);
  EXPECT_EQ(c, 64);
  EXPECT_EQ(s, 64);
  EXPECT_EQ(h, 64);
}

TEST_F(ApiPicture, BadPortsGiveZero) {
  int32_t v = 0;
  uint8_t pixels[64] = {};
  const std::string name = Name("badport");
  for (KZ_PORT port : {128, -1, 999, 0x7FFFFFFF}) {
    EXPECT_EQ(KZ_PLAY_SetVideoColor(port, 64, 64, 64, 64, 0), 0) << port;
    EXPECT_EQ(KZ_PLAY_GetVideoColor(port, &v, &v, &v, &v, 0), 0) << port;
    EXPECT_EQ(KZ_PLAY_SnapShot(port, name.c_str()), 0) << port;
    EXPECT_EQ(KZ_PLAY_ConvertToBMPFile(port, pixels, 64, 4, 4, 258, name.c_str()), 0) << port;
  }
  EXPECT_FALSE(Exists(name));
}

// ---- ConvertToBMPFile ----

struct TypeCase {
  int32_t type;
  uint32_t bits, compression, offBits, bytesPerPixel;
};
class ApiConvertToBmp : public ApiPicture, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(ApiConvertToBmp, WritesHeadersAndRows) {
  const TypeCase t = GetParam();
  const int32_t w = 352, h = 288;
  std::vector<uint8_t> buffer(static_cast<size_t>(w) * h * (t.type == 258 ? 2 : t.bytesPerPixel));
  if (t.type == 258) {
    for (size_t i = 0; i < buffer.size(); i += 2) {
      buffer[i] = 235;
      buffer[i + 1] = 128;
    }
    for (int32_t x = 0; x < w; ++x) buffer[2 * x] = 16;  // a black top row
  } else {
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i / (w * t.bytesPerPixel));
  }
  const std::string name = Name("type" + std::to_string(t.type));
  ASSERT_EQ(KZ_PLAY_ConvertToBMPFile(kPort, buffer.data(), 0, w, h, t.type, name.c_str()), 1);
  std::vector<uint8_t> f = ReadAll(name);
  const uint32_t image = w * h * t.bytesPerPixel;
  ASSERT_EQ(f.size(), t.offBits + image);
  if (t.type == 258) {
    EXPECT_EQ(f.size(), 304182u);
  }
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(Le32(f, 2), f.size());
  EXPECT_EQ(Le32(f, 6), 0u);
  EXPECT_EQ(Le32(f, 10), t.offBits);
  EXPECT_EQ(Le32(f, 14), 40u);
  EXPECT_EQ(Le32(f, 18), static_cast<uint32_t>(w));
  EXPECT_EQ(Le32(f, 22), static_cast<uint32_t>(h));
  EXPECT_EQ(Le16(f, 26), 1u);
  EXPECT_EQ(Le16(f, 28), t.bits);
  EXPECT_EQ(Le32(f, 30), t.compression);
  EXPECT_EQ(Le32(f, 34), image);
  if (t.type == 1026) {
    EXPECT_EQ(Le32(f, 54), 0xF800u);
    EXPECT_EQ(Le32(f, 58), 0x07E0u);
    EXPECT_EQ(Le32(f, 62), 0x001Fu);
  }
  // Bottom row first in the file.
  const size_t rowBytes = static_cast<size_t>(w) * t.bytesPerPixel;
  const uint8_t* lastStored = &f[t.offBits + (h - 1) * rowBytes];
  if (t.type == 258) {
    EXPECT_EQ(f[t.offBits], 254);   // bottom row white
    EXPECT_EQ(lastStored[0], 0);    // top row black
  } else {
    EXPECT_EQ(f[t.offBits], static_cast<uint8_t>(h - 1));  // the caller's last row
    EXPECT_EQ(lastStored[0], 0);     // the caller's first row
  }
}
INSTANTIATE_TEST_SUITE_P(Types, ApiConvertToBmp,
                         ::testing::Values(TypeCase{258, 24, 0, 54, 3}, TypeCase{516, 32, 0, 54, 4},
                                           TypeCase{1026, 16, 3, 66, 2}),
                         [](const ::testing::TestParamInfo<TypeCase>& p) { return std::to_string(p.param.type); });

TEST_F(ApiPicture, ConvertOtherTypesLeaveAnEmptyFile) {
  uint8_t pixels[64] = {};
  for (int32_t type : {259, 0, 0x303}) {
    const std::string name = Name("other" + std::to_string(type));
    EXPECT_EQ(KZ_PLAY_ConvertToBMPFile(kPort, pixels, 64, 4, 4, type, name.c_str()), 1) << type;
    EXPECT_TRUE(Exists(name)) << type;
    EXPECT_TRUE(ReadAll(name).empty()) << type;
  }
}

TEST_F(ApiPicture, ConvertNameFailuresSetLastError) {
  uint8_t pixels[64] = {};
  EXPECT_EQ(KZ_PLAY_ConvertToBMPFile(kPort, pixels, 64, 4, 4, 258, ""), 0);
  EXPECT_EQ(KZ_PLAY_GetLastError(kPort), 2);
  EXPECT_EQ(KZ_PLAY_ConvertToBMPFile(kPort, pixels, 64, 4, 4, 258, "kz_no_such_dir/x.bmp"), 0);
  EXPECT_EQ(KZ_PLAY_GetLastError(kPort), 9);
  EXPECT_EQ(KZ_PLAY_ConvertToBMPFile(kPort, pixels, 64, 4, 4, 259, nullptr), 0);
  EXPECT_EQ(KZ_PLAY_GetLastError(kPort), 2);
}

// ---- SnapShot ----

TEST_F(ApiPicture, SnapShotNeedsAPlayingPortThatShowedAPicture) {
  const std::string name = Name("snap");
  EXPECT_EQ(KZ_PLAY_SnapShot(kPort, name.c_str()), 0);
  EXPECT_EQ(KZ_PLAY_SnapShot(kPort, ""), 0);
  EXPECT_EQ(KZ_PLAY_SnapShot(kPort, nullptr), 0);
  EXPECT_FALSE(Exists(name));
}

}  // namespace
