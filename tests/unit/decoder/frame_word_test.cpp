// Frame-word checks: which frames are refused, what a refused frame returns,
// and that it changes nothing; word and byte forms.
#include <gtest/gtest.h>

#include <cstring>

#include "test_frames.h"

namespace kz::test {
namespace {

std::vector<uint8_t> AllSkipped(uint32_t w, uint32_t h) {
  BitWriter b;
  const uint32_t mbs = VideoDecoder::CodedSize(w) / 16 * (VideoDecoder::CodedSize(h) / 16);
  for (uint32_t i = 0; i < mbs; ++i) b.Put("1");
  return MakeFrame(true, 5, b);
}

// Reverses every 32-bit word: word form <-> byte form.
std::vector<uint8_t> OtherForm(std::vector<uint8_t> f) {
  for (size_t i = 0; i + 3 < f.size(); i += 4) {
    std::swap(f[i], f[i + 3]);
    std::swap(f[i + 1], f[i + 2]);
  }
  return f;
}

struct RefusedCase {
  const char* name;
  std::vector<uint8_t> bytes;
};

class RefusedFrame : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFrame, ReturnsLastResultAndChangesNothing) {
  TestDecoder d(32, 32);
  std::vector<uint8_t> frame = GetParam().bytes;
  frame.resize(64, 0);
  Planes out;
  out.data.assign(32 * 32 * 3 / 2, 0xA5);
  EXPECT_EQ(VideoDecoder::Decode(d.h, frame.data(), out.data.data(), 0), 0) << "nothing accepted yet";
  for (uint8_t b : out.data) ASSERT_EQ(b, 0xA5);

  // After an accepted frame, the refused one returns that frame's result
  // and leaves the output and the reference alone.
  const std::vector<uint8_t> intra = MakeFlatIntra(32, 32, 3);
  Planes first;
  ASSERT_EQ(d.DecodePlanar(intra, &first), static_cast<int32_t>(intra.size()));
  out.data.assign(out.data.size(), 0xA5);
  EXPECT_EQ(VideoDecoder::Decode(d.h, frame.data(), out.data.data(), 0), static_cast<int32_t>(intra.size()));
  for (uint8_t b : out.data) ASSERT_EQ(b, 0xA5);
  Planes next;
  const std::vector<uint8_t> skip = AllSkipped(32, 32);
  EXPECT_EQ(d.DecodePlanar(skip, &next), static_cast<int32_t>(skip.size()));
  EXPECT_EQ(next.data, first.data);
}

INSTANTIATE_TEST_SUITE_P(
    FrameWord, RefusedFrame,
    ::testing::Values(RefusedCase{"WordFormLengthZero", {0x01, 0x00, 0x00, 0x00}},
                      RefusedCase{"WordFormLengthFour", {0x05, 0x00, 0x00, 0x00}},
                      RefusedCase{"WordFormBit24Set", {0x09, 0x00, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00}},
                      RefusedCase{"ByteFormMarkerClear", {0x00, 0x00, 0x00, 0x08, 0x00, 0x80, 0x00, 0x00}},
                      RefusedCase{"ByteFormLengthFour", {0x00, 0x00, 0x00, 0x05}},
                      RefusedCase{"ByteFormLengthZero", {0x00, 0x00, 0x00, 0x03}}),
    [](const ::testing::TestParamInfo<RefusedCase>& i) { return std::string(i.param.name); });

TEST(FrameWord, NullFrameIsRefused) {
  TestDecoder d(16, 16);
  EXPECT_EQ(VideoDecoder::Decode(d.h, nullptr, nullptr, 0), 0);
}

TEST(FrameWord, FillFrameInWordAndByteForm) {
  const uint8_t word[8] = {0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00};
  const uint8_t byte[8] = {0x00, 0x00, 0x00, 0x09, 0x00, 0x80, 0x00, 0x00};
  for (const uint8_t* f : {word, byte}) {
    TestDecoder d(32, 16, VideoDecoder::FormatYUY2);
    std::vector<uint8_t> out(32 * 16 * 2, 0);
    EXPECT_EQ(VideoDecoder::Decode(d.h, f, out.data(), 0), 8);
    for (uint8_t b : out) ASSERT_EQ(b, 0x80);
  }
}

TEST(FrameWord, ResultIsTheLengthField) {
  TestDecoder d(48, 32);
  std::vector<uint8_t> f = MakeFlatIntra(48, 32, 4, true);
  Planes p;
  EXPECT_EQ(d.DecodePlanar(f, &p), static_cast<int32_t>(f.size()));
  // Trailing words after the macroblock data count in the length and are ignored.
  std::vector<uint8_t> padded = MakeFlatIntra(48, 32, 4, true);
  const uint32_t longer = static_cast<uint32_t>(padded.size()) + 16;
  padded.resize(longer, 0xFF);
  padded[0] = static_cast<uint8_t>((longer & 0xFC) | (padded[0] & 3));
  padded[1] = static_cast<uint8_t>(longer >> 8);
  Planes q;
  EXPECT_EQ(d.DecodePlanar(padded, &q), static_cast<int32_t>(longer));
  EXPECT_EQ(p.data, q.data);
}

TEST(FrameWord, WordAndByteFormDecodeAlike) {
  KZ_NEED_ENCODER();
  const EncodedSequence seq = EncodeMovingContent(64, 48, 6, 6);
  ASSERT_EQ(seq.frames.size(), 6u);
  TestDecoder a(64, 48), b(64, 48);
  for (const auto& f : seq.frames) {
    Planes pa, pb;
    const std::vector<uint8_t> other = OtherForm(f);
    ASSERT_EQ(other[0] & 1, 0) << "byte form has bit 0 of its first byte clear";
    EXPECT_EQ(a.DecodePlanar(f, &pa), b.DecodePlanar(other, &pb));
    EXPECT_EQ(pa.data, pb.data);
  }
}

TEST(FrameWord, NullOutputStillDecodesAndSwaps) {
  KZ_NEED_ENCODER();
  const EncodedSequence seq = EncodeMovingContent(48, 48, 5, 4);
  TestDecoder a(48, 48), b(48, 48);
  for (size_t i = 0; i < seq.frames.size(); ++i) {
    Planes pa, pb;
    a.DecodePlanar(seq.frames[i], &pa);
    if (i + 1 < seq.frames.size()) {
      EXPECT_EQ(VideoDecoder::Decode(b.h, seq.frames[i].data(), nullptr, 0),
                static_cast<int32_t>(seq.frames[i].size()));
    } else {
      b.DecodePlanar(seq.frames[i], &pb);
      EXPECT_EQ(pa.data, pb.data) << "the last picture predicts from pictures decoded without output";
    }
  }
}

}  // namespace
}  // namespace kz::test
