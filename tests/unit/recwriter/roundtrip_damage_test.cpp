// Damaged recordings: for every family, whatever the damage, every frame
// outside the damaged spans still arrives, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "container/source_container.h"
#include "roundtrip_util.h"

namespace kz::rt {
namespace {

using rec::DamageInjector;
using rec::Kind;
using rec::Recording;

// A row of the table below: which kind to write and how to spoil it. The test writes a clean
// recording of that kind, lets spoil work on it through the injector, and reads the damaged bytes
// back. The name does double duty, as the test's suffix and as the text searched to choose what is
// expected of the middle frame.
struct DamageCase {
  const char* name;
  Kind kind;
  std::function<void(DamageInjector&, const Recording&)> spoil;
};
// GoogleTest prints a failing parameter with this; without it the struct would show as raw bytes.
std::ostream& operator<<(std::ostream& os, const DamageCase& c) { return os << c.name; }

uint32_t Mid(const Recording& r) { return static_cast<uint32_t>(r.frames.size() / 2); }
// Turns a frame index into a chunk index. FlipChunkId and its like take a frame, while InsertJunk
// and InsertHeaderBlock take a chunk, and audio chunks make the two counts drift apart. A frame
// with no video chunk gives 0.
uint32_t ChunkOf(const Recording& r, uint32_t frame) {
  for (uint32_t c = 0; c < r.chunks.size(); ++c)
    if (r.chunks[c].kind == rec::ChunkKind::Video && r.chunks[c].item == frame) return c;
  return 0;
}
// A chunk whose predecessor is an audio chunk (a header block there costs no frame).
uint32_t AfterAudio(const Recording& r, uint32_t from) {
  // from must be at least 1, since the loop looks at the chunk before c. If no audio chunk turns
  // up, from itself comes back.
  for (uint32_t c = from; c < r.chunks.size(); ++c)
    if (r.chunks[c - 1].kind == rec::ChunkKind::Audio) return c;
  return from;
}

void Junk(DamageInjector& d, const Recording& r) {
  d.InsertJunk(static_cast<uint32_t>(r.chunks.size() / 3), 37, 11);
  d.InsertJunk(static_cast<uint32_t>(r.chunks.size() * 2 / 3), 1, 12);
}
void ChunkId(DamageInjector& d, const Recording& r) { d.FlipChunkId(Mid(r)); }
void Length(DamageInjector& d, const Recording& r) { d.ImpossiblePayloadLength(Mid(r)); }
void Flips(DamageInjector& d, const Recording& r) { d.FlipPayloadBytes(Mid(r), 5, 3); }
void Cut(DamageInjector& d, const Recording& r) {
  const rec::ChunkTruth& c = r.chunks[r.chunks.size() - 6];
  // Ends the data inside the sixth chunk from the end: with offset 1000 and size 200 the cut falls
  // at 1100, so half of that chunk is left and those after it are gone. Needs six chunks or more.
  d.Truncate(c.offset + c.size / 2);
}
void HeaderBlocks(DamageInjector& d, const Recording& r) {
  d.InsertHeaderBlock(ChunkOf(r, Mid(r)));
  // Starts looking six frames past the first block, at frame 46 of 80, so the two insertions stay
  // apart.
  d.InsertHeaderBlock(AfterAudio(r, ChunkOf(r, Mid(r) + 6)));
}
void Everything(DamageInjector& d, const Recording& r) {
  const uint32_t n = static_cast<uint32_t>(r.frames.size());
  // The damages are spread out so that intact frames lie between them: with 80 frames they hit
  // frames 13, 20, 26, 40 and 53, then the tail is cut.
  d.InsertJunk(ChunkOf(r, n / 6), 100, 5);
  d.FlipChunkId(n / 4);
  d.ImpossiblePayloadLength(n / 3);
  d.FlipPayloadBytes(n / 2, 9, 4);
  // PALOR cases use this function too; the header block is for QFR kinds only.
  if (rec::IsQfrKind(r.kind)) d.InsertHeaderBlock(ChunkOf(r, n * 2 / 3));
  Cut(d, r);
}
void R520Short(DamageInjector& d, const Recording& r) { d.ShortFrameSize(Mid(r), 2); }
void Narrow(DamageInjector& d, const Recording& r) { d.NarrowPicture(Mid(r)); }

const DamageCase kDamage[] = {
    {"Qfr1801Junk", Kind::Qfr1801File, Junk},
    {"Qfr1801ChunkId", Kind::Qfr1801File, ChunkId},
    {"Qfr1801ImpossibleLength", Kind::Qfr1801File, Length},
    {"Qfr1801FlippedPayload", Kind::Qfr1801File, Flips},
    {"Qfr1801Truncated", Kind::Qfr1801File, Cut},
    {"Qfr1801HeaderBlocks", Kind::Qfr1801File, HeaderBlocks},
    {"Qfr1801Everything", Kind::Qfr1801File, Everything},
    {"Qfr1801NarrowPicture", Kind::Qfr1801File, Narrow},
    {"Qfr1801StreamNarrowPicture", Kind::Qfr1801Stream, Narrow},
    {"Qfr1802IndexEverything", Kind::Qfr1802IndexFile, Everything},
    {"Qfr1802RawEverything", Kind::Qfr1802RawFile, Everything},
    {"Qfr1801StreamJunk", Kind::Qfr1801Stream, Junk},
    {"Qfr1801StreamHeaderBlocks", Kind::Qfr1801Stream, HeaderBlocks},
    {"Qfr1801StreamEverything", Kind::Qfr1801Stream, Everything},
    {"PalorJunk", Kind::PalorFile, Junk},
    {"PalorChunkId", Kind::PalorFile, ChunkId},
    {"PalorImpossibleLength", Kind::PalorFile, Length},
    {"PalorFlippedPayload", Kind::PalorFile, Flips},
    {"PalorTruncated", Kind::PalorFile, Cut},
    {"PalorEverything", Kind::PalorFile, Everything},
    {"PalorStreamEverything", Kind::PalorStream, Everything},
    {"R520FlippedPayload", Kind::R520File, Flips},
    {"R520Truncated", Kind::R520File, Cut},
    {"R520ShortFrameSize", Kind::R520File, R520Short},
};

class RoundTripDamaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(RoundTripDamaged, EveryFrameOutsideTheDamageArrivesInOrder) {
  const DamageCase& c = GetParam();
  rec::RecordingOptions o = rec::DefaultOptions(c.kind);
  o.frameCount = 80;
  o.gop = 8;
  Recording r;
  ASSERT_TRUE(rec::WriteRecording(o, &r));
  DamageInjector inj(r);
  c.spoil(inj, r);
  const rec::DamagedRecording d = inj.Result();
  // Keeps the test from passing on next to nothing: of 80 frames, at least 27 must be intact.
  ASSERT_GT(d.intactFrames.size(), r.frames.size() / 3);

  for (uint32_t maxBlock : {32768u, 3000u}) {
    SCOPED_TRACE(maxBlock);
    SourceContainer container;
    StreamReader* reader = nullptr;
    std::unique_ptr<TempFile> file;
    uint32_t start = 0;
    if (rec::IsStreamKind(c.kind)) {
      // The header handed over is the clean one from r. The damage is in d.bytes, which is fed
      // from its first byte because start stays 0.
      reader = container.DetectStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
      ASSERT_NE(reader, nullptr);
      reader->OpenStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
    } else {
      file = std::make_unique<TempFile>(d.bytes);
      reader = container.DetectFile(file->Path().c_str());
      ASSERT_NE(reader, nullptr);
      ASSERT_EQ(reader->OpenFile(), 0);
      FileInfo info;
      reader->GetFileInfo(&info);
      EXPECT_EQ(info.dataStart, r.info.dataStart);  // the damage lies after the first key frame
      start = info.dataStart;
    }
    Collected got;
    if (c.kind == Kind::R520File) {
      got = RunSelfReading(*reader);
    } else {
      rec::FeedPlan plan;
      // The first pass feeds 32768-byte blocks, the second random sizes from 1 to 3000, so chunk
      // headers and payloads can be split across blocks.
      plan.minBlock = maxBlock == 32768 ? 32768 : 1;
      plan.maxBlock = maxBlock;
      plan.seed = maxBlock;
      got = RunFileMode(*reader, d.bytes.data() + start, d.bytes.size() - start, plan);
    }
    EXPECT_TRUE(got.fedAll);
    const std::string missing = rec::CheckIntactDelivered(r, d, AsSeen(got));
    EXPECT_EQ(missing, "") << got.frames.size() << " records delivered, " << d.intactFrames.size() << " intact";
    // A spoiled chunk id or an impossible length loses that frame; flipped
    // payload bytes arrive as they are (the reader does not look inside).
    const uint32_t mid = Mid(r);
    // Looks the frame up by number, as lost frames shift the positions in got.frames.
    const bool seenMid = std::any_of(got.frames.begin(), got.frames.end(), [&](const SeenRecord& s) {
      return s.header.frameNumber == r.frames[mid].frameNumber;
    });
    const std::string name = c.name;
    if (name.find("ChunkId") != std::string::npos || name.find("ImpossibleLength") != std::string::npos ||
        name.find("ShortFrameSize") != std::string::npos) {
      EXPECT_FALSE(seenMid) << "frame " << mid << " should be lost";
    } else if (name.find("FlippedPayload") != std::string::npos) {
      EXPECT_TRUE(seenMid) << "frame " << mid << " with spoiled payload bytes";
    }
    // Frames that arrive whole also arrive with their right fields.
    for (const SeenRecord& s : got.frames)
      for (uint32_t i : d.intactFrames)
        if (r.frames[i].frameNumber == s.header.frameNumber && r.frames[i].payload == s.payload) {
          // Records pair by number and payload together, so a frame with flipped bytes finds no
          // partner and is not judged here; a missing intact frame is for CheckIntactDelivered
          // above.
          EXPECT_TRUE(SameRecord(s, r.frames[i], c.kind, true));
          break;
        }
  }
}

INSTANTIATE_TEST_SUITE_P(Families, RoundTripDamaged, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& i) { return i.param.name; });

}  // namespace
}  // namespace kz::rt
