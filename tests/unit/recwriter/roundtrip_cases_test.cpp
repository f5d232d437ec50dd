// Single cases around the round trips: OpenFile's error codes on written
// files, a stream header block that ends the wait for a key frame, the
// detection edges of the frame-table families, and the low-water callback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

#include "formats/palor_reader.h"
#include "formats/qfr_reader.h"
#include "formats/r520_reader.h"
#include "container/source_container.h"
#include "roundtrip_util.h"

namespace kz::rt {
namespace {

using rec::Kind;

rec::Recording Write(Kind kind, const std::function<void(rec::RecordingOptions&)>& tweak = {}) {
  rec::RecordingOptions o = rec::DefaultOptions(kind);
  if (tweak) tweak(o);
  rec::Recording r;
  std::string error;
  EXPECT_TRUE(rec::WriteRecording(o, &r, &error)) << error;
  return r;
}

struct OpenCase {
  const char* name;
  std::function<std::unique_ptr<StreamReader>()> make;
  std::function<std::vector<uint8_t>()> bytes;  // null: no file at all
  bool emptyPath;
  int32_t result;
};
std::ostream& operator<<(std::ostream& os, const OpenCase& c) { return os << c.name; }

std::unique_ptr<StreamReader> Qfr() { return std::make_unique<QfrReader>(); }
std::unique_ptr<StreamReader> Palor() { return std::make_unique<PalorReader>(); }
std::unique_ptr<StreamReader> R520() { return std::make_unique<R520Reader>(); }

std::vector<uint8_t> CutBeforeKey(Kind kind) {
  rec::Recording r = Write(kind, [](rec::RecordingOptions& o) {
    o.leadingPredicted = 60;
    o.frameCount = 1;
  });
  return std::vector<uint8_t>(r.bytes.begin(), r.bytes.begin() + static_cast<std::ptrdiff_t>(r.frames[60].offset));
}

const OpenCase kOpen[] = {
    {"QfrEmptyPath", Qfr, nullptr, true, 1},
    {"PalorEmptyPath", Palor, nullptr, true, 1},
    {"R520EmptyPath", R520, nullptr, true, 1},
    {"QfrMissingFile", Qfr, nullptr, false, 2},
    {"PalorMissingFile", Palor, nullptr, false, 2},
    {"R520MissingFile", R520, nullptr, false, 2},
    {"PalorWrongMagic", Palor, [] { return Write(Kind::Qfr1801File).bytes; }, false, 4},
    {"R520ShortTable", R520,
     [] {
       std::vector<uint8_t> b = Write(Kind::R520File).bytes;
       b.resize(32767);
       return b;
     },
     false, 4},
    {"QfrNoKeyFrame", Qfr, [] { return CutBeforeKey(Kind::Qfr1801File); }, false, 15},
    {"PalorNoKeyFrame", Palor, [] { return CutBeforeKey(Kind::PalorFile); }, false, 15},
    {"R520NoKeyEntry", R520,
     [] {
       rec::Recording r = Write(Kind::R520File, [](rec::RecordingOptions& o) { o.gop = 1000; });
       for (size_t e = 0; e < 8192; ++e)
         if (r.bytes[4 * e + 3] == 0xC0) r.bytes[4 * e + 3] = 0x80;
       return r.bytes;
     },
     false, 15},
    {"QfrFirstKeyAfterLastFrame", Qfr,
     [] {
       // Frame numbers (and times) run backwards after frame 30.
       return Write(Kind::Qfr1801File, [](rec::RecordingOptions& o) { o.frameNumberGaps = {{30, 0xFFFFFF00u}}; })
           .bytes;
     },
     false, 108},
};

class RoundTripOpenFile : public ::testing::TestWithParam<OpenCase> {};

TEST_P(RoundTripOpenFile, IsTheCodeForTheFault) {
  const OpenCase& c = GetParam();
  std::unique_ptr<StreamReader> reader = c.make();
  std::unique_ptr<TempFile> file;
  if (c.bytes) {
    file = std::make_unique<TempFile>(c.bytes());
    ASSERT_TRUE(reader->SetPath(file->Path().c_str()));
  } else if (!c.emptyPath) {
    ASSERT_TRUE(reader->SetPath((::testing::TempDir() + "kzrt_no_such_file.rec").c_str()));
  }
  EXPECT_EQ(reader->OpenFile(), c.result);
}

INSTANTIATE_TEST_SUITE_P(Files, RoundTripOpenFile, ::testing::ValuesIn(kOpen),
                         [](const ::testing::TestParamInfo<OpenCase>& i) { return i.param.name; });

// A stream that starts with predicted frames waits for a key frame, unless a
// stream header block comes first: skipping it ends the wait.
TEST(RoundTripHeaderBlock, SkippedAndEndsTheWaitForAKeyFrame) {
  const rec::Recording r = Write(Kind::Qfr1801Stream, [](rec::RecordingOptions& o) { o.leadingPredicted = 4; });
  std::vector<uint8_t> feed = r.header;
  feed.insert(feed.end(), r.bytes.begin(), r.bytes.end());
  SourceContainer container;
  StreamReader* reader = container.DetectStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
  ASSERT_NE(reader, nullptr);
  rec::FeedPlan plan;
  plan.minBlock = 1;
  plan.maxBlock = 3000;
  const Collected got = RunFileMode(*reader, feed.data(), feed.size(), plan);
  std::vector<const rec::FrameTruth*> all;
  for (const rec::FrameTruth& f : r.frames) all.push_back(&f);
  std::vector<const rec::AudioTruth*> audio;
  for (const rec::AudioTruth& a : r.audio) audio.push_back(&a);
  ExpectDelivery(got, all, audio, r.kind, true, true);
}

TEST(RoundTripDetection, FrameTableFilesAndStreamHeaders) {
  // A frame-table start with "00dc" at 32768 is QFR 0x1802; cut before 32772 it is R520.
  const rec::Recording q = Write(Kind::Qfr1802IndexFile);
  {
    TempFile f(std::vector<uint8_t>(q.bytes.begin(), q.bytes.begin() + 32771));
    SourceContainer c;
    EXPECT_NE(c.DetectFile(f.Path().c_str()), nullptr);
    EXPECT_EQ(c.GetFormatType(), 0x6001u);
    EXPECT_EQ(c.AudioPlayerFor(), nullptr);
  }
  {
    TempFile f(q.bytes);
    SourceContainer c;
    EXPECT_NE(c.DetectFile(f.Path().c_str()), nullptr);
    EXPECT_EQ(c.GetFormatType(), 0x1802u);
    EXPECT_NE(c.AudioPlayerFor(), nullptr);
  }
  // PALOR chunks without the PALOR header are refused; with another word
  // than 25 after the first id they read as a headerless QFR file.
  const rec::Recording p = Write(Kind::PalorFile);
  std::vector<uint8_t> headerless(p.bytes.begin() + 64, p.bytes.end());
  {
    TempFile f(headerless);
    SourceContainer c;
    EXPECT_EQ(c.DetectFile(f.Path().c_str()), nullptr);
    EXPECT_EQ(c.GetFormatType(), 0u);
  }
  headerless[4] = 30;
  {
    TempFile f(headerless);
    SourceContainer c;
    EXPECT_NE(c.DetectFile(f.Path().c_str()), nullptr);
    EXPECT_EQ(c.GetFormatType(), 0x1802u);
  }
  // The QFR magic wins over a "VorPdaxe" marker in the header area.
  rec::Recording k = Write(Kind::Qfr1801File);
  std::memcpy(k.bytes.data() + 32, "VorPdaxe", 8);
  {
    TempFile f(k.bytes);
    SourceContainer c;
    EXPECT_NE(c.DetectFile(f.Path().c_str()), nullptr);
    EXPECT_EQ(c.GetFormatType(), 0x1801u);
  }
  // "KZTMR520" streams are recognised but give nothing: the family reads only files.
  const uint8_t header[64] = {'K', 'Z', 'T', 'M', 'R', '5', '2', '0'};
  SourceContainer c;
  StreamReader* reader = c.DetectStream(header, sizeof header);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(c.GetFormatType(), 0x6001u);
  const rec::Recording r = Write(Kind::Qfr1801Stream);
  reader->Start(0);
  EXPECT_EQ(reader->InputData(r.bytes.data(), 4096, 0), 1);
  EXPECT_EQ(reader->GetFrame(), nullptr);
  reader->Stop();
}

std::atomic<int32_t> lowCalls{0};
std::atomic<uint32_t> lowRemaining{0};
std::atomic<int32_t> lowUser1{0}, lowUser2{0};
void KZ_CALLBACK OnLowWater(int32_t, uint32_t remaining, KZ_USER user1, KZ_USER user2) {
  lowRemaining = remaining;
  lowUser1 = user1;
  lowUser2 = user2;
  ++lowCalls;
}

class RoundTripLowWater : public ::testing::TestWithParam<Kind> {};

TEST_P(RoundTripLowWater, FiresOncePerArming) {
  const rec::Recording r = Write(GetParam());
  SourceContainer container;
  StreamReader* reader = container.DetectStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
  ASSERT_NE(reader, nullptr);
  reader->OpenStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
  lowCalls = 0;
  reader->sourceBufferCallback = &OnLowWater;
  reader->sourceBufferUser1 = 11;
  reader->sourceBufferUser2 = 22;
  reader->sourceBufferThreshold = 0x8000;
  reader->Start(0);
  ASSERT_EQ(reader->InputData(r.bytes.data(), 0x9000, 0), 1);
  reader->sourceBufferArmed = 1;
  uint32_t steps = 0;
  while (lowCalls.load() == 0 && steps++ < 200) {
    if (reader->GetFrame()) reader->ReleaseFrame();
  }
  ASSERT_EQ(lowCalls.load(), 1);
  EXPECT_LT(lowRemaining.load(), 0x8000u);
  EXPECT_EQ(lowUser1.load(), 11);
  EXPECT_EQ(lowUser2.load(), 22);
  for (int i = 0; i < 20; ++i)
    if (reader->GetFrame()) reader->ReleaseFrame();
  EXPECT_EQ(lowCalls.load(), 1) << "not again until re-armed";
  reader->sourceBufferArmed = 1;
  if (reader->GetFrame()) reader->ReleaseFrame();
  EXPECT_EQ(lowCalls.load(), 2);
  reader->Stop();
}

INSTANTIATE_TEST_SUITE_P(Families, RoundTripLowWater, ::testing::Values(Kind::Qfr1801Stream, Kind::PalorStream),
                         [](const ::testing::TestParamInfo<Kind>& i) {
                           return rec::IsPalorKind(i.param) ? std::string("Palor") : std::string("Qfr");
                         });

}  // namespace
}  // namespace kz::rt

namespace kz::rt {
namespace {

struct FillCase {
  const char* name;
  Kind kind;
  uint32_t blocksTaken;  // 32768-byte blocks taken before the first refusal, nothing parsed
};
std::ostream& operator<<(std::ostream& os, const FillCase& c) { return os << c.name; }

class RoundTripInputRoom : public ::testing::TestWithParam<FillCase> {};

// QFR takes blocks while at least 0xC0000 bytes are free, PALOR while less
// than 0x40000 bytes wait; a block larger than the room or the buffer is
// refused and changes nothing.
TEST_P(RoundTripInputRoom, BlocksAreTakenUntilTheFamilysLimit) {
  const FillCase& c = GetParam();
  const rec::Recording r = Write(c.kind);
  SourceContainer container;
  StreamReader* reader = container.DetectStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
  ASSERT_NE(reader, nullptr);
  reader->OpenStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
  reader->Start(0);
  std::vector<uint8_t> big(kStreamBufferSize, 0x77);
  EXPECT_EQ(reader->InputData(big.data(), kStreamBufferSize, 0), 0) << "a block as large as the buffer";
  EXPECT_EQ(reader->streamWrite.load(), 0u);
  uint32_t taken = 0;
  while (taken < 100 && reader->InputData(big.data(), 32768, 0) == 1) ++taken;
  EXPECT_EQ(taken, c.blocksTaken);
  reader->Stop();
}

INSTANTIATE_TEST_SUITE_P(Families, RoundTripInputRoom,
                         ::testing::Values(FillCase{"Qfr", Kind::Qfr1801Stream, 0xC0000 / 32768 + 1},
                                           FillCase{"Palor", Kind::PalorStream, 0x40000 / 32768}),
                         [](const ::testing::TestParamInfo<FillCase>& i) { return i.param.name; });

// With 0xC0000 bytes waiting in a QFR reader, a block of 0xC0000 bytes or more
// does not fit and is refused; a small one is taken.
TEST(RoundTripInputRoom, QfrRefusesABlockLargerThanTheFreeRoom) {
  const rec::Recording r = Write(Kind::Qfr1801Stream);
  SourceContainer container;
  StreamReader* reader = container.DetectStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
  ASSERT_NE(reader, nullptr);
  reader->Start(0);
  std::vector<uint8_t> big(0xC0001, 0x77);
  ASSERT_EQ(reader->InputData(big.data(), 0xC0000, 0), 1);
  const uint32_t w = reader->streamWrite.load();
  EXPECT_EQ(reader->InputData(big.data(), 0xC0001, 0), 0);
  EXPECT_EQ(reader->streamWrite.load(), w);
  EXPECT_EQ(reader->InputData(big.data(), 4096, 0), 1);
  reader->Stop();
}

}  // namespace
}  // namespace kz::rt

namespace kz::rt {
namespace {

// With 2048-byte chunks, each queued audio frame must keep its own data: the
// stream thread goes on writing the reader's 2048-byte audio ring while the
// player still reads earlier frames (ThreadSanitizer sees any sharing).
TEST(RoundTripAudio, LongChunksSurviveTheStreamThread) {
  const rec::Recording r = Write(Kind::Qfr1801Stream, [](rec::RecordingOptions& o) {
    o.audioEvery = 1;
    o.audioBytes = 2048;
  });
  SourceContainer container;
  StreamReader* reader = container.DetectStream(r.header.data(), static_cast<uint32_t>(r.header.size()));
  ASSERT_NE(reader, nullptr);
  rec::FeedPlan plan;
  plan.minBlock = plan.maxBlock = 65536;
  const auto frames = r.DeliveredFrames();
  const Collected got =
      RunThreaded(*reader, r.FeedData(), r.FeedSize(), plan, frames.size(), r.DeliveredAudio().size(), true);
  ExpectDelivery(got, frames, r.DeliveredAudio(), r.kind, false, true);
}

}  // namespace
}  // namespace kz::rt
