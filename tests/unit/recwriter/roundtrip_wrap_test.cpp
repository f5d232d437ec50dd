// Chunks that cross the end of the circular stream buffer: a header that
// starts in the last bytes (with the rotation of the last 1-3 bytes), a
// header that fits but a payload that wraps, audio chunks whose header or
// data wraps. Leading audio chunks shift the recording so that the chosen
// chunk starts exactly t bytes before the buffer's end.
#include <gtest/gtest.h>

#include "container/source_container.h"
#include "roundtrip_util.h"

namespace kz::rt {
namespace {

using rec::Kind;

struct WrapCase {
  Kind kind;
  bool video;
  uint32_t t;  // the chunk starts this many bytes before the end of the buffer
};
std::ostream& operator<<(std::ostream& os, const WrapCase& c) {
  return os << rec::KindName(c.kind) << (c.video ? " video " : " audio ") << c.t;
}

const rec::Recording& BigRecording(Kind kind) {
  static rec::Recording qfr, palor;
  rec::Recording& r = kind == Kind::PalorStream ? palor : qfr;
  if (r.bytes.empty()) {
    rec::RecordingOptions o = rec::DefaultOptions(kind);
    o.frameCount = 300;
    o.gop = 25;
    o.payloadMin = 4000;
    o.payloadMax = 8000;
    o.osd = rec::kOsdDate | rec::kOsdWide;
    EXPECT_TRUE(rec::WriteRecording(o, &r));
  }
  return r;
}

// Audio chunks of the family's layout, `total` bytes in all, as the prefix.
std::vector<uint8_t> AudioPrefix(Kind kind, uint32_t total, std::vector<std::vector<uint8_t>>* queued) {
  const uint32_t header = rec::IsPalorKind(kind) ? 8 : 12;
  std::vector<uint8_t> out;
  uint32_t left = total;
  uint8_t fill = 0x41;
  while (left > 0) {
    uint32_t piece = left > 2000 + header ? 2000 + header : left;
    if (left - piece != 0 && left - piece < header + 16) piece -= header + 16;  // keep the last piece whole
    const uint32_t n = piece - header;
    std::vector<uint8_t> data(n, fill++);
    out.insert(out.end(), {'0', '0', 'd', 'b'});
    if (header == 8) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    } else {
      out.insert(out.end(), {1, 0, 0, 0, 0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    out.insert(out.end(), data.begin(), data.end());
    queued->push_back(data);
    left -= piece;
  }
  return out;
}

class RoundTripWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(RoundTripWrap, TheChunkAcrossTheEndArrivesWhole) {
  const WrapCase& c = GetParam();
  const rec::Recording& r = BigRecording(c.kind);
  ASSERT_GT(r.bytes.size(), kStreamBufferSize + 100000u);
  const uint32_t header = rec::IsPalorKind(c.kind) ? 8 : 12;
  // The last chunk of the wanted kind that a prefix of at least 64 bytes moves to the end - t.
  const uint64_t at = kStreamBufferSize - c.t;
  size_t target = r.chunks.size();
  for (size_t i = 0; i < r.chunks.size(); ++i)
    if ((r.chunks[i].kind == rec::ChunkKind::Video) == c.video && r.chunks[i].offset + 64 + header <= at) target = i;
  ASSERT_LT(target, r.chunks.size());
  std::vector<std::vector<uint8_t>> prefixAudio;
  std::vector<uint8_t> feed =
      AudioPrefix(c.kind, static_cast<uint32_t>(at - r.chunks[target].offset), &prefixAudio);
  ASSERT_EQ(feed.size() + r.chunks[target].offset, at);
  feed.insert(feed.end(), r.bytes.begin(), r.bytes.end());

  SourceContainer container;
  StreamReader* reader = container.DetectStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
  ASSERT_NE(reader, nullptr);
  reader->OpenStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
  rec::FeedPlan plan;
  plan.minBlock = 1;
  plan.maxBlock = 40000;
  plan.seed = c.t;
  const Collected got = RunFileMode(*reader, feed.data(), feed.size(), plan);

  std::vector<rec::AudioTruth> prefixTruth(prefixAudio.size());
  std::vector<const rec::AudioTruth*> audio;
  for (size_t i = 0; i < prefixAudio.size(); ++i) {
    prefixTruth[i].data = prefixAudio[i];
    audio.push_back(&prefixTruth[i]);
  }
  for (const rec::AudioTruth* a : r.DeliveredAudio()) audio.push_back(a);
  ExpectDelivery(got, r.DeliveredFrames(), audio, c.kind, true, true);
}

std::vector<WrapCase> Cases() {
  std::vector<WrapCase> v;
  for (uint32_t t : {1u, 2u, 3u, 4u, 5u, 12u, 20u, 31u, 32u, 33u, 40u, 100u, 3000u})
    v.push_back({Kind::Qfr1801Stream, true, t});
  for (uint32_t t : {1u, 3u, 4u, 8u, 11u, 12u, 13u, 20u, 200u}) v.push_back({Kind::Qfr1801Stream, false, t});
  for (uint32_t t : {1u, 2u, 3u, 4u, 5u, 16u, 19u, 20u, 21u, 24u, 64u, 3000u}) v.push_back({Kind::PalorStream, true, t});
  for (uint32_t t : {1u, 3u, 4u, 7u, 8u, 9u, 12u, 200u}) v.push_back({Kind::PalorStream, false, t});
  return v;
}

INSTANTIATE_TEST_SUITE_P(EndOfBuffer, RoundTripWrap, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<WrapCase>& i) {
                           return std::string(rec::IsPalorKind(i.param.kind) ? "Palor" : "Qfr") +
                                  (i.param.video ? "Video" : "Audio") + std::to_string(i.param.t);
                         });

}  // namespace
}  // namespace kz::rt
