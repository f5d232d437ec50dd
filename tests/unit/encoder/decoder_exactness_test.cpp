// The decoder must reproduce the encoder's reconstruction sample for sample
// (NoPostFilter output): both follow the same arithmetic, written apart.
#include <cstdio>
#include <string>
#include <vector>

#include "decoder/video_decoder.h"
#include "encoder.h"
#include "gtest/gtest.h"
#include "test_support.h"

namespace kz {
namespace enctest {
namespace {

struct ExactCase {
  const char* name;
  int width, height, quantiser, frames;
  bool wordForm;
  enc::AcPredictionMode acPrediction;
  int intraRefresh;
  int fillEvery;  // a fill frame after every n-th picture, 0 none
};

std::ostream& operator<<(std::ostream& os, const ExactCase& c) { return os << c.name; }

class EncDecoderExactness : public testing::TestWithParam<ExactCase> {};

TEST_P(EncDecoderExactness, DecoderReproducesEncoderReconstruction) {
  const ExactCase& c = GetParam();
  enc::EncoderSettings s;
  s.width = static_cast<uint32_t>(c.width);
  s.height = static_cast<uint32_t>(c.height);
  s.quantiser = c.quantiser;
  s.wordForm = c.wordForm;
  s.acPrediction = c.acPrediction;
  s.intraRefresh = c.intraRefresh;
  enc::Encoder encoder(s);
  ASSERT_TRUE(encoder.Valid());
  PlanarDecoder portable(s.width, s.height, static_cast<uint32_t>(VideoDecoderImpl::Portable));
  PlanarDecoder vectorised(s.width, s.height, static_cast<uint32_t>(VideoDecoderImpl::Vectorised));
  ASSERT_TRUE(portable.Valid());
  ASSERT_TRUE(vectorised.Valid());
  PlanarDecoder* decoders[2] = {&portable, &vectorised};
  const char* implNames[2] = {"portable", "vectorised"};

  enc::EncodedFrame frame;
  const int frames = SequenceLength(c.frames);
  for (int f = 0; f < frames; ++f) {
    const Yuv picture = SyntheticFrame(c.width, c.height, f);
    ASSERT_TRUE(encoder.Encode(picture.Input(), &frame)) << "frame " << f;
    ASSERT_EQ(frame.bytes.size() % 4, 0u);
    ASSERT_EQ((frame.bytes[0] & 1) != 0, c.wordForm) << "byte-order mark of frame " << f;
    for (int d = 0; d < 2; ++d) {
      ASSERT_EQ(decoders[d]->Decode(frame.bytes, VideoDecoder::NoPostFilter), static_cast<int32_t>(frame.bytes.size()))
          << implNames[d] << " frame " << f;
      const std::string mismatch = CompareWithReconstruction(encoder, *decoders[d]);
      ASSERT_EQ(mismatch, "") << implNames[d] << " decoder, frame " << f << (frame.keyFrame ? " (I)" : " (P)");
    }
    if (c.fillEvery && (f + 1) % c.fillEvery == 0) {
      const uint8_t grey = static_cast<uint8_t>(16 + 7 * f);
      ASSERT_TRUE(encoder.EncodeFill(grey, &frame));
      for (int d = 0; d < 2; ++d) {
        ASSERT_EQ(decoders[d]->Decode(frame.bytes, VideoDecoder::NoPostFilter), 8) << implNames[d];
        const uint8_t* y = decoders[d]->Plane(0);
        const uint8_t* u = decoders[d]->Plane(1);
        const uint8_t* v = decoders[d]->Plane(2);
        ASSERT_EQ(y[0], grey);
        ASSERT_EQ(y[decoders[d]->Stride(0) * 3 + 5], grey);
        ASSERT_EQ(u[7], 128);
        ASSERT_EQ(v[decoders[d]->Stride(2) + 1], 128);
      }
    }
  }
  const enc::EncoderStats& st = encoder.Stats();
  std::printf("[ %s ] I %llu P %llu fill %llu | MB intra %llu (in P %llu) inter %llu skip %llu | AC pred L %llu A %llu off %llu | "
              "esc %llu/%llu/%llu | half %llu/%llu/%llu/%llu chroma-diag %llu | %llu bytes\n",
              c.name, (unsigned long long)st.iPictures, (unsigned long long)st.pPictures,
              (unsigned long long)st.fillFrames, (unsigned long long)st.intraMbs, (unsigned long long)st.intraMbsInP,
              (unsigned long long)st.interMbs, (unsigned long long)st.skippedMbs,
              (unsigned long long)st.acPredFromLeft, (unsigned long long)st.acPredFromAbove,
              (unsigned long long)st.acPredOff, (unsigned long long)st.escapeLevel, (unsigned long long)st.escapeRun,
              (unsigned long long)st.escapeFixed, (unsigned long long)st.halfSample[0],
              (unsigned long long)st.halfSample[1], (unsigned long long)st.halfSample[2],
              (unsigned long long)st.halfSample[3], (unsigned long long)st.chromaDiagonal,
              (unsigned long long)st.bytes);
  EXPECT_GT(st.pPictures, 0u);
  EXPECT_GT(st.interMbs, 0u);
}

// The sequences above are only as good as the paths they take: one short
// run must reach every kind of macroblock, prediction and escape.
TEST(EncDecoderCoverage, EveryCodingPathReachesTheDecoder) {
  enc::EncoderSettings s;
  s.quantiser = 12;
  s.intraRefresh = 9;
  s.intraPeriod = 12;
  enc::Encoder encoder(s);
  PlanarDecoder decoder(s.width, s.height, static_cast<uint32_t>(VideoDecoderImpl::Auto));
  enc::EncodedFrame frame;
  for (int f = 0; f < 30; ++f) {
    ASSERT_TRUE(encoder.Encode(SyntheticFrame(352, 288, 25 + f).Input(), &frame));
    ASSERT_EQ(decoder.Decode(frame.bytes, VideoDecoder::NoPostFilter), static_cast<int32_t>(frame.bytes.size()));
    ASSERT_EQ(CompareWithReconstruction(encoder, decoder), "") << "frame " << f;
  }
  const enc::EncoderStats& st = encoder.Stats();
  EXPECT_GT(st.iPictures, 1u);
  EXPECT_GT(st.intraMbsInP, 0u);
  EXPECT_GT(st.interMbs, 0u);
  EXPECT_GT(st.skippedMbs, 0u);
  EXPECT_GT(st.acPredFromLeft, 0u);
  EXPECT_GT(st.acPredFromAbove, 0u);
  EXPECT_GT(st.acPredOff, 0u);
  EXPECT_GT(st.acPredMixedMbs, 0u);
  EXPECT_GT(st.escapeLevel, 0u);
  EXPECT_GT(st.escapeRun, 0u);
  EXPECT_GT(st.escapeFixed, 0u);
  for (int k = 0; k < 4; ++k) EXPECT_GT(st.halfSample[k], 0u) << "half-sample case " << k;
  EXPECT_GT(st.chromaDiagonal, 0u);
}

using enc::AcPredictionMode;
// 100 frames of each size at every quantiser, except that 704x576 runs 100
// frames at one quantiser and shorter sequences at the others.
INSTANTIATE_TEST_SUITE_P(
    Sizes, EncDecoderExactness,
    testing::Values(
        ExactCase{"cif_q2_word", 352, 288, 2, 100, true, AcPredictionMode::Auto, 0, 0},
        ExactCase{"cif_q5_byte", 352, 288, 5, 100, false, AcPredictionMode::Auto, 0, 17},
        ExactCase{"cif_q12_word_refresh", 352, 288, 12, 100, true, AcPredictionMode::Auto, 11, 0},
        ExactCase{"cif_q31_word_fill", 352, 288, 31, 100, true, AcPredictionMode::Auto, 0, 9},
        ExactCase{"d1_q5_word", 704, 576, 5, 100, true, AcPredictionMode::Auto, 0, 0},
        ExactCase{"d1_q2_byte", 704, 576, 2, 50, false, AcPredictionMode::Auto, 0, 0},
        ExactCase{"d1_q12_word", 704, 576, 12, 50, true, AcPredictionMode::Always, 0, 0},
        ExactCase{"d1_q31_byte", 704, 576, 31, 50, false, AcPredictionMode::Auto, 0, 7},
        ExactCase{"odd350x290_q2_byte", 350, 290, 2, 100, false, AcPredictionMode::Always, 0, 0},
        ExactCase{"odd350x290_q5_word", 350, 290, 5, 100, true, AcPredictionMode::Never, 0, 13},
        ExactCase{"odd350x290_q12_byte", 350, 290, 12, 100, false, AcPredictionMode::Auto, 7, 0},
        ExactCase{"odd350x290_q31_word", 350, 290, 31, 100, true, AcPredictionMode::Auto, 0, 0}),
    [](const testing::TestParamInfo<ExactCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace enctest
}  // namespace kz
