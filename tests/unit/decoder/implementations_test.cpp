// Whole streams through both implementations (the kernels one by one are
// tests/checkasm's job).
#include <gtest/gtest.h>

#include <vector>

#include "output_formats.h"
#include "test_frames.h"

namespace kz::test {
namespace {

// Whole streams: both implementations give the same pictures in every
// format and mode.
TEST(Implementations, DecodeIdentically) {
  KZ_NEED_ENCODER();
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
