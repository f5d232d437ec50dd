// The stream feeder and the damage injector on their own.
#include <gtest/gtest.h>

#include <cstring>

#include "damage.h"
#include "recording_writer.h"
#include "stream_feeder.h"

namespace kz::rec {
namespace {

struct FeederCase {
  const char* name;
  FeedPlan plan;
  uint32_t refuseEvery;  // refuse every n-th offer (0: never)
};

class StreamFeederPlans : public ::testing::TestWithParam<FeederCase> {};

// Whatever the block sizes and refusals, the blocks taken are the data in
// order, a refused block is offered again unchanged, and sizes stay in bounds.
TEST_P(StreamFeederPlans, TakenBlocksRebuildTheDataAndRefusedBlocksComeBackUnchanged) {
  const FeederCase& c = GetParam();
  std::vector<uint8_t> data(100003);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
  std::vector<uint8_t> got;
  uint32_t offers = 0;
  std::vector<uint8_t> refused;
  bool refusedPending = false;
  const bool ok = FeedAll(
      data.data(), data.size(), c.plan,
      [&](const uint8_t* p, uint32_t n) {
        ++offers;
        if (refusedPending) {
          EXPECT_EQ(std::vector<uint8_t>(p, p + n), refused);
          refusedPending = false;
        }
        if (c.refuseEvery && offers % c.refuseEvery == 0) {
          refused.assign(p, p + n);
          refusedPending = true;
          return false;
        }
        if (c.plan.sizes.empty() && p + n != data.data() + data.size()) {
          EXPECT_GE(n, c.plan.minBlock);
          EXPECT_LE(n, c.plan.maxBlock);
        }
        got.insert(got.end(), p, p + n);
        return true;
      },
      [](uint32_t) {});
  EXPECT_TRUE(ok);
  EXPECT_EQ(got, data);
}

FeedPlan Plan(uint32_t lo, uint32_t hi, std::vector<uint32_t> sizes = {}) {
  FeedPlan p;
  p.minBlock = lo;
  p.maxBlock = hi;
  p.sizes = std::move(sizes);
  p.seed = lo + hi;
  return p;
}

INSTANTIATE_TEST_SUITE_P(Plans, StreamFeederPlans,
                         ::testing::Values(FeederCase{"Fixed32k", Plan(32768, 32768), 0},
                                           FeederCase{"Random1To999", Plan(1, 999), 0},
                                           FeederCase{"RandomRefused", Plan(1, 5000), 3},
                                           FeederCase{"ChosenSizes", Plan(1, 1, {1, 2, 3, 4093, 0}), 2}),
                         [](const ::testing::TestParamInfo<FeederCase>& i) { return i.param.name; });

TEST(StreamFeeder, GivesUpOnABlockThatIsNeverTaken) {
  std::vector<uint8_t> data(10);
  uint32_t waits = 0;
  EXPECT_FALSE(FeedAll(data.data(), data.size(), Plan(4, 4), [](const uint8_t*, uint32_t) { return false; },
                       [&](uint32_t) { ++waits; }, {}, 50));
  EXPECT_EQ(waits, 50u);
}

// Inserted junk moves the later chunks; spans point at the spoiled bytes in
// the damaged copy; the chunk before a break and the spoiled ones are not
// among the frames that must survive.
TEST(DamageInjector, OffsetsSpansAndIntactFramesFollowTheEdits) {
  Recording rec;
  ASSERT_TRUE(WriteRecording(DefaultOptions(Kind::Qfr1801File), &rec));
  DamageInjector inj(rec);
  const uint32_t junkBefore = 10;  // chunk index
  inj.InsertJunk(junkBefore, 50, 3);
  inj.FlipChunkId(20);
  inj.ImpossiblePayloadLength(30);
  inj.FlipPayloadBytes(40, 4, 9);
  const DamagedRecording d = inj.Result();
  ASSERT_EQ(d.bytes.size(), rec.bytes.size() + 50);
  for (size_t c = 0; c < rec.chunks.size(); ++c) {
    const uint64_t expect = rec.chunks[c].offset + (c >= junkBefore ? 50 : 0);
    ASSERT_EQ(d.chunkOffsets[c], expect);
  }
  ASSERT_EQ(d.spans.size(), 1u + 1 + 1 + 4);
  EXPECT_EQ(d.spans[0].offset, rec.chunks[junkBefore].offset);
  EXPECT_EQ(d.spans[0].what, "junk");
  EXPECT_TRUE(d.chunkAffected[junkBefore - 1]);
  EXPECT_EQ(d.bytes[d.chunkOffsets[rec.chunks.size() - 1]], '0');
  auto intact = [&](uint32_t frame) {
    return std::find(d.intactFrames.begin(), d.intactFrames.end(), frame) != d.intactFrames.end();
  };
  EXPECT_FALSE(intact(20));
  // The chunk before frame 20 (an audio chunk here) lost its successor's id.
  uint32_t c20 = 0;
  while (!(rec.chunks[c20].kind == ChunkKind::Video && rec.chunks[c20].item == 20)) ++c20;
  EXPECT_TRUE(d.chunkAffected[c20 - 1]);
  EXPECT_TRUE(intact(19));
  EXPECT_FALSE(intact(30));
  EXPECT_TRUE(intact(31));
  EXPECT_FALSE(intact(40));
  EXPECT_TRUE(intact(41));
  EXPECT_EQ(d.bytes[d.chunkOffsets[0]], '0');
}

TEST(DamageInjector, TruncationCutsTheChunksPastTheCutAndTheOneBefore) {
  Recording rec;
  ASSERT_TRUE(WriteRecording(DefaultOptions(Kind::PalorFile), &rec));
  DamageInjector inj(rec);
  const ChunkTruth& mid = rec.chunks[rec.chunks.size() / 2];
  inj.Truncate(mid.offset + 3);
  const DamagedRecording d = inj.Result();
  EXPECT_EQ(d.bytes.size(), mid.offset + 3);
  ASSERT_FALSE(d.intactFrames.empty());
  const FrameTruth& last = rec.frames[d.intactFrames.back()];
  EXPECT_LT(last.offset + last.chunkSize, mid.offset);
}

}  // namespace
}  // namespace kz::rec
