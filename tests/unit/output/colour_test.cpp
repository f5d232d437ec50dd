#include "output/colour.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kz {
namespace {

// ---- Range tables: the formulas and the values that tell them apart ----

struct RangeCase {
  int in, luma, chroma;
};
class RangeTableTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeTableTest, Value) {
  const RangeCase c = GetParam();
  const RangeTables& t = GetRangeTables();
  if (c.luma >= 0) {
    EXPECT_EQ(t.luma[c.in], c.luma) << "luma " << c.in;
  }
  if (c.chroma >= 0) {
    EXPECT_EQ(t.chroma[c.in], c.chroma) << "chroma " << c.in;
  }
}
// -1: not telling for that table.
INSTANTIATE_TEST_SUITE_P(Telling, RangeTableTest,
                         ::testing::Values(RangeCase{0, 0, 0}, RangeCase{16, 0, 0}, RangeCase{17, 1, 3},
                                           RangeCase{100, 97, 97}, RangeCase{127, 129, 127},
                                           RangeCase{128, 130, 128}, RangeCase{129, 131, 129},
                                           RangeCase{235, 255, 249}, RangeCase{236, 255, -1},
                                           RangeCase{240, 255, 255}, RangeCase{241, 255, 255},
                                           RangeCase{255, 255, 255}));

TEST(RangeTables, WholeTablesFollowTheFormulas) {
  const RangeTables& t = GetRangeTables();
  for (int i = 0; i < 256; ++i) {
    int y = i <= 16 ? 0 : i >= 236 ? 255 : static_cast<int>((i - 16) * 255.0 / 219.0);
    double q = (i - 128) * 127.0 / 112.0;
    int c = i <= 16 ? 0 : i >= 241 ? 255 : 128 + static_cast<int>(q);  // cast truncates toward zero
    EXPECT_EQ(t.luma[i], y) << i;
    EXPECT_EQ(t.chroma[i], c) << i;
  }
}

// ---- ExpandRange modes ----

TEST(ExpandRange, PackedModeMapsLumaAndChromaBytes) {
  // Y0 Cb Y1 Cr groups; luma 16 -> 0, 235 -> 255, 240 -> 255, chroma 128,
  // 240, 16 -> 128, 255, 0.
  std::vector<uint8_t> row = {16, 128, 235, 240, 240, 16, 128, 17};
  ExpandRange(row.data(), 8, 1, 8, kExpandPacked);
  EXPECT_EQ(row, (std::vector<uint8_t>{0, 128, 255, 255, 255, 0, 130, 3}));
}

TEST(ExpandRange, PlaneModesUseOneTableAndTheStride) {
  // Two rows of 3 bytes, 5 bytes apart: the 2 bytes between rows stay.
  std::vector<uint8_t> luma = {17, 128, 235, 99, 99, 17, 128, 235};
  std::vector<uint8_t> chroma = luma;
  ExpandRange(luma.data(), 3, 2, 5, kExpandLuma);
  ExpandRange(chroma.data(), 3, 2, 5, kExpandChroma);
  EXPECT_EQ(luma, (std::vector<uint8_t>{1, 130, 255, 99, 99, 1, 130, 255}));
  EXPECT_EQ(chroma, (std::vector<uint8_t>{3, 128, 249, 99, 99, 3, 128, 249}));
}

class ExpandRangeNoOp : public ::testing::TestWithParam<std::pair<int, int>> {};
TEST_P(ExpandRangeNoOp, LeavesTheBuffer) {
  std::vector<uint8_t> buf(16, 100);
  ExpandRange(buf.data(), 16, GetParam().second, 16, GetParam().first);
  EXPECT_EQ(buf, std::vector<uint8_t>(16, 100));
}
INSTANTIATE_TEST_SUITE_P(BadModeOrRows, ExpandRangeNoOp,
                         ::testing::Values(std::make_pair(3, 1), std::make_pair(-1, 1), std::make_pair(0, 0),
                                           std::make_pair(1, -5)));

TEST(ExpandRange, PartialGroupStopsAtWidthBytes) {
  // widthBytes 6 of a packed row: bytes 6 and 7 belong to someone else.
  std::vector<uint8_t> buf = {16, 16, 16, 16, 16, 16, 77, 77};
  ExpandRange(buf.data(), 6, 1, 6, kExpandPacked);
  EXPECT_EQ(buf, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 77, 77}));
}

// ---- Colour records: what SetVideoColor stores and GetVideoColor reports ----

struct RecordCase {
  int32_t b, c, s, h;            // set
  VideoColorRecord stored;
  int32_t rb, rc, rs, rh;        // read back
};
class VideoColorRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(VideoColorRecordTest, StoreAndReadBack) {
  const RecordCase& c = GetParam();
  VideoColorRecord r = MakeVideoColorRecord(c.b, c.c, c.s, c.h);
  EXPECT_EQ(r.brightnessOffset, c.stored.brightnessOffset);
  EXPECT_EQ(r.contrastDivisor, c.stored.contrastDivisor);
  EXPECT_EQ(r.saturationDivisor, c.stored.saturationDivisor);
  EXPECT_EQ(r.hueOffset, c.stored.hueOffset);
  VideoColorSettings s = ReadVideoColorRecord(r);
  EXPECT_EQ(s.brightness, c.rb);
  EXPECT_EQ(s.contrast, c.rc);
  EXPECT_EQ(s.saturation, c.rs);
  EXPECT_EQ(s.hue, c.rh);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoColorRecordTest,
    ::testing::Values(
        RecordCase{64, 64, 64, 64, {0, 0, 0, 0}, 64, 64, 64, 64},            // neutral
        RecordCase{100, 100, 64, 64, {72, 1, 0, 0}, 100, 128, 64, 64},      // 100 reads back as 128
        RecordCase{127, 96, 96, 80, {126, 2, 2, 16}, 127, 96, 96, 80},       // 96 reads back exactly
        RecordCase{0, 0, 32, 48, {-128, -1, -2, -16}, 0, 0, 32, 48},
        RecordCase{128, 128, 128, 0, {128, 1, 1, -64}, 128, 128, 128, 0},
        RecordCase{64, 129, -1, 64, {0, 0, 0, 0}, 64, 64, 64, 64},           // divisor 0: no change
        RecordCase{1, 65, 63, 127, {-126, 64, -64, 63}, 1, 65, 63, 127}));

TEST(VideoColorRecord, ZeroRecordReportsNeutral) {
  VideoColorSettings s = ReadVideoColorRecord(VideoColorRecord{});
  EXPECT_EQ(s.brightness, 64);
  EXPECT_EQ(s.contrast, 64);
  EXPECT_EQ(s.saturation, 64);
  EXPECT_EQ(s.hue, 64);
}

TEST(VideoColorRecords, RegionsOutsideZeroToThreeAreRefused) {
  VideoColorRecords records;
  VideoColorRecord r = MakeVideoColorRecord(100, 100, 100, 100);
  EXPECT_TRUE(records.Store(3, r));
  EXPECT_FALSE(records.Store(4, r));
  EXPECT_FALSE(records.Store(-1, r));
  VideoColorRecord out{7, 7, 7, 7};
  EXPECT_FALSE(records.Load(4, out));
  EXPECT_EQ(out.brightnessOffset, 7);
  EXPECT_TRUE(records.Load(3, out));
  EXPECT_EQ(out.brightnessOffset, r.brightnessOffset);
  EXPECT_EQ(records.Load(0).brightnessOffset, 0);
}

// ---- AdjustPicture ----

// A 4-pixel, 1-row picture: pixel 0 Cb, 1 Cr, 2 Cb, 3 Cr.
struct AdjustCase {
  const char* name;
  int32_t b, c, s, h;
  std::vector<uint8_t> in, out;
};
class AdjustPictureTest : public ::testing::TestWithParam<AdjustCase> {};

TEST_P(AdjustPictureTest, Pixels) {
  const AdjustCase& c = GetParam();
  std::vector<uint8_t> pic = c.in;
  AdjustPicture(pic.data(), static_cast<int32_t>(pic.size() / 2), 1, MakeVideoColorRecord(c.b, c.c, c.s, c.h));
  EXPECT_EQ(pic, c.out);
}
const std::vector<uint8_t> kSample = {0, 16, 100, 128, 130, 200, 255, 240};
INSTANTIATE_TEST_SUITE_P(
    Settings, AdjustPictureTest,
    ::testing::Values(
        AdjustCase{"Neutral", 64, 64, 64, 64, kSample, kSample},
        AdjustCase{"Brightness127Adds126", 127, 64, 64, 64, kSample, {126, 16, 226, 128, 255, 200, 255, 240}},
        AdjustCase{"Brightness0Subtracts128", 0, 64, 64, 64, kSample, {0, 16, 0, 128, 2, 200, 127, 240}},
        // Stored offset 128: its low 8 bits read as -128.
        AdjustCase{"Brightness128WrapsToMinus128", 128, 64, 64, 64, kSample, {0, 16, 0, 128, 2, 200, 127, 240}},
        // Doubles luma (saturating) and the colour difference (saturating).
        AdjustCase{"Contrast128Doubles", 64, 128, 64, 64, kSample, {0, 0, 200, 128, 255, 255, 255, 255}},
        AdjustCase{"Contrast0BlackAndGrey", 64, 0, 64, 64, kSample, {0, 128, 0, 128, 0, 128, 0, 128}},
        AdjustCase{"ContrastAbove128NoChange", 64, 200, 64, 64, kSample, kSample},
        AdjustCase{"ContrastBelow0NoChange", 64, -10, 64, 64, kSample, kSample},
        AdjustCase{"Saturation128OnlyChroma", 64, 64, 128, 64, kSample, {0, 0, 100, 128, 130, 255, 255, 255}},
        AdjustCase{"Saturation32HalvesDifference", 64, 64, 32, 64, {50, 16, 50, 200, 50, 129, 50, 127},
                   {50, 72, 50, 164, 50, 129, 50, 127}},
        AdjustCase{"Hue80RaisesCr", 64, 64, 64, 80, {9, 100, 9, 100, 9, 230, 9, 230},
                   {9, 100, 9, 132, 9, 230, 9, 255}},
        AdjustCase{"Hue48RaisesCb", 64, 64, 64, 48, {9, 100, 9, 100, 9, 230, 9, 230},
                   {9, 132, 9, 100, 9, 255, 9, 230}}),
    [](const ::testing::TestParamInfo<AdjustCase>& p) { return std::string(p.param.name); });

TEST(AdjustPicture, StepsApplyInOrderContrastSaturationBrightness) {
  // Contrast 128 (Y 100 -> 200, ch 150 -> 172), saturation 128 (172 -> 216),
  // brightness 70 (+12): 212 and 216.
  std::vector<uint8_t> pic = {100, 150, 100, 150};
  AdjustPicture(pic.data(), 2, 1, MakeVideoColorRecord(70, 128, 128, 64));
  EXPECT_EQ(pic, (std::vector<uint8_t>{212, 216, 212, 216}));
}

TEST(AdjustPicture, RowsFollowWithoutGaps) {
  std::vector<uint8_t> pic(2 * 8 * 3, 50);
  AdjustPicture(pic.data(), 8, 3, MakeVideoColorRecord(74, 64, 64, 64));
  for (size_t i = 0; i < pic.size(); ++i) EXPECT_EQ(pic[i], i % 2 == 0 ? 70 : 50) << i;
}

// ---- PackedToPlanar420 ----

std::vector<uint8_t> Pattern(int width, int height) {
  std::vector<uint8_t> p(2u * width * height);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + i / 13);
  return p;
}

TEST(PackedToPlanar420, Cif) {
  const int w = 352, h = 288;
  std::vector<uint8_t> src = Pattern(w, h);
  std::vector<uint8_t> out(w * h * 3 / 2 + 4, 0xEE);
  uint8_t* y = out.data();
  uint8_t* cb = y + w * h;
  uint8_t* cr = y + w * h * 5 / 4;
  PackedToPlanar420(y, cb, cr, src.data(), w, h, w);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) ASSERT_EQ(y[r * w + x], src[2 * (r * w + x)]) << r << "," << x;
  for (int r = 0; r < h / 2; ++r) {
    for (int x = 0; x < w / 2; ++x) {
      const uint8_t* up = &src[2 * (2 * r * w) + 4 * x];
      const uint8_t* down = up + 2 * w;
      ASSERT_EQ(cb[r * w / 2 + x], (up[1] + down[1]) / 2) << r << "," << x;
      ASSERT_EQ(cr[r * w / 2 + x], (up[3] + down[3]) / 2) << r << "," << x;
    }
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[w * h * 3 / 2 + i], 0xEE);
}

TEST(PackedToPlanar420, PixelsBeyondAMultipleOfEightAreNotWritten) {
  const int w = 356, h = 4;
  std::vector<uint8_t> src = Pattern(w, h);
  std::vector<uint8_t> y(w * h, 0xEE), cb(w * h / 4, 0xEE), cr(w * h / 4, 0xEE);
  PackedToPlanar420(y.data(), cb.data(), cr.data(), src.data(), w, h, w);
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < w; ++x) {
      if (x < 352) {
        EXPECT_EQ(y[r * w + x], src[2 * (r * w + x)]);
      } else {
        EXPECT_EQ(y[r * w + x], 0xEE) << r << "," << x;
      }
    }
  }
  for (int r = 0; r < h / 2; ++r)
    for (int x = 176; x < w / 2; ++x) {
      EXPECT_EQ(cb[r * (w / 2) + x], 0xEE);
      EXPECT_EQ(cr[r * (w / 2) + x], 0xEE);
    }
}

}  // namespace
}  // namespace kz
