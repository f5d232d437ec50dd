// Every kernel of the vectorised table against its portable twin on random
// input, and whole streams through both implementations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "decoder/dsp.h"
#include "test_frames.h"

namespace kz::test {
namespace {

class DspEquivalence : public ::testing::Test {
protected:
  const dec::DspTable* c_ = dec::GetDsp(dec::DspVariant::Portable);
  const dec::DspTable* v_ = dec::GetDsp(dec::DspVariant::Vectorised);
  std::mt19937 rng_{1234};
  uint8_t Byte() { return static_cast<uint8_t>(rng_()); }
  void Fill(uint8_t* p, size_t n, int spread) {
    const int base = static_cast<int>(rng_() % 256);
    for (size_t i = 0; i < n; ++i) {
      const int d = spread ? static_cast<int>(rng_() % (2 * spread + 1)) - spread : 0;
      p[i] = static_cast<uint8_t>(std::max(0, std::min(255, base + d)));
    }
  }
};

TEST_F(DspEquivalence, Transform) {
  for (int round = 0; round < 3000; ++round) {
    alignas(16) int16_t a[64], b[64];
    const int kind = round % 4;
    for (int i = 0; i < 64; ++i) {
      int v = 0;
      if (kind == 0) v = static_cast<int>(rng_() % 4096) - 2048;
      if (kind == 1 && rng_() % 8 == 0) v = static_cast<int>(rng_() % 600) - 300;
      if (kind == 2) v = static_cast<int16_t>(rng_());
      if (kind == 3 && i < 8) v = static_cast<int>(rng_() % 2048) - 1024;
      a[i] = b[i] = static_cast<int16_t>(v);
    }
    uint8_t pa[8 * 24], pb[8 * 24];
    Fill(pa, sizeof(pa), 40);
    std::memcpy(pb, pa, sizeof(pa));
    if (round & 1) {
      c_->idctAdd(pa + 3, 24, a);
      v_->idctAdd(pb + 3, 24, b);
    } else {
      c_->idctPut(pa + 3, 24, a);
      v_->idctPut(pb + 3, 24, b);
    }
    ASSERT_EQ(0, std::memcmp(pa, pb, sizeof(pa))) << "round " << round;
  }
}

TEST_F(DspEquivalence, MotionCompensation) {
  for (int round = 0; round < 2000; ++round) {
    uint8_t src[20 * 48], da[20 * 48], db[20 * 48];
    Fill(src, sizeof(src), round % 3 ? 255 : 2);
    Fill(da, sizeof(da), 255);
    std::memcpy(db, da, sizeof(da));
    const int kind = round % 4, offset = static_cast<int>(rng_() % 7);
    if (round & 4) {
      c_->mc16[kind](da + offset, src + offset, 48, 16);
      v_->mc16[kind](db + offset, src + offset, 48, 16);
    } else {
      c_->mc8[kind](da + offset, src + offset, 48, 8);
      v_->mc8[kind](db + offset, src + offset, 48, 8);
    }
    ASSERT_EQ(0, std::memcmp(da, db, sizeof(da))) << "case " << kind;
  }
}

TEST_F(DspEquivalence, DeblockingEdges) {
  int wide = 0, narrow = 0, none = 0;  // changes beyond the two edge samples, at them only, none
  for (int round = 0; round < 4000; ++round) {
    uint8_t a[16 * 16], b[16 * 16];
    // Mostly near-flat content with a step, so both modes are reached.
    Fill(a, sizeof(a), round % 5 == 0 ? 60 : round % 5);
    if (round & 1)
      for (int r = 0; r < 16; ++r)
        for (int i = 8; i < 16; ++i) a[r * 16 + i] = static_cast<uint8_t>(std::min(255, a[r * 16 + i] + round % 9));
    if (round % 3 == 0)  // the two strips of an 8-row call in different modes
      for (int r = 8; r < 12; ++r)
        for (int i = 0; i < 16; ++i) a[r * 16 + i] = static_cast<uint8_t>((i & 1) ? 200 : 30);
    std::memcpy(b, a, sizeof(a));
    uint8_t before[16 * 16];
    std::memcpy(before, a, sizeof(a));
    const int q = round % 7 == 0 ? 0 : 1 + static_cast<int>(rng_() % 31);
    if ((round & 2) && (round & 8)) {
      c_->verticalEdge8(a + 4 * 16 + 8, 16, q);
      v_->verticalEdge8(b + 4 * 16 + 8, 16, q);
    } else if (round & 2) {
      c_->verticalEdge(a + 4 * 16 + 8, 16, q);
      v_->verticalEdge(b + 4 * 16 + 8, 16, q);
    } else {
      c_->horizontalEdge(a + 8 * 16 + 4, 16, q);
      v_->horizontalEdge(b + 8 * 16 + 4, 16, q);
    }
    ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "round " << round;
    int changedFar = 0, changedNear = 0;
    for (int r = 0; r < 16; ++r)
      for (int i = 0; i < 16; ++i) {
        if (a[r * 16 + i] == before[r * 16 + i]) continue;
        const int across = (round & 2) ? i : r;  // distance axis
        (across == 7 || across == 8 ? changedNear : changedFar)++;
      }
    if (changedFar) ++wide;
    else if (changedNear) ++narrow;
    else ++none;
  }
  EXPECT_GT(wide, 100) << "flat-area mode reached";
  EXPECT_GT(narrow, 100) << "default mode reached";
  EXPECT_GT(none, 100);
}

TEST_F(DspEquivalence, ConvertersAndFills) {
  for (int format = 1; format <= 5; ++format) {
    ASSERT_NE(v_->convertPair[format], nullptr);
    for (int round = 0; round < 50; ++round) {
      const int width = 16 * (1 + round % 5);
      uint8_t y0[80], y1[80], u[40], v[40];
      for (uint8_t* p : {y0, y1}) Fill(p, 80, 255);
      for (uint8_t* p : {u, v}) Fill(p, 40, 255);
      uint8_t a0[320], a1[320], b0[320], b1[320];
      std::memset(a0, 1, sizeof(a0));
      std::memset(a1, 1, sizeof(a1));
      std::memset(b0, 1, sizeof(b0));
      std::memset(b1, 1, sizeof(b1));
      c_->convertPair[format](y0, y1, u, v, a0, a1, width);
      v_->convertPair[format](y0, y1, u, v, b0, b1, width);
      ASSERT_EQ(0, std::memcmp(a0, b0, sizeof(a0))) << "format " << format;
      ASSERT_EQ(0, std::memcmp(a1, b1, sizeof(a1))) << "format " << format;
      const uint8_t g = Byte();
      c_->fillRow[format](a0, width, g);
      v_->fillRow[format](b0, width, g);
      ASSERT_EQ(0, std::memcmp(a0, b0, sizeof(a0)));
    }
  }
}

// Whole streams: both implementations give the same pictures in every
// format and mode.
TEST(Implementations, DecodeIdentically) {
  if (!HaveEncoder()) GTEST_SKIP() << "needs the encoder library";
  for (int q : {2, 7, 31}) {
    const EncodedSequence seq = EncodeMovingContent(112, 80, q, 8, 4);
    for (uint32_t format : kztest::kEveryFormatWord) {
      const int32_t stride = static_cast<int32_t>(112 * (format & 0xFF));
      TestDecoder a(112, 80, format, -stride, VideoDecoderImpl::Portable);
      TestDecoder b(112, 80, format, -stride, VideoDecoderImpl::Vectorised);
      for (size_t i = 0; i < seq.frames.size(); ++i) {
        std::vector<uint8_t> oa(VideoDecoder::RawSize(112, 80) * 3), ob(oa.size());
        const uint32_t flags = static_cast<uint32_t>(i % 3);
        EXPECT_EQ(VideoDecoder::Decode(a.h, seq.frames[i].data(), oa.data(), flags),
                  VideoDecoder::Decode(b.h, seq.frames[i].data(), ob.data(), flags));
        ASSERT_EQ(oa, ob) << "q " << q << " format " << format << " frame " << i;
      }
    }
  }
}

}  // namespace
}  // namespace kz::test
