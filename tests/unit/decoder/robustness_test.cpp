// Damaged and hostile input: reads stop at the frame's length, garbage
// decodes to some picture without faults, huge levels are defined, sizes
// outside the 8-bit macroblock counts are refused, caller memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <thread>

#include "test_frames.h"

namespace kz::test {
namespace {

// A frame copied into a heap block of exactly its length, so that any read
// past it is a fault under the address sanitizer.
std::unique_ptr<uint8_t[]> Exact(const std::vector<uint8_t>& f) {
  std::unique_ptr<uint8_t[]> p(new uint8_t[f.size()]);
  std::memcpy(p.get(), f.data(), f.size());
  return p;
}

TEST(Robustness, MacroblockDataRunningPastTheLengthReadsZeros) {
  // A frame of 8 bytes for a 64 x 64 picture: almost all macroblock data
  // lies past the length. The bytes after the length must not matter.
  for (bool wordForm : {true, false}) {
    std::vector<uint8_t> f = MakeFlatIntra(64, 64, 5, wordForm);
    f.resize(8);
    f[wordForm ? 0 : 3] = 0x09;  // length 8, I picture
    if (!wordForm) f[0] = f[1] = f[2] = 0;
    else f[1] = f[2] = f[3] = 0;
    std::vector<uint8_t> zeros = f, junk = f;
    zeros.resize(4096, 0);
    junk.resize(4096, 0xFF);
    TestDecoder a(64, 64), b(64, 64), c(64, 64);
    Planes pa, pb, pc;
    auto exact = Exact(f);
    pa.data.assign(64 * 64 * 3 / 2, 0);
    pa.width = pa.height = 64;
    EXPECT_EQ(VideoDecoder::Decode(a.h, exact.get(), pa.data.data(), 0), 8);
    EXPECT_EQ(b.DecodePlanar(zeros, &pb, 0), 8);
    EXPECT_EQ(c.DecodePlanar(junk, &pc, 0), 8);
    EXPECT_EQ(pa.data, pb.data);
    EXPECT_EQ(pa.data, pc.data);
  }
}

TEST(Robustness, GarbageDecodesInEveryFormatWithoutFaults) {
  std::mt19937 rng(2024);
  const uint32_t sizes[][2] = {{16, 16}, {48, 32}, {176, 144}, {350, 290}};
    for (const auto& sz : sizes)
    for (uint32_t format : kztest::kEveryFormatWord) {
      TestDecoder d(sz[0], sz[1], format);
      TestDecoder twin(sz[0], sz[1], format);
      const size_t outBytes = std::max(static_cast<size_t>(d.w16) * d.h16 * 4, VideoDecoder::RawSize(sz[0], sz[1]));
      std::vector<uint8_t> out(outBytes), out2(outBytes);
      for (int round = 0; round < 6; ++round) {
        const uint32_t length = 8 + 4 * (rng() % 600);
        std::vector<uint8_t> f(length);
        for (uint8_t& b : f) b = static_cast<uint8_t>(rng());
        const bool predicted = round % 3 != 0;
        const uint32_t h = 1u | (predicted ? 2u : 0u) | length;
        f[0] = static_cast<uint8_t>(h);
        f[1] = static_cast<uint8_t>(h >> 8);
        f[2] = static_cast<uint8_t>(h >> 16);
        f[3] = 0;
        f[7] |= 0x08;  // quantiser (top of stream byte 4) not 0
        auto exact = Exact(f);
        const uint32_t flags = round % 4;
        const int32_t r1 = VideoDecoder::Decode(d.h, exact.get(), out.data(), flags);
        const int32_t r2 = VideoDecoder::Decode(twin.h, f.data(), out2.data(), flags);
        EXPECT_EQ(r1, static_cast<int32_t>(length));
        EXPECT_EQ(r1, r2);
        EXPECT_EQ(out, out2) << "the same input decodes the same";
      }
    }
}

TEST(Robustness, HugeLevelsAndPredictionSumsAreDefined) {
  // Fixed-length escapes with level -2048 and 2047 at quantiser 31 give
  // values beyond 16 bits; AC prediction then adds them up.
  TestDecoder d(32, 32);
  BitWriter w;
  for (int m = 0; m < 4; ++m) {
    w.Put("01");  // intra, both chroma coded
    w.Put("11");  // all luma coded
    for (int b = 0; b < 6; ++b) {
      w.Put("0000001");  // DC size 8
      w.Put("1");        // AC prediction
      w.Put(0xFF, 8);
      for (int k = 0; k < 7; ++k) {
        w.Put("0000011");  // escape
        w.Put("11");       // fixed length
        w.Put(k == 6 ? 1 : 0, 1);
        w.Put(0, 6);        // run 0
        w.Put(1, 1);        // marker
        w.Put(k & 1 ? 0x800 : 0x7FF, 12);
        w.Put(1, 1);        // marker
      }
    }
  }
  const std::vector<uint8_t> f = MakeFrame(false, 31, w);
  Planes a, b;
  EXPECT_EQ(d.DecodePlanar(f, &a, 0), static_cast<int32_t>(f.size()));
  TestDecoder again(32, 32);
  again.DecodePlanar(f, &b, 0);
  EXPECT_EQ(a.data, b.data);
}

struct SizeCase {
  uint32_t w, h;
  bool ok;
};

class CreateSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CreateSize, RefusesWhatTheMacroblockCountsCannotHold) {
  const SizeCase c = GetParam();
  VideoDecoderHandle h = VideoDecoder::Create(c.w, c.h);
  EXPECT_EQ(h != nullptr, c.ok);
  EXPECT_EQ(VideoDecoder::MemorySize(c.w, c.h) != 0, c.ok);
  if (h) {
    const std::vector<uint8_t> fill = MakeFill(3);
    EXPECT_EQ(VideoDecoder::Decode(h, fill.data(), nullptr, 0), 8);
  }
  VideoDecoder::Destroy(h);
}

INSTANTIATE_TEST_SUITE_P(Robustness, CreateSize,
                         ::testing::Values(SizeCase{352, 288, true}, SizeCase{350, 290, true},
                                           SizeCase{1, 1, true}, SizeCase{4080, 16, true},
                                           SizeCase{16, 4080, true}, SizeCase{4081, 16, false},
                                           SizeCase{16, 4096, false}, SizeCase{0, 16, false},
                                           SizeCase{16, 0, false}, SizeCase{0xFFFFFFF0u, 16, false}));

TEST(Robustness, CallerMemoryIsUsedAndNotReleased) {
  const size_t bytes = VideoDecoder::MemorySize(48, 32);
  ASSERT_GT(bytes, 0u);
  std::vector<uint8_t> block(bytes, 0xCD);
  VideoDecoderHandle h = VideoDecoder::Create(48, 32, block.data());
  ASSERT_NE(h, nullptr);
  EXPECT_GE(reinterpret_cast<uint8_t*>(h), block.data() + 128);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h) % 128, 0u);
  VideoDecoder::SetOutput(h, 48, VideoDecoder::FormatPlanar);
  std::vector<uint8_t> out(48 * 32 * 3 / 2);
  const std::vector<uint8_t> f = MakeFlatIntra(48, 32, 4);
  EXPECT_EQ(VideoDecoder::Decode(h, f.data(), out.data(), 0), static_cast<int32_t>(f.size()));
  EXPECT_EQ(out[0], 128);
  VideoDecoder::Destroy(h);  // the block stays the caller's
}

TEST(Robustness, OddSizeGivesWholeMacroblockPictures) {
  // 350 x 290 decodes to 352 x 304.
  TestDecoder d(350, 290);
  EXPECT_EQ(d.w16, 352u);
  EXPECT_EQ(d.h16, 304u);
  Planes p;
  d.DecodePlanar(MakeFlatIntra(350, 290, 3), &p);
  EXPECT_EQ(p.Y(351, 303), 128);
}

TEST(Robustness, SeparateHandlesDecodeAtTheSameTime) {
  KZ_NEED_ENCODER();
  const EncodedSequence seq = EncodeMovingContent(96, 64, 6, 10, 5);
  auto run = [&](VideoDecoderImpl impl, std::vector<uint8_t>* last) {
    TestDecoder d(96, 64, VideoDecoder::FormatYUY2, 0, impl);
    last->assign(96 * 64 * 2, 0);
    for (const auto& f : seq.frames) VideoDecoder::Decode(d.h, f.data(), last->data(), 0);
  };
  std::vector<uint8_t> alone, a, b;
  run(VideoDecoderImpl::Portable, &alone);
  std::thread ta([&] { run(VideoDecoderImpl::Portable, &a); });
  std::thread tb([&] { run(VideoDecoderImpl::Vectorised, &b); });
  ta.join();
  tb.join();
  EXPECT_EQ(a, alone);
  EXPECT_EQ(b, alone);
}

}  // namespace
}  // namespace kz::test
