// Independent check: ffmpeg's MPEG-4 Part 2 decoder reads the standard
// stream written from the same coding decisions; its pictures must agree
// with our decoder's up to the inverse transforms' rounding.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "decoder/video_decoder.h"
#include "encoder.h"
#include "gtest/gtest.h"
#include "test_support.h"

namespace kz {
namespace enctest {
namespace {

constexpr double kMinimumPsnr = 48.0;

struct CrossCase {
  const char* name;
  int width, height, quantiser, frames;
  bool testsrc2;  // ffmpeg's testsrc2, else the synthetic content
  int intraPeriod;
};

std::ostream& operator<<(std::ostream& os, const CrossCase& c) { return os << c.name; }

class EncFfmpegCrossCheck : public testing::TestWithParam<CrossCase> {};

TEST_P(EncFfmpegCrossCheck, FfmpegPicturesMatchOurs) {
  const CrossCase& c = GetParam();
  std::vector<Yuv> source;
  const int frames = SequenceLength(c.frames);
  if (c.testsrc2) {
    source = TestSrc2Frames(c.width, c.height, frames);
    ASSERT_EQ(source.size(), static_cast<size_t>(frames)) << "ffmpeg must be installed (testsrc2)";
  } else {
    for (int f = 0; f < frames; ++f) source.push_back(SyntheticFrame(c.width, c.height, f));
  }
  enc::EncoderSettings s;
  s.width = static_cast<uint32_t>(c.width);
  s.height = static_cast<uint32_t>(c.height);
  s.quantiser = c.quantiser;
  s.intraPeriod = c.intraPeriod;
  s.mpeg4Compatible = true;
  enc::Encoder encoder(s);
  ASSERT_TRUE(encoder.Valid());
  PlanarDecoder ours(s.width, s.height, static_cast<uint32_t>(VideoDecoderImpl::Auto));
  ASSERT_TRUE(ours.Valid());

  const int w16 = static_cast<int>(encoder.CodedWidth()), h16 = static_cast<int>(encoder.CodedHeight());
  const size_t frameBytes = static_cast<size_t>(w16) * static_cast<size_t>(h16) * 3 / 2;
  std::vector<uint8_t> stream, decoded;
  decoded.reserve(frameBytes * source.size());
  enc::EncodedFrame frame;
  double encoderPsnrSum = 0, encoderPsnrMin = 99;
  for (size_t f = 0; f < source.size(); ++f) {
    ASSERT_TRUE(encoder.Encode(source[f].Input(), &frame));
    ASSERT_FALSE(frame.mpeg4.empty());
    stream.insert(stream.end(), frame.mpeg4.begin(), frame.mpeg4.end());
    ASSERT_EQ(ours.Decode(frame.bytes, VideoDecoder::NoPostFilter), static_cast<int32_t>(frame.bytes.size()));
    for (int p = 0; p < 3; ++p) {
      const int h = p ? h16 / 2 : h16;
      const int w = p ? w16 / 2 : w16;
      for (int y = 0; y < h; ++y) {
        const uint8_t* row = ours.Plane(p) + static_cast<ptrdiff_t>(y) * ours.Stride(p);
        decoded.insert(decoded.end(), row, row + w);
      }
    }
    const double psnr = Psnr(source[f].y.data(), c.width, encoder.ReconstructedPlane(0), encoder.ReconstructedStride(0),
                             c.width, c.height);
    encoderPsnrSum += psnr;
    encoderPsnrMin = std::min(encoderPsnrMin, psnr);
  }
  const enc::EncoderStats& st = encoder.Stats();
  EXPECT_EQ(st.halfSample[3], 0u) << "the cross-check stream must avoid diagonal luma prediction";
  EXPECT_EQ(st.chromaDiagonal, 0u) << "the cross-check stream must avoid diagonal chroma prediction";

  const std::string path = TempPath(std::string(c.name) + ".m4v");
  ASSERT_TRUE(WriteFile(path, stream));
  std::vector<uint8_t> reference;
  const std::string cmd = "ffmpeg -nostdin -v error -f m4v -i " + path + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -";
  ASSERT_TRUE(RunCommand(cmd, &reference)) << cmd;
  std::remove(path.c_str());
  ASSERT_EQ(reference.size(), decoded.size()) << "ffmpeg decoded " << reference.size() / frameBytes << " of "
                                              << source.size() << " pictures";

  double lowest[3] = {99, 99, 99};
  for (size_t f = 0; f < source.size(); ++f) {
    const uint8_t* a = reference.data() + f * frameBytes;
    const uint8_t* b = decoded.data() + f * frameBytes;
    const size_t offsets[3] = {0, static_cast<size_t>(w16) * h16, static_cast<size_t>(w16) * h16 * 5 / 4};
    for (int p = 0; p < 3; ++p) {
      const int w = p ? w16 / 2 : w16, h = p ? h16 / 2 : h16;
      const double psnr = Psnr(a + offsets[p], w, b + offsets[p], w, w, h);
      lowest[p] = std::min(lowest[p], psnr);
      EXPECT_GE(psnr, kMinimumPsnr) << "picture " << f << " plane " << "YUV"[p];
    }
  }
  std::printf("[ %s ] q %d: lowest PSNR ffmpeg vs ours Y %.2f U %.2f V %.2f dB; encoder vs source Y mean %.2f min %.2f dB; "
              "%llu bytes (MPEG-4 %zu)\n",
              c.name, c.quantiser, lowest[0], lowest[1], lowest[2], encoderPsnrSum / static_cast<double>(source.size()),
              encoderPsnrMin, (unsigned long long)st.bytes, stream.size());
}

INSTANTIATE_TEST_SUITE_P(
    Streams, EncFfmpegCrossCheck,
    testing::Values(CrossCase{"testsrc2_cif_q2", 352, 288, 2, 100, true, 25},
                    CrossCase{"testsrc2_cif_q5", 352, 288, 5, 100, true, 25},
                    CrossCase{"testsrc2_cif_q12", 352, 288, 12, 100, true, 25},
                    CrossCase{"testsrc2_cif_q31", 352, 288, 31, 100, true, 25},
                    CrossCase{"testsrc2_d1_q5", 704, 576, 5, 30, true, 50},
                    CrossCase{"synthetic_350x290_q2", 350, 290, 2, 60, false, 30},
                    CrossCase{"synthetic_cif_q31", 352, 288, 31, 60, false, 100}),
    [](const testing::TestParamInfo<CrossCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace enctest
}  // namespace kz
