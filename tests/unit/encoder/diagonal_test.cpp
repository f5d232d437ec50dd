// Diagonal half-sample prediction: this syntax averages the two horizontal
// averages (rounding twice) where the standard rounds once over four
// samples. The cross-check streams avoid the case; these tests cover it.
#include <cstdio>
#include <string>
#include <vector>

#include "decoder/video_decoder.h"
#include "encoder.h"
#include "gtest/gtest.h"
#include "plane.h"
#include "test_support.h"

namespace kz {
namespace enctest {
namespace {

struct DiagonalCase {
  const char* name;
  uint8_t a, b, c, d;  // p(0,0), p(1,0), p(0,1), p(1,1)
  int cascaded, standard;
};

std::ostream& operator<<(std::ostream& os, const DiagonalCase& k) { return os << k.name; }

class EncDiagonalSample : public testing::TestWithParam<DiagonalCase> {};

TEST_P(EncDiagonalSample, CascadedAverageDiffersFromFourSampleAverage) {
  const DiagonalCase& k = GetParam();
  const uint8_t source[2][2] = {{k.a, k.b}, {k.c, k.d}};
  uint8_t ours = 0, standard = 0;
  enc::PredictBlock(&source[0][0], 2, 1, 1, 1, &ours, 1);
  enc::PredictBlockStandardDiagonal(&source[0][0], 2, 1, &standard, 1);
  EXPECT_EQ(ours, k.cascaded);
  EXPECT_EQ(standard, k.standard);
}

INSTANTIATE_TEST_SUITE_P(HandComputed, EncDiagonalSample,
                         testing::Values(DiagonalCase{"corner_one", 0, 0, 0, 1, 1, 0},
                                         DiagonalCase{"first_one", 1, 0, 0, 0, 1, 0},
                                         DiagonalCase{"two_ones", 2, 1, 1, 1, 2, 1},
                                         DiagonalCase{"cross_equal", 0, 1, 1, 0, 1, 1},
                                         DiagonalCase{"columns_equal", 10, 11, 10, 11, 11, 11},
                                         DiagonalCase{"top_of_range", 255, 255, 255, 254, 255, 255}),
                         [](const testing::TestParamInfo<DiagonalCase>& p) { return std::string(p.param.name); });

// Sample of a decoded picture with the edge replication of the reference borders.
int At(const uint8_t* plane, int stride, int w, int h, int x, int y) {
  x = x < 0 ? 0 : (x >= w ? w - 1 : x);
  y = y < 0 ? 0 : (y >= h ? h - 1 : y);
  return plane[static_cast<ptrdiff_t>(y) * stride + x];
}

// Prediction of one sample from a reference picture, by the two rules.
int Predict(const uint8_t* plane, int stride, int w, int h, int x, int y, int vx, int vy, bool cascaded) {
  const int sx = x + (vx >> 1), sy = y + (vy >> 1);
  const int p00 = At(plane, stride, w, h, sx, sy), p10 = At(plane, stride, w, h, sx + 1, sy);
  const int p01 = At(plane, stride, w, h, sx, sy + 1), p11 = At(plane, stride, w, h, sx + 1, sy + 1);
  const int fx = vx & 1, fy = vy & 1;
  if (!fx && !fy) return p00;
  if (fx && !fy) return (p00 + p10 + 1) >> 1;
  if (!fx && fy) return (p00 + p01 + 1) >> 1;
  if (cascaded) return (((p00 + p10 + 1) >> 1) + ((p01 + p11 + 1) >> 1) + 1) >> 1;
  return (p00 + p10 + p01 + p11 + 2) >> 2;
}

// Picture layout used below: planes of one W x H 4:2:0 picture, tightly packed.
struct Planes {
  const uint8_t* p[3];
  int w, h;
};

// Mismatches of one macroblock against the prediction rule; counts samples
// where the two rules differ in *differing.
int CheckMacroblock(const Planes& reference, const Planes& picture, int mbX, int mbY, int vx, int vy, bool cascaded,
                    int* differing) {
  int mismatches = 0;
  for (int p = 0; p < 3; ++p) {
    const int size = p ? 8 : 16;
    const int w = p ? reference.w / 2 : reference.w, h = p ? reference.h / 2 : reference.h;
    const int cx = p ? enc::ChromaVector(vx) : vx, cy = p ? enc::ChromaVector(vy) : vy;
    for (int j = 0; j < size; ++j)
      for (int i = 0; i < size; ++i) {
        const int x = mbX * size + i, y = mbY * size + j;
        const int expected = Predict(reference.p[p], w, w, h, x, y, cx, cy, cascaded);
        const int other = Predict(reference.p[p], w, w, h, x, y, cx, cy, !cascaded);
        if (differing) *differing += expected != other;
        mismatches += picture.p[p][static_cast<ptrdiff_t>(y) * w + x] != expected;
      }
  }
  return mismatches;
}

// Planes of a packed 4:2:0 picture of w x h.
Planes PackedPlanes(const uint8_t* data, int w, int h) {
  Planes planes{{data, data + w * h, data + w * h + w * h / 4}, w, h};
  return planes;
}

constexpr int kWidth = 64, kHeight = 48;

Yuv NoisePicture(int seed) {
  Yuv p(kWidth, kHeight);
  uint32_t s = 12345u + static_cast<uint32_t>(seed);
  auto next = [&s]() {
    s = s * 1103515245u + 12345u;
    return static_cast<uint8_t>(s >> 16);
  };
  for (auto& v : p.y) v = next();
  for (auto& v : p.u) v = next();
  for (auto& v : p.v) v = next();
  return p;
}

struct ForcedVector {
  int mbX, mbY, vx, vy;
};
// Luma diagonal; luma and chroma diagonal; chroma diagonal only (luma whole
// or half in one direction); reaching into the bottom and right borders.
const ForcedVector kForced[] = {{1, 1, 1, 1}, {2, 1, -3, 5}, {1, 2, 2, 2}, {2, 2, 1, 2}, {3, 2, 7, 9}, {0, 0, -31, -31}};

std::vector<enc::Encoder::ForcedMacroblock> ForcedList() {
  std::vector<enc::Encoder::ForcedMacroblock> list;
  for (const ForcedVector& f : kForced) {
    enc::Encoder::ForcedMacroblock m;
    m.mbX = f.mbX;
    m.mbY = f.mbY;
    m.kind = enc::Encoder::ForcedMacroblock::Inter;
    m.mvX = f.vx;
    m.mvY = f.vy;
    m.noResidual = true;
    list.push_back(m);
  }
  return list;
}

std::vector<uint8_t> PackedOutput(const PlanarDecoder& d) {
  std::vector<uint8_t> out;
  for (int p = 0; p < 3; ++p) {
    const int w = p ? kWidth / 2 : kWidth, h = p ? kHeight / 2 : kHeight;
    for (int y = 0; y < h; ++y) out.insert(out.end(), d.Plane(p) + y * d.Stride(p), d.Plane(p) + y * d.Stride(p) + w);
  }
  return out;
}

// Our decoder predicts diagonal vectors with the cascaded average, and the
// encoder's reconstruction agrees.
TEST(EncDiagonalPrediction, OurDecoderUsesCascadedAverage) {
  enc::EncoderSettings s;
  s.width = kWidth;
  s.height = kHeight;
  s.quantiser = 3;
  for (uint32_t impl : {static_cast<uint32_t>(VideoDecoderImpl::Portable), static_cast<uint32_t>(VideoDecoderImpl::Vectorised)}) {
    SCOPED_TRACE(impl);
    enc::Encoder e(s);
    e.SetForcedMacroblocks(ForcedList());
    PlanarDecoder decoder(kWidth, kHeight, impl);
    enc::EncodedFrame frame;
    std::vector<uint8_t> previous;
    for (int f = 0; f < 4; ++f) {
      ASSERT_TRUE(e.Encode(NoisePicture(f % 2).Input(), &frame));
      ASSERT_EQ(decoder.Decode(frame.bytes, VideoDecoder::NoPostFilter), static_cast<int32_t>(frame.bytes.size()));
      ASSERT_EQ(CompareWithReconstruction(e, decoder), "") << "frame " << f;
      const std::vector<uint8_t> current = PackedOutput(decoder);
      if (f > 0) {
        int differing = 0;
        for (const ForcedVector& v : kForced)
          EXPECT_EQ(CheckMacroblock(PackedPlanes(previous.data(), kWidth, kHeight),
                                    PackedPlanes(current.data(), kWidth, kHeight), v.mbX, v.mbY, v.vx, v.vy, true,
                                    &differing),
                    0)
              << "macroblock (" << v.mbX << ", " << v.mbY << ") vector (" << v.vx << ", " << v.vy << ")";
        EXPECT_GT(differing, 0) << "the content must show the difference between the rules";
      }
      previous = current;
    }
    EXPECT_GT(e.Stats().halfSample[3], 0u);
    EXPECT_GT(e.Stats().chromaDiagonal, 0u);
  }
}

// ffmpeg, given the same diagonal vectors in a standard stream, predicts
// with the four-sample average: the two syntaxes differ exactly there.
TEST(EncDiagonalPrediction, FfmpegUsesFourSampleAverage) {
  enc::EncoderSettings s;
  s.width = kWidth;
  s.height = kHeight;
  s.quantiser = 3;
  s.mpeg4Compatible = true;  // forced vectors bypass the restriction
  enc::Encoder encoder(s);
  encoder.SetForcedMacroblocks(ForcedList());
  PlanarDecoder ours(kWidth, kHeight, static_cast<uint32_t>(VideoDecoderImpl::Auto));
  std::vector<uint8_t> stream, decoded;
  enc::EncodedFrame frame;
  const int frames = 3;
  for (int f = 0; f < frames; ++f) {
    ASSERT_TRUE(encoder.Encode(NoisePicture(f % 2).Input(), &frame));
    stream.insert(stream.end(), frame.mpeg4.begin(), frame.mpeg4.end());
    ASSERT_EQ(ours.Decode(frame.bytes, VideoDecoder::NoPostFilter), static_cast<int32_t>(frame.bytes.size()));
    const std::vector<uint8_t> out = PackedOutput(ours);
    decoded.insert(decoded.end(), out.begin(), out.end());
  }
  const std::string path = TempPath("diagonal.m4v");
  ASSERT_TRUE(WriteFile(path, stream));
  std::vector<uint8_t> reference;
  ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -f m4v -i " + path +
                             " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -",
                         &reference));
  std::remove(path.c_str());
  const size_t frameBytes = kWidth * kHeight * 3 / 2;
  ASSERT_EQ(reference.size(), frameBytes * frames);
  for (int f = 1; f < frames; ++f) {
    const Planes ffPrevious = PackedPlanes(reference.data() + (f - 1) * frameBytes, kWidth, kHeight);
    const Planes ffCurrent = PackedPlanes(reference.data() + f * frameBytes, kWidth, kHeight);
    const Planes ourPrevious = PackedPlanes(decoded.data() + (f - 1) * frameBytes, kWidth, kHeight);
    const Planes ourCurrent = PackedPlanes(decoded.data() + f * frameBytes, kWidth, kHeight);
    int differing = 0;
    for (const ForcedVector& v : kForced) {
      EXPECT_EQ(CheckMacroblock(ffPrevious, ffCurrent, v.mbX, v.mbY, v.vx, v.vy, false, nullptr), 0)
          << "ffmpeg, frame " << f << " macroblock (" << v.mbX << ", " << v.mbY << ")";
      EXPECT_EQ(CheckMacroblock(ourPrevious, ourCurrent, v.mbX, v.mbY, v.vx, v.vy, true, &differing), 0)
          << "ours, frame " << f << " macroblock (" << v.mbX << ", " << v.mbY << ")";
    }
    EXPECT_GT(differing, 0);
  }
}

}  // namespace
}  // namespace enctest
}  // namespace kz
