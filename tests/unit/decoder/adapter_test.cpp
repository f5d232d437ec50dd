// The player's decoder adapter: decoder (re)creation from record sizes, the
// filter choice per operation, range expansion on request, the length
// check, the picture-size guard.
#include <gtest/gtest.h>

#include "container/video_decoder_adapter.h"
#include "decoder/dsp.h"
#include "formats/frame_record.h"
#include "test_frames.h"

namespace kz::test {
namespace {

struct Record {
  FrameRecord r;
  std::vector<uint8_t> payload;
  std::vector<uint8_t> picture;
  Record(uint32_t w, uint32_t h, std::vector<uint8_t> frame, uint32_t pictureBytes = VideoDecoderAdapter::kPictureBytes)
      : payload(std::move(frame)), picture(pictureBytes, 0) {
    r.width = w;
    r.height = h;
    r.payloadLength = static_cast<uint32_t>(payload.size());
    r.payload = payload.data();
    r.picture = picture.data();
  }
};

// What a plain decoder writes for the frames, with the given flags per frame.
std::vector<std::vector<uint8_t>> Reference(uint32_t w, uint32_t h, const std::vector<std::vector<uint8_t>>& frames,
                                            const std::vector<uint32_t>& flags) {
  TestDecoder d(w, h, VideoDecoder::FormatYUY2, static_cast<int32_t>(2 * w));
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i < frames.size(); ++i) {
    out.emplace_back(VideoDecoderAdapter::kPictureBytes, 0);
    VideoDecoder::Decode(d.h, frames[i].data(), out.back().data(), flags[i]);
  }
  return out;
}

TEST(Adapter, SeekDecodingFiltersOnlyTheFirstFrameOfANewDecoder) {
  KZ_NEED_ENCODER();
  const EncodedSequence seq = EncodeMovingContent(352, 288, 12, 3);
  const auto want = Reference(352, 288, seq.frames, {0, VideoDecoder::NoPostFilter, VideoDecoder::NoPostFilter});
  VideoDecoderAdapter a;
  for (size_t i = 0; i < seq.frames.size(); ++i) {
    Record rec(352, 288, seq.frames[i]);
    EXPECT_EQ(a.DecodeForSeek(&rec.r), static_cast<int32_t>(seq.frames[i].size()));
    EXPECT_EQ(a.fresh(), i == 0);
    EXPECT_EQ(rec.picture, want[i]) << "frame " << i;
  }
}

TEST(Adapter, PlayDecodingNeverFilters) {
  KZ_NEED_ENCODER();
  const EncodedSequence seq = EncodeMovingContent(352, 288, 12, 2);
  const auto want = Reference(352, 288, seq.frames, {VideoDecoder::NoPostFilter, VideoDecoder::NoPostFilter});
  VideoDecoderAdapter a;
  for (size_t i = 0; i < seq.frames.size(); ++i) {
    Record rec(352, 288, seq.frames[i]);
    EXPECT_EQ(a.DecodeForPlay(&rec.r), static_cast<int32_t>(seq.frames[i].size()));
    EXPECT_EQ(rec.picture, want[i]);
  }
}

// Each decode with expansion against the same decode without it, expanded
// afterwards over the visible picture (height rows of 2 x width bytes; even
// bytes luma, odd bytes chroma). A width that is not a multiple of 16 makes
// each row's coded overhang land in the next row, which expands the same.
enum class Op { Play, Seek, Filtered, Unfiltered };
class AdapterExpansion : public ::testing::TestWithParam<Op> {};

int32_t DecodeBy(VideoDecoderAdapter& a, Op op, FrameRecord* r, bool expand) {
  switch (op) {
    case Op::Play: return a.DecodeForPlay(r, expand);
    case Op::Seek: return a.DecodeForSeek(r, expand);
    case Op::Filtered: return a.DecodeFiltered(r, true, expand);
    case Op::Unfiltered: break;
  }
  return a.DecodeFiltered(r, false, expand);
}

TEST_P(AdapterExpansion, IsTheSameDecodeExpandedAfterwards) {
  KZ_NEED_ENCODER();
  constexpr uint32_t kWidth = 360, kHeight = 280;
  const EncodedSequence seq = EncodeMovingContent(kWidth, kHeight, 6, 4, 2);
  VideoDecoderAdapter plain, expanding;
  for (size_t i = 0; i < seq.frames.size(); ++i) {
    Record a(kWidth, kHeight, seq.frames[i]), b(kWidth, kHeight, seq.frames[i]);
    ASSERT_EQ(DecodeBy(plain, GetParam(), &a.r, false), DecodeBy(expanding, GetParam(), &b.r, true));
    for (size_t k = 0; k < size_t{2} * kWidth * kHeight; ++k) {
      const uint8_t want = (k & 1) ? dec::ExpandedChroma(a.picture[k]) : dec::ExpandedLuma(a.picture[k]);
      ASSERT_EQ(b.picture[k], want) << "frame " << i << " byte " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, AdapterExpansion, ::testing::Values(Op::Play, Op::Seek, Op::Filtered, Op::Unfiltered));

TEST(Adapter, GrowsButNeverShrinks) {
  VideoDecoderAdapter a;
  Record small(352, 288, MakeFill(10));
  EXPECT_EQ(a.DecodeForSeek(&small.r), 8);
  EXPECT_TRUE(a.fresh());
  EXPECT_EQ(a.width(), 352u);
  Record big(704, 576, MakeFill(20));
  EXPECT_EQ(a.DecodeForSeek(&big.r), 8);
  EXPECT_TRUE(a.fresh());
  EXPECT_EQ(a.width(), 704u);
  EXPECT_EQ(a.height(), 576u);
  EXPECT_EQ(big.picture[704 * 2 * 575], 20) << "the whole 704 x 576 picture is written";
  Record again(352, 288, MakeFill(30));
  EXPECT_EQ(a.DecodeForSeek(&again.r), 8);
  EXPECT_FALSE(a.fresh());
  EXPECT_EQ(a.width(), 704u) << "a smaller record keeps the larger decoder";
  EXPECT_EQ(again.picture[704 * 2 * 575], 30);
  Record taller(352, 600, MakeFill(1));
  a.Prepare(&taller.r);
  EXPECT_TRUE(a.fresh()) << "taller than before: a new decoder";
}

TEST(Adapter, LengthFieldAgainstPayloadLength) {
  // A payload whose frame word reads 0x1001 (length 4096).
  std::vector<uint8_t> frame(4096, 0);
  frame[0] = 0x01;
  frame[1] = 0x10;
  frame[7] = 0x08;  // quantiser 1
  Record fits(16, 16, frame);
  VideoDecoderAdapter a;
  EXPECT_EQ(a.DecodeForPlay(&fits.r), 4096);
  Record shorter(16, 16, frame);
  shorter.r.payloadLength = 4092;
  EXPECT_EQ(a.DecodeForPlay(&shorter.r), VideoDecoderAdapter::kRefused);
  // The whole field counts: 0x11001 is 69632 bytes, not 4096.
  frame[2] = 0x01;
  Record wide(16, 16, frame);
  EXPECT_EQ(a.DecodeForPlay(&wide.r), VideoDecoderAdapter::kRefused);
  // A refused frame leaves the decoder as it was.
  Record fill(16, 16, MakeFill(40));
  EXPECT_EQ(a.DecodeForPlay(&fill.r), 8);
  EXPECT_EQ(fill.picture[0], 40);
  Record none(16, 16, {});
  EXPECT_EQ(a.DecodeForPlay(&none.r), VideoDecoderAdapter::kRefused);
}

TEST(Adapter, RecordsTooLargeForThePictureBufferAreRefused) {
  // 1024 x 576 at 2048 bytes a row would write past the 720 x 576 buffer.
  VideoDecoderAdapter a;
  Record normal(352, 288, MakeFill(40));
  EXPECT_EQ(a.DecodeForSeek(&normal.r), 8);
  Record huge(1024, 576, MakeFill(50));
  EXPECT_EQ(a.DecodeForSeek(&huge.r), VideoDecoderAdapter::kRefused);
  EXPECT_EQ(a.DecodeForPlay(&huge.r), VideoDecoderAdapter::kRefused);
  for (uint8_t b : huge.picture) ASSERT_EQ(b, 0);
  EXPECT_EQ(a.width(), 352u) << "the decoder that fits stays";
  Record next(352, 288, MakeFill(60));
  EXPECT_EQ(a.DecodeForSeek(&next.r), 8);
  EXPECT_FALSE(a.fresh());
  EXPECT_EQ(next.picture[0], 60);
  // 720 x 576 is the largest that fits; 704 x 600 is too tall.
  Record d1(720, 576, MakeFill(70));
  EXPECT_EQ(a.DecodeForPlay(&d1.r), 8);
  Record tall(704, 600, MakeFill(80));
  EXPECT_EQ(a.DecodeForPlay(&tall.r), VideoDecoderAdapter::kRefused);
}

// A coded frame spends at least a bit on each macroblock: one that is too
// short for the picture its header claims is not decoded (its work would
// follow the claim, not the data); a fill frame paints any size.
struct ClaimCase {
  const char* name;
  uint32_t width, height, payloadBytes;
  uint8_t quantiser;
  bool decoded;
};

class AdapterClaims : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(AdapterClaims, FramesDecodeOnlyPicturesTheyCanCarry) {
  const ClaimCase& c = GetParam();
  std::vector<uint8_t> frame(c.payloadBytes, 0);
  // Word form: frame word (length, bit 0 set), then the quantiser's 5 bits
  // at the top of the second word's first byte in stream order.
  frame[0] = static_cast<uint8_t>((c.payloadBytes & 0xFC) | 1);
  frame[1] = static_cast<uint8_t>(c.payloadBytes >> 8);
  frame[2] = static_cast<uint8_t>(c.payloadBytes >> 16);
  frame[7] = static_cast<uint8_t>(c.quantiser << 3);
  const uint32_t capacity = static_cast<uint32_t>(VideoDecoderAdapter::OutputBytes(c.width, c.height));
  Record rec(c.width, c.height, frame, capacity);
  VideoDecoderAdapter a;
  a.SetPictureCapacity(capacity);
  const int32_t got = a.DecodeForPlay(&rec.r);
  if (c.decoded) EXPECT_EQ(got, static_cast<int32_t>(c.payloadBytes));
  else EXPECT_EQ(got, VideoDecoderAdapter::kRefused);
}

// 4080 x 4080 has 65025 macroblocks: 8129 bytes at the least.
INSTANTIATE_TEST_SUITE_P(Sizes, AdapterClaims,
                         ::testing::Values(ClaimCase{"cif_frame_at_cif", 352, 288, 1024, 4, true},
                                           ClaimCase{"cif_frame_claiming_4080", 4080, 4080, 1024, 4, false},
                                           ClaimCase{"one_bit_each_at_4080", 4080, 4080, 8132, 4, true},
                                           ClaimCase{"fill_frame_at_4080", 4080, 4080, 8, 0, true}),
                         [](const ::testing::TestParamInfo<ClaimCase>& p) { return p.param.name; });

TEST(Adapter, LargerPictureBuffersTakeLargerRecords) {
  // 960 x 576 needs 1105920 bytes; 1000 x 1000 writes 1007 rows of 2000
  // bytes plus one of 2016, more than 1000 x 1000 x 2.
  EXPECT_EQ(VideoDecoderAdapter::OutputBytes(960, 576), 960u * 576 * 2);
  EXPECT_EQ(VideoDecoderAdapter::OutputBytes(1000, 1000), 1007u * 2000 + 2016);
  EXPECT_EQ(VideoDecoderAdapter::OutputBytes(0, 16), 0u);
  VideoDecoderAdapter a;
  a.SetPictureCapacity(960 * 576 * 2);
  Record wide(960, 576, MakeFill(90), 960 * 576 * 2);
  EXPECT_EQ(a.DecodeForSeek(&wide.r), 8);
  EXPECT_EQ(wide.picture.back(), 128) << "last chroma byte of the last pair";
  Record square(1000, 1000, MakeFill(90), 1000 * 1000 * 2);
  a.SetPictureCapacity(1000 * 1000 * 2);
  EXPECT_EQ(a.DecodeForSeek(&square.r), VideoDecoderAdapter::kRefused);
  // A smaller capacity later: the large decoder may no longer write.
  a.SetPictureCapacity(VideoDecoderAdapter::kPictureBytes);
  Record small(352, 288, MakeFill(1));
  EXPECT_EQ(a.DecodeForSeek(&small.r), VideoDecoderAdapter::kRefused);
}

TEST(Adapter, SizesWithoutADecoderAreRefused) {
  VideoDecoderAdapter a;
  Record bad(0, 0, MakeFill(50));
  EXPECT_EQ(a.DecodeForSeek(&bad.r), VideoDecoderAdapter::kRefused);
  EXPECT_EQ(a.decoder(), nullptr);
  Record good(352, 288, MakeFill(60));
  EXPECT_EQ(a.DecodeForSeek(&good.r), 8) << "the next record makes the decoder";
  EXPECT_TRUE(a.fresh());
}

}  // namespace
}  // namespace kz::test
