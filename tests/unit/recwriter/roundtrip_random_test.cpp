// Recordings with randomly chosen shapes (kind, sizes, gaps, items, header
// padding, audio) through random block sizes: every one must round-trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "container/source_container.h"
#include "roundtrip_util.h"

namespace kz::rt {
namespace {

using rec::Kind;

// Everything is drawn from one generator seeded with the argument, so a seed named in a failure
// brings back the same shape. Each draw advances the generator: adding, removing or moving one
// changes the later values for every seed.
rec::RecordingOptions RandomOptions(uint32_t seed) {
  std::mt19937 g(seed);
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(g); };
  const std::vector<Kind> kinds = rec::AllKinds();
  // Options not drawn below, such as tailAudio, keep the defaults of the chosen kind.
  rec::RecordingOptions o = rec::DefaultOptions(kinds[pick(0, static_cast<uint32_t>(kinds.size() - 1))]);
  o.seed = seed;
  o.frameCount = pick(3, 90);
  o.gop = pick(1, 20);
  o.leadingPredicted = pick(0, 2) == 0 ? pick(1, 5) : 0;
  // One seed in four starts at a small number from 1 to 10, the others anywhere in the 32-bit
  // range.
  o.firstFrameNumber = pick(0, 3) == 0 ? pick(1, 10) : g();
  // Clearing the top bit keeps the first stamp below 2^31, which leaves ample room for the later
  // stamps before 32 bits overflow.
  o.firstTimeStamp = g() & 0x7FFFFFFF;
  // Gap positions are drawn against frameCount, so this has to follow its draw.
  for (uint32_t n = pick(0, 3); n > 0; --n) o.frameNumberGaps.push_back({pick(1, o.frameCount), pick(1, 500)});
  o.frameInterval = pick(20, 60);
  o.startDate.year = static_cast<uint16_t>(pick(2000, 2255));
  o.startDate.month = static_cast<uint16_t>(pick(1, 12));
  // Day 28 exists in every month, so month and day can be drawn independently.
  o.startDate.day = static_cast<uint16_t>(pick(1, 28));
  o.startDate.hour = static_cast<uint16_t>(pick(0, 23));
  // Widths are multiples of 16: 352 to 1280 for the QFR kinds and 352 to 720 for the others.
  o.width = 16 * pick(22, rec::IsQfrKind(o.kind) ? 80 : 45);
  o.height = 16 * pick(1, 36);
  o.predictedFrameType = pick(1, 15);
  o.extMode = pick(0, 2);
  o.osd = pick(0, 63) & ~(pick(0, 1) ? rec::kOsdEight : 0u);
  // The two item flags are never set together; when both were drawn, the oversize one gives way.
  if ((o.osd & rec::kOsdEight) && (o.osd & rec::kOsdOversize)) o.osd &= ~rec::kOsdOversize;
  o.osdEvery = pick(1, 4);
  o.headerPad = pick(0, 4);
  o.audioEvery = pick(0, 3);
  o.audioBytes = pick(64, 1200);
  // This gives 64 to 408 in steps of 4. The maximum below adds 0 to 6000, also in steps of 4, so
  // it can't fall under the minimum.
  o.payloadMin = 8 + 4 * pick(14, 100);
  o.payloadMax = o.payloadMin + 4 * pick(0, 1500);
  o.palFlag = pick(0, 1);
  o.palorChunkHeader = pick(0, 1) ? 24 : 16;
  o.audioKind = pick(0, 4);
  using SC = rec::RecordingOptions::SizeCoding;
  o.sizeCoding = o.kind == Kind::PalorStream ? (pick(0, 1) ? SC::OddBoth : SC::Plain)
                                             : static_cast<SC>(pick(0, 2));
  o.vorpdaxe = pick(0, 1);
  o.r520SkipEntry = pick(0, 1);
  // The drawn maximum is at most 408 + 6000 = 6408, so the cap takes effect only if those ranges
  // grow. 0xFFFC is the largest multiple of 4 that fits in 16 bits.
  if (o.kind == Kind::R520File) o.payloadMax = std::min<uint32_t>(o.payloadMax, 0xFFFC);
  return o;
}

class RoundTripRandomShape : public ::testing::TestWithParam<uint32_t> {};

// Ten seeds a case: one process per case keeps the sanitizer runs short.
void OneShape(uint32_t seed);
TEST_P(RoundTripRandomShape, RoundTrips) {
  for (uint32_t seed = GetParam() * 10 + 1; seed <= GetParam() * 10 + 10; ++seed) {
    SCOPED_TRACE(seed);
    // A failed ASSERT inside OneShape returns from that function only, so the remaining seeds of
    // the batch still run.
    OneShape(seed);
  }
}

void OneShape(uint32_t seed) {
  const rec::RecordingOptions o = RandomOptions(seed);
  rec::Recording r;
  std::string error;
  ASSERT_TRUE(rec::WriteRecording(o, &r, &error)) << error;
  if (r.strayIds != 0) return;  // a chunk id happened to appear inside a header
  SCOPED_TRACE(rec::KindName(r.kind));
  SourceContainer container;
  StreamReader* reader = nullptr;
  // Declared outside the branch so that the temporary file outlives it: an R520 reader still reads
  // from the file further down.
  std::unique_ptr<TempFile> file;
  if (rec::IsStreamKind(r.kind)) {
    reader = container.DetectStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
    ASSERT_NE(reader, nullptr);
    reader->OpenStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
  } else {
    file = std::make_unique<TempFile>(r.bytes);
    reader = container.DetectFile(file->Path().c_str());
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(container.GetFormatType(), r.formatType);
    ASSERT_EQ(reader->OpenFile(), 0);
    FileInfo info;
    reader->GetFileInfo(&info);
    EXPECT_EQ(info.dataStart, r.info.dataStart);
    EXPECT_EQ(info.firstFrameNumber, r.info.firstFrameNumber);
    EXPECT_EQ(info.lastFrameNumber, r.info.lastFrameNumber);
    EXPECT_EQ(info.firstTimeStamp, r.info.firstTimeStamp);
    EXPECT_EQ(info.lastTimeStamp, r.info.lastTimeStamp);
  }
  Collected got;
  if (r.kind == Kind::R520File) {
    got = RunSelfReading(*reader);
  } else {
    rec::FeedPlan plan;
    plan.minBlock = 1;
    // The block limit varies with the seed between 1 and 20000: seed 1 gives 998, seed 21 gives 1
    // + 20937 % 20000 = 938.
    plan.maxBlock = 1 + seed * 997 % 20000;
    plan.seed = seed;
    got = RunFileMode(*reader, r.FeedData(), r.FeedSize(), plan);
  }
  ExpectDelivery(got, r.DeliveredFrames(), r.DeliveredAudio(), r.kind, true, true);
}

// Batches 0 to 5 cover seeds 1 to 60 without overlap.
INSTANTIATE_TEST_SUITE_P(Seeds, RoundTripRandomShape, ::testing::Range(0u, 6u));

}  // namespace
}  // namespace kz::rt

namespace kz::rt {
namespace {

// The same shapes with random damage: every intact frame still arrives.
class RoundTripRandomDamage : public ::testing::TestWithParam<uint32_t> {};

void OneDamage(uint32_t seed);
TEST_P(RoundTripRandomDamage, IntactFramesArriveInOrder) {
  for (uint32_t seed = GetParam() * 10 + 1; seed <= GetParam() * 10 + 10; ++seed) {
    SCOPED_TRACE(seed);
    OneDamage(seed);
  }
}

// Writes a shape, spoils one to four places through the injector, reads the result and checks only
// the frames that the injector left whole. The shape uses the shifted seed, while damage and block
// sizes use the plain one.
void OneDamage(uint32_t seed) {
  rec::RecordingOptions o = RandomOptions(seed + 100000);
  // Room to spoil: enough frames, and payloads and sound long enough that
  // a reader's minimum look-ahead never reaches past the damage.
  o.frameCount = std::max<uint32_t>(o.frameCount, 30);
  o.audioBytes = std::max<uint32_t>(o.audioBytes, 96);
  rec::Recording r;
  ASSERT_TRUE(rec::WriteRecording(o, &r));
  if (r.strayIds != 0) return;  // a chunk id happened to appear inside a header
  SCOPED_TRACE(rec::KindName(r.kind));
  std::mt19937 g(seed);
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(g); };
  rec::DamageInjector inj(r);
  const uint32_t frames = static_cast<uint32_t>(r.frames.size());
  // pick needs its lower bound not above its upper one, so frames - 1 must not drop below this
  // value; the floor of 30 frames provides the room.
  const uint32_t firstSafe = r.firstKey + 3;  // the first key frame stays whole: OpenFile finds it
  const bool r520 = r.kind == Kind::R520File;
  for (uint32_t n = pick(1, 4); n > 0; --n) {
    const uint32_t f = pick(firstSafe, frames - 1);
    // The search below has no end check: it relies on every frame having a video chunk that
    // carries its number.
    uint32_t c = 0;
    while (!(r.chunks[c].kind == rec::ChunkKind::Video && r.chunks[c].item == f)) ++c;
    // R520 files get only case 0 or 3, because pick(0, 1) * 3 yields nothing else; the other kinds
    // draw from all five.
    switch (r520 ? pick(0, 1) * 3 : pick(0, 4)) {
      case 0: inj.FlipPayloadBytes(f, pick(1, 9), pick(1, 1000)); break;
      case 1: inj.FlipChunkId(f); break;
      case 2: inj.ImpossiblePayloadLength(f); break;
      // Positions come from the undamaged recording, whatever was done in earlier rounds. The cut
      // falls between the first and the last byte of the chunk.
      case 3: inj.Truncate(r.chunks[c].offset + pick(0, r.chunks[c].size - 1)); break;
      case 4:
        if (rec::IsQfrKind(r.kind) && pick(0, 1))
          inj.InsertHeaderBlock(c);
        else
          inj.InsertJunk(c, pick(1, 300), pick(1, 1000));
        break;
    }
  }
  const rec::DamagedRecording d = inj.Result();
  SourceContainer container;
  StreamReader* reader = nullptr;
  std::unique_ptr<TempFile> file;
  uint32_t start = 0;
  if (rec::IsStreamKind(r.kind)) {
    reader = container.DetectStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
    ASSERT_NE(reader, nullptr);
    reader->OpenStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
  } else {
    file = std::make_unique<TempFile>(d.bytes);
    reader = container.DetectFile(file->Path().c_str());
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->OpenFile(), 0);
    // The undamaged recording's data start still holds, since damage begins no earlier than three
    // frames after the first key frame.
    start = r.info.dataStart;
  }
  Collected got;
  if (r520) {
    got = RunSelfReading(*reader);
  } else {
    rec::FeedPlan plan;
    plan.minBlock = 1;
    plan.maxBlock = 1 + seed * 331 % 9000;
    plan.seed = seed;
    got = RunFileMode(*reader, d.bytes.data() + start, d.bytes.size() - start, plan);
  }
  // The check returns an empty string on success and otherwise a description, which the failed
  // comparison then prints.
  EXPECT_EQ(rec::CheckIntactDelivered(r, d, AsSeen(got)), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, RoundTripRandomDamage, ::testing::Range(0u, 6u));

}  // namespace
}  // namespace kz::rt

namespace kz::rt {
namespace {

// The same shapes through the stream thread, to the newest record once the input ended.
class RoundTripRandomThreaded : public ::testing::TestWithParam<uint32_t> {};

void OneThreaded(uint32_t seed);
TEST_P(RoundTripRandomThreaded, RoundTrips) {
  // Five seeds a batch: batch 0 runs 1 to 5 and batch 3 runs 16 to 20.
  for (uint32_t seed = GetParam() * 5 + 1; seed <= GetParam() * 5 + 5; ++seed) {
    SCOPED_TRACE(seed);
    OneThreaded(seed);
  }
}

void OneThreaded(uint32_t seed) {
  rec::RecordingOptions o = RandomOptions(seed + 200000);
  o.audioBytes = std::min<uint32_t>(o.audioBytes, 300);  // copied before 2048 more bytes arrive
  rec::Recording r;
  ASSERT_TRUE(rec::WriteRecording(o, &r));
  if (r.strayIds != 0) return;  // a chunk id happened to appear inside a header
  SCOPED_TRACE(rec::KindName(r.kind));
  SourceContainer container;
  StreamReader* reader = nullptr;
  std::unique_ptr<TempFile> file;
  if (rec::IsStreamKind(r.kind)) {
    reader = container.DetectStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
    ASSERT_NE(reader, nullptr);
    reader->OpenStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
  } else {
    file = std::make_unique<TempFile>(r.bytes);
    reader = container.DetectFile(file->Path().c_str());
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->OpenFile(), 0);
  }
  const auto frames = r.DeliveredFrames();
  // RunThreaded is told how many frames to expect, so a shape that delivers none is left out.
  if (frames.empty()) return;
  const bool audio = r.kind != Kind::R520File;
  rec::FeedPlan plan;
  plan.minBlock = 1;
  plan.maxBlock = 1 + seed * 577 % 12000;
  plan.seed = seed;
  // For R520 the expected audio count is 0 and the audio comparison is switched off.
  const Collected got =
      RunThreaded(*reader, r.FeedData(), r.FeedSize(), plan, frames.size(), audio ? r.DeliveredAudio().size() : 0);
  ExpectDelivery(got, frames, r.DeliveredAudio(), r.kind, true, audio);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RoundTripRandomThreaded, ::testing::Range(0u, 4u));

}  // namespace
}  // namespace kz::rt
