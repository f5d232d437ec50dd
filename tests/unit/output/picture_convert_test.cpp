// The player's picture in the pull API's layouts: sizes, refusals, and the
// pixels against ffmpeg's swscale and Pillow (RGB within a stated tolerance,
// luma exact, 4:2:0 chroma exactly one rounding step from ffmpeg's rounded
// mean) and against a plain loop of the 4:2:0 rule.
#include "output/picture_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "output/colour.h"
#include "test_tools.h"

namespace kz {
namespace {

std::vector<uint8_t> RandomPicture(uint32_t width, uint32_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> p(2 * static_cast<size_t>(width) * height);
  for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
  // A band of extremes, where the clamps act.
  for (size_t i = 0; i < p.size() / 8; ++i) p[i] = (rng() & 1) ? 255 : 0;
  return p;
}

// ---- Sizes ----

struct BytesCase {
  PixelLayout layout;
  uint32_t width, height, bytes;
};
class PictureBytesTest : public ::testing::TestWithParam<BytesCase> {};
TEST_P(PictureBytesTest, Value) {
  const BytesCase c = GetParam();
  EXPECT_EQ(PictureBytes(c.layout, c.width, c.height), c.bytes);
}
INSTANTIATE_TEST_SUITE_P(
    Layouts, PictureBytesTest,
    ::testing::Values(BytesCase{PixelLayout::YUY2, 704, 576, 811008}, BytesCase{PixelLayout::I420, 704, 576, 608256},
                      BytesCase{PixelLayout::I420, 5, 3, 15 + 2 * 3 * 2}, BytesCase{PixelLayout::RGB24, 2, 1, 6},
                      BytesCase{PixelLayout::BGR24, 4080, 4080, 3u * 4080 * 4080},
                      BytesCase{PixelLayout::RGB32, 352, 288, 405504}, BytesCase{PixelLayout::Gray, 7, 9, 63},
                      BytesCase{PixelLayout::RGB24, 0, 10, 0}, BytesCase{PixelLayout::RGB24, 10, 4081, 0},
                      BytesCase{static_cast<PixelLayout>(0), 16, 16, 0},
                      BytesCase{static_cast<PixelLayout>(7), 16, 16, 0}));

struct RefuseCase {
  const char* name;
  uint32_t width, height;
  int32_t layout;
};
class ConvertRefuses : public ::testing::TestWithParam<RefuseCase> {};
TEST_P(ConvertRefuses, LeavesTheOutput) {
  const RefuseCase c = GetParam();
  std::vector<uint8_t> in(2 * 4082 * 2, 100), out(4 * 4082 * 2, 0xA5);
  EXPECT_FALSE(ConvertPacked(in.data(), c.width, c.height, static_cast<PixelLayout>(c.layout), out.data()));
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xA5));
}
INSTANTIATE_TEST_SUITE_P(Cases, ConvertRefuses,
                         ::testing::Values(RefuseCase{"odd_width", 7, 2, 3}, RefuseCase{"no_width", 0, 2, 3},
                                           RefuseCase{"too_wide", 4082, 2, 2}, RefuseCase{"no_rows", 16, 0, 6},
                                           RefuseCase{"layout_0", 16, 2, 0}, RefuseCase{"layout_7", 16, 2, 7}),
                         [](const ::testing::TestParamInfo<RefuseCase>& c) { return std::string(c.param.name); });

TEST(ConvertPacked, RefusesNullPointers) {
  std::vector<uint8_t> buf(64);
  EXPECT_FALSE(ConvertPacked(nullptr, 4, 2, PixelLayout::RGB24, buf.data()));
  EXPECT_FALSE(ConvertPacked(buf.data(), 4, 2, PixelLayout::RGB24, nullptr));
}

// ---- The colour rule at telling points ----

struct RgbCase {
  uint8_t y, cb, cr, r, g, b;
};
class FullRangeRgb : public ::testing::TestWithParam<RgbCase> {};
TEST_P(FullRangeRgb, OnePair) {
  const RgbCase c = GetParam();
  const uint8_t in[4] = {c.y, c.cb, c.y, c.cr};
  uint8_t rgb[6], bgr[6], bgrx[8];
  ASSERT_TRUE(ConvertPacked(in, 2, 1, PixelLayout::RGB24, rgb));
  ASSERT_TRUE(ConvertPacked(in, 2, 1, PixelLayout::BGR24, bgr));
  ASSERT_TRUE(ConvertPacked(in, 2, 1, PixelLayout::RGB32, bgrx));
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(rgb[3 * k], c.r);
    EXPECT_EQ(rgb[3 * k + 1], c.g);
    EXPECT_EQ(rgb[3 * k + 2], c.b);
    EXPECT_EQ(bgr[3 * k], c.b);
    EXPECT_EQ(bgr[3 * k + 2], c.r);
    EXPECT_EQ(bgrx[4 * k], c.b);
    EXPECT_EQ(bgrx[4 * k + 1], c.g);
    EXPECT_EQ(bgrx[4 * k + 2], c.r);
    EXPECT_EQ(bgrx[4 * k + 3], 255);
  }
}
// Grey stays grey; the largest colour differences (1.402 x 127 = 178.1,
// 1.772 x -128 = -226.8 rounds to -227, 0.344 x 127 - 0.714 x 128 =
// -47.7 rounds to -48); clamps at both ends.
INSTANTIATE_TEST_SUITE_P(Points, FullRangeRgb,
                         ::testing::Values(RgbCase{128, 128, 128, 128, 128, 128}, RgbCase{0, 128, 128, 0, 0, 0},
                                           RgbCase{255, 128, 128, 255, 255, 255},
                                           RgbCase{50, 128, 255, 228, 0, 50},
                                           RgbCase{240, 0, 128, 240, 255, 13},
                                           RgbCase{0, 255, 0, 0, 48, 225}));

// ---- Independent implementations ----

struct Size {
  uint32_t width, height;
};
std::string SizeName(const ::testing::TestParamInfo<Size>& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

class AgainstOthers : public ::testing::TestWithParam<Size> {
protected:
  void SetUp() override {
    const Size s = GetParam();
    picture_ = RandomPicture(s.width, s.height, s.width * 7919 + s.height);
    path_ = test::ScratchDir() + "/in.yuy2";
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(picture_.data(), 1, picture_.size(), f), picture_.size());
    std::fclose(f);
  }
  // swscale's conversion of the picture as full-range BT.601 into pixFmt.
  std::vector<uint8_t> Ffmpeg(const char* pixFmt) const {
    const Size s = GetParam();
    const std::string cmd = "ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuyv422 -color_range pc -s " +
                            std::to_string(s.width) + "x" + std::to_string(s.height) + " -i '" + path_ +
                            "' -vf scale=in_range=full:out_range=full:in_color_matrix=bt601:out_color_matrix=bt601"
                            " -f rawvideo -pix_fmt " + pixFmt + " -";
    int status = 0;
    const std::string out = test::RunCommand(cmd, &status);
    EXPECT_EQ(status, 0) << "ffmpeg must be installed: " << cmd;
    return std::vector<uint8_t>(out.begin(), out.end());
  }
  std::vector<uint8_t> Ours(PixelLayout layout) const {
    const Size s = GetParam();
    std::vector<uint8_t> out(PictureBytes(layout, s.width, s.height));
    EXPECT_TRUE(ConvertPacked(picture_.data(), s.width, s.height, layout, out.data()));
    return out;
  }
  std::vector<uint8_t> picture_;
  std::string path_;
};

// The largest difference of a byte, and the mean difference: rounding
// differences only, so well below one step on average.
void ExpectWithin(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs, int tolerance,
                  const char* what) {
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  int worst = 0;
  double sum = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    const int d = std::abs(ours[i] - theirs[i]);
    worst = std::max(worst, d);
    sum += d;
  }
  EXPECT_LE(worst, tolerance) << what;
  EXPECT_LT(sum / static_cast<double>(ours.size()), 0.6) << what;
}

// swscale rounds each of its 15-bit products separately: within 2.
TEST_P(AgainstOthers, RgbLayoutsMatchFfmpeg) {
  ExpectWithin(Ours(PixelLayout::RGB24), Ffmpeg("rgb24"), 2, "rgb24");
  ExpectWithin(Ours(PixelLayout::BGR24), Ffmpeg("bgr24"), 2, "bgr24");
  ExpectWithin(Ours(PixelLayout::RGB32), Ffmpeg("bgra"), 2, "bgra");
}

// Pillow's fixed-point JPEG conversion: within 1.
TEST_P(AgainstOthers, Rgb24MatchesPillow) {
  const Size s = GetParam();
  int status = 0;
  const std::string out = test::RunCommand(std::string("'") + KZ_PYTHON3 + "' '" + KZ_TEST_SOURCE_DIR +
                                               "/yuy2_pillow.py' '" + path_ + "' " + std::to_string(s.width) + " " +
                                               std::to_string(s.height),
                                           &status);
  ASSERT_EQ(status, 0) << "python3 with Pillow (python3-pil) must be installed";
  ExpectWithin(Ours(PixelLayout::RGB24), std::vector<uint8_t>(out.begin(), out.end()), 1, "pillow");
}

// Luma exactly; chroma floors the mean where swscale rounds it, so it is
// one lower exactly where the two rows' sum is odd. For an odd height
// swscale resamples chroma rows by (height + 1) / 2 / height rather than
// pairing them, and on widths off a multiple of 16 its last columns take
// another path that rounds otherwise; there only luma is compared (I420Rule
// covers chroma).
TEST_P(AgainstOthers, I420AndGrayMatchFfmpeg) {
  const Size s = GetParam();
  const std::vector<uint8_t> ours = Ours(PixelLayout::I420), theirs = Ffmpeg("yuv420p");
  ASSERT_EQ(ours.size(), theirs.size());
  const size_t luma = static_cast<size_t>(s.width) * s.height;
  EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + luma, theirs.begin()));
  const uint32_t cw = s.width / 2, ch = (s.height + 1) / 2;
  int wrong = 0;
  const uint32_t pairedRows = s.height % 2 || s.width % 16 ? 0 : ch;
  for (int plane = 0; plane < 2; ++plane)
    for (uint32_t y = 0; y < pairedRows; ++y)
      for (uint32_t x = 0; x < cw; ++x) {
        const size_t at = luma + (plane * ch + y) * cw + x;
        const size_t top = (2 * y * s.width + 2 * x) * 2 + 1 + 2 * plane, bottom = top + 2 * s.width;
        const int odd = (picture_[top] + picture_[bottom]) & 1;
        wrong += ours[at] + odd != theirs[at];
      }
  EXPECT_EQ(wrong, 0);
  const std::vector<uint8_t> gray = Ours(PixelLayout::Gray);
  EXPECT_EQ(gray, Ffmpeg("gray"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, AgainstOthers,
                         ::testing::Values(Size{704, 576}, Size{352, 289}, Size{2, 1}, Size{6, 5}, Size{34, 4},
                                           Size{4080, 2}, Size{32, 2}),
                         SizeName);

// ---- The 4:2:0 rule, bit-exact, and its one implementation ----

class I420Rule : public ::testing::TestWithParam<Size> {};
TEST_P(I420Rule, FloorOfTheMean) {
  const Size s = GetParam();
  const std::vector<uint8_t> in = RandomPicture(s.width, s.height, s.height * 31 + s.width);
  std::vector<uint8_t> out(PictureBytes(PixelLayout::I420, s.width, s.height));
  ASSERT_TRUE(ConvertPacked(in.data(), s.width, s.height, PixelLayout::I420, out.data()));
  const uint32_t cw = s.width / 2, ch = (s.height + 1) / 2;
  std::vector<uint8_t> want(out.size());
  for (uint32_t y = 0; y < s.height; ++y)
    for (uint32_t x = 0; x < s.width; ++x) want[y * s.width + x] = in[(y * s.width + x) * 2];
  for (uint32_t y = 0; y < ch; ++y)
    for (uint32_t x = 0; x < cw; ++x)
      for (int plane = 0; plane < 2; ++plane) {
        const size_t top = (2 * y * s.width + 2 * x) * 2 + 1 + 2 * plane;
        const size_t bottom = 2 * y + 1 < s.height ? top + 2 * s.width : top;
        want[s.width * s.height + (plane * ch + y) * cw + x] = static_cast<uint8_t>((in[top] + in[bottom]) / 2);
      }
  EXPECT_EQ(out, want);
}
INSTANTIATE_TEST_SUITE_P(Sizes, I420Rule,
                         ::testing::Values(Size{2, 1}, Size{2, 2}, Size{8, 3}, Size{30, 7}, Size{704, 576},
                                           Size{720, 577}, Size{4080, 5}),
                         SizeName);

// The decode callback's planar output is the same rule on its 8-pixel groups.
TEST(I420Rule, DecodeCallbackPlanarAgrees) {
  const uint32_t w = 352, h = 288;
  const std::vector<uint8_t> in = RandomPicture(w, h, 5);
  std::vector<uint8_t> pull(PictureBytes(PixelLayout::I420, w, h)), callback(pull.size());
  ASSERT_TRUE(ConvertPacked(in.data(), w, h, PixelLayout::I420, pull.data()));
  PackedToPlanar420(callback.data(), callback.data() + w * h, callback.data() + w * h * 5 / 4, in.data(), w, h, w);
  EXPECT_EQ(pull, callback);
}

TEST(ConvertPacked, Yuy2IsACopy) {
  const std::vector<uint8_t> in = RandomPicture(6, 3, 9);
  std::vector<uint8_t> out(in.size());
  ASSERT_TRUE(ConvertPacked(in.data(), 6, 3, PixelLayout::YUY2, out.data()));
  EXPECT_EQ(out, in);
}

}  // namespace
}  // namespace kz
