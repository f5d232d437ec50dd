// Writer -> reader round trips: for every family and kind, what the reader
// reports (detection, file information, picture size, start time, every
// record with its fields and payload bytes, audio, the key-frame index, the
// position queries) against what the writer says it wrote.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>

#include "container/source_container.h"
#include "platform/thread.h"
#include "roundtrip_util.h"

namespace kz::rt {
namespace {

using rec::Kind;
using rec::RecordingOptions;
using SC = RecordingOptions::SizeCoding;

// One row of the table: the tweak is applied on top of the default options of the kind. The name
// becomes part of the test name, so it must be unique and contain only letters, digits and
// underscores, and SetUp searches it for "Encoded".
struct Case {
  const char* name;
  Kind kind;
  std::function<void(RecordingOptions&)> tweak;
};

// Lets GoogleTest print a failing parameter by its name. It has to stay in the namespace of Case
// to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// Builds a tweak for coded pictures. The closure captures by value because the parameters are gone
// by the time SetUp calls it.
std::function<void(RecordingOptions&)> Encoded(uint32_t frames, uint32_t width, uint32_t height) {
  return [=](RecordingOptions& o) {
    o.encoded = true;
    o.frameCount = frames;
    o.gop = 3;
    o.width = width;
    o.height = height;
  };
}

// Each row changes only the options its name speaks of; everything else stays at the defaults of
// the kind. Every row runs through every RoundTrip test, and the tests skip the kinds they can't
// apply to.
const Case kCases[] = {
    {"Qfr1801", Kind::Qfr1801File, [](RecordingOptions&) {}},
    {"Qfr1801ExtSetAllItems", Kind::Qfr1801File,
     [](RecordingOptions& o) {
       o.extMode = 1;
       o.osd = rec::kOsdDate | rec::kOsdAscii | rec::kOsdWide | rec::kOsdEight;
     }},
    {"Qfr1801ExtClearNoItems", Kind::Qfr1801File,
     [](RecordingOptions& o) {
       o.extMode = 0;
       o.osd = rec::kOsdNone;
     }},
    {"Qfr1801OversizeItem", Kind::Qfr1801File, [](RecordingOptions& o) { o.osd = rec::kOsdOversize | rec::kOsdDate; }},
    {"Qfr1801CaptionEveryThirdFrame", Kind::Qfr1801File,
     [](RecordingOptions& o) {
       o.osd = rec::kOsdCaption | rec::kOsdAscii;
       o.osdEvery = 3;
     }},
    {"Qfr1801LeadingPredictedGapsOtherType", Kind::Qfr1801File,
     [](RecordingOptions& o) {
       o.leadingPredicted = 3;
       o.frameNumberGaps = {{9, 4}, {30, 250}};
       o.predictedFrameType = 2;
       o.headerPad = 4;
     }},
    {"Qfr1801D1SizeChangeBigPayloads", Kind::Qfr1801File,
     [](RecordingOptions& o) {
       o.width = 704;
       o.height = 576;
       o.sizeChanges = {{20, {352, 288}}};
       // Payloads of up to 30000 bytes come close to the 32768-byte feed block, so many chunks are
       // split across two blocks.
       o.payloadMin = 2000;
       o.payloadMax = 30000;
       o.gop = 25;
     }},
    {"Qfr1801AllKeyNoAudio", Kind::Qfr1801File,
     [](RecordingOptions& o) {
       o.gop = 1;
       o.audioEvery = 0;
     }},
    {"Qfr1801Stream", Kind::Qfr1801Stream, [](RecordingOptions&) {}},
    {"Qfr1801StreamStartsPredicted", Kind::Qfr1801Stream, [](RecordingOptions& o) { o.leadingPredicted = 4; }},
    {"Qfr1802Index", Kind::Qfr1802IndexFile, [](RecordingOptions&) {}},
    {"Qfr1802IndexAllKey", Kind::Qfr1802IndexFile, [](RecordingOptions& o) { o.gop = 1; }},
    {"Qfr1802Vorpdaxe", Kind::Qfr1802RawFile, [](RecordingOptions&) {}},
    {"Qfr1802Headerless", Kind::Qfr1802RawFile, [](RecordingOptions& o) { o.vorpdaxe = false; }},
    {"PalorPal16", Kind::PalorFile, [](RecordingOptions&) {}},
    {"PalorNtsc24", Kind::PalorFile,
     [](RecordingOptions& o) {
       o.palFlag = 0;
       o.palorChunkHeader = 24;
     }},
    {"PalorOddWidth", Kind::PalorFile, [](RecordingOptions& o) { o.sizeCoding = SC::OddWidth; }},
    {"PalorOddHeightD1", Kind::PalorFile,
     [](RecordingOptions& o) {
       o.width = 704;
       o.height = 576;
       o.sizeCoding = SC::OddHeight;
     }},
    {"PalorAudioKind0", Kind::PalorFile, [](RecordingOptions& o) { o.audioKind = 0; }},
    {"PalorAudioKind5", Kind::PalorFile, [](RecordingOptions& o) { o.audioKind = 5; }},
    {"PalorLeadingPredictedGaps", Kind::PalorFile,
     [](RecordingOptions& o) {
       o.leadingPredicted = 2;
       o.frameNumberGaps = {{10, 7}};
     }},
    {"PalorStream16", Kind::PalorStream, [](RecordingOptions&) {}},
    {"PalorStream24OddBoth", Kind::PalorStream,
     [](RecordingOptions& o) {
       o.palorChunkHeader = 24;
       o.sizeCoding = SC::OddBoth;
     }},
    {"PalorStreamShortHeader", Kind::PalorStream,
     [](RecordingOptions& o) {
       o.palorStreamHeaderLength = 60;
       o.palFlag = 0;
     }},
    {"R520", Kind::R520File, [](RecordingOptions&) {}},
    {"Qfr1801NoTailAudio", Kind::Qfr1801File, [](RecordingOptions& o) { o.tailAudio = false; }},
    {"PalorNoTailAudio", Kind::PalorFile, [](RecordingOptions& o) { o.tailAudio = false; }},
    // The last 16384 (QFR) or 5120 (PALOR) bytes hold no video header: the
    // last frame is found in the block before.
    {"Qfr1801LastFrameFillsTheLastBlock", Kind::Qfr1801File, [](RecordingOptions& o) { o.lastPayload = 40000; }},
    {"PalorLastFrameFillsTheLastBlock", Kind::PalorFile, [](RecordingOptions& o) { o.lastPayload = 12000; }},
    // Audio chunks above 2048 bytes: the first 2048 are queued, the rest skipped.
    {"Qfr1801LongAudio", Kind::Qfr1801File,
     [](RecordingOptions& o) {
       o.audioEvery = 1;
       o.audioBytes = 3000;
       o.allowLongAudio = true;
     }},
    {"PalorLongAudio", Kind::PalorFile,
     [](RecordingOptions& o) {
       o.audioEvery = 1;
       o.audioBytes = 5000;
       o.allowLongAudio = true;
     }},
    // Coded pictures from the encoder (fill frames when the build has none).
    {"Qfr1801Encoded", Kind::Qfr1801File, Encoded(8, 352, 288)},
    {"Qfr1801StreamEncodedD1", Kind::Qfr1801Stream, Encoded(4, 704, 576)},
    {"PalorEncoded", Kind::PalorFile, Encoded(8, 352, 288)},
    {"R520Encoded", Kind::R520File, Encoded(8, 352, 288)},
    // Shorter than the end-of-file search blocks (16384 and 5120 bytes).
    {"Qfr1801Small", Kind::Qfr1801File,
     [](RecordingOptions& o) {
       o.frameCount = 10;
       o.gop = 3;
       // Ten frames of at most 40 bytes make no more than 400 bytes of picture payload, which
       // keeps the file under the 16384-byte search block.
       o.payloadMin = 8;
       o.payloadMax = 40;
     }},
    {"Qfr1802RawSmall", Kind::Qfr1802RawFile,
     [](RecordingOptions& o) {
       o.frameCount = 6;
       o.payloadMin = 8;
       o.payloadMax = 16;
       o.osd = rec::kOsdNone;
     }},
    {"PalorSmall", Kind::PalorFile,
     [](RecordingOptions& o) {
       o.frameCount = 8;
       o.gop = 4;
       o.payloadMin = 8;
       o.payloadMax = 40;
     }},
    {"R520Small", Kind::R520File,
     [](RecordingOptions& o) {
       o.frameCount = 3;
       // Equal limits give every one of the three frames the same 8-byte payload.
       o.payloadMin = 8;
       o.payloadMax = 8;
     }},
    {"R520NoSkipEntryAllKey", Kind::R520File,
     [](RecordingOptions& o) {
       o.r520SkipEntry = false;
       o.gop = 1;
     }},
};

// GoogleTest builds a new fixture object for each test and case, so every test starts with its own
// recording, temporary file and container and can't see the reader state left by another.
class RoundTrip : public ::testing::TestWithParam<Case> {
protected:
  void SetUp() override {
    // Coded pictures cost encoding time; the delivery checks are where they differ from fill frames.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Encoded cases run only in tests whose names contain "FileModeDelivers" or "StreamThread".
    // Renaming those tests without changing these strings would make the encoded cases skip
    // everywhere.
    if (std::string(GetParam().name).find("Encoded") != std::string::npos &&
        test.find("FileModeDelivers") == std::string::npos && test.find("StreamThread") == std::string::npos)
      GTEST_SKIP() << "coded pictures are checked by the delivery tests";
    RecordingOptions o = rec::DefaultOptions(GetParam().kind);
    // The tweak must come after the defaults, which would otherwise overwrite it.
    GetParam().tweak(o);
    std::string error;
    ASSERT_TRUE(rec::WriteRecording(o, &rec_, &error)) << error;
    // The fixed cases insist on a recording without stray chunk ids, where the random tests pass
    // over such a seed. A new row that trips this needs other options.
    ASSERT_EQ(rec_.strayIds, 0u);
    kind_ = rec_.kind;
    // Stream kinds leave file_ null, so anything that uses its path must check IsFile first.
    if (!rec::IsStreamKind(kind_)) file_ = std::make_unique<TempFile>(rec_.bytes);
  }
  bool IsFile() const { return !rec::IsStreamKind(kind_); }

  // Detects and opens (files) or takes the header (streams).
  StreamReader* Open() {
    // Null means that detection failed or OpenFile gave a non-zero result, so callers assert on
    // the pointer before using it. The result is checked with EXPECT because ASSERT macros can
    // only be used in functions that return void.
    StreamReader* reader = nullptr;
    if (IsFile()) {
      reader = container_.DetectFile(file_->Path().c_str());
      if (!reader) return nullptr;
      const int32_t result = reader->OpenFile();
      EXPECT_EQ(result, 0) << "OpenFile";
      if (result != 0) return nullptr;
    } else {
      reader = container_.DetectStream(rec_.header.data(), static_cast<uint32_t>(rec_.header.size()));
      if (!reader) return nullptr;
      reader->OpenStream(rec_.header.data(), static_cast<uint32_t>(rec_.header.size()));
    }
    return reader;
  }

  rec::Recording rec_;
  Kind kind_ = Kind::Qfr1801File;
  std::unique_ptr<TempFile> file_;
  // Declared last and therefore destroyed first, before the temporary file and the recording that
  // its reader works on.
  SourceContainer container_;
};

TEST_P(RoundTrip, DetectionGivesTheKindsFormatType) {
  StreamReader* reader = Open();
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(container_.GetFormatType(), rec_.formatType);
}

TEST_P(RoundTrip, FileInfoPictureSizeAndStartTime) {
  StreamReader* reader = Open();
  ASSERT_NE(reader, nullptr);
  // A value that is no multiple of 16 and no likely picture size: if the recording carries no
  // size, both variables must still hold it after the call.
  const int32_t sentinel = 0x5A5A;
  int32_t w = sentinel, h = sentinel;
  reader->GetPictureSize(&w, &h);
  if (rec_.hasPictureSize) {
    EXPECT_EQ(w, static_cast<int32_t>(rec_.pictureWidth));
    EXPECT_EQ(h, static_cast<int32_t>(rec_.pictureHeight));
  } else {
    EXPECT_EQ(w, sentinel);
    EXPECT_EQ(h, sentinel);
  }
  if (!IsFile()) return;
  FileInfo info;
  // The marker shows whether GetFileInfo wrote the size words at all. Depending on the recording,
  // they must stay untouched, fall within a range near the end of the file, or match exactly.
  info.fileSizeLow = info.fileSizeHigh = 0xDEADBEEF;
  EXPECT_EQ(reader->GetFileInfo(&info), 1);
  const rec::FileInfoTruth& t = rec_.info;
  if (!t.fileSizeWords) {
    EXPECT_EQ(info.fileSizeLow, 0xDEADBEEFu);
    EXPECT_EQ(info.fileSizeHigh, 0xDEADBEEFu);
  } else if (t.fileSizeNearEnd) {
    // Where the last-frame scan stopped: inside the last chunks of the file.
    EXPECT_EQ(info.fileSizeHigh, 0u);
    EXPECT_LE(info.fileSizeLow, t.fileSizeLow);
    EXPECT_GE(info.fileSizeLow, t.scanStopMin);
  } else {
    EXPECT_EQ(info.fileSizeLow, t.fileSizeLow);
    EXPECT_EQ(info.fileSizeHigh, t.fileSizeHigh);
  }
  EXPECT_EQ(info.dataStart, t.dataStart);
  EXPECT_EQ(info.firstFrameNumber, t.firstFrameNumber);
  EXPECT_EQ(info.lastFrameNumber, t.lastFrameNumber);
  EXPECT_EQ(info.firstTimeStamp, t.firstTimeStamp);
  EXPECT_EQ(info.lastTimeStamp, t.lastTimeStamp);

  SystemTime st;
  // Filling every byte with 0x77 makes each 16-bit field read 0x7777, so a start time that was not
  // written can be recognised below.
  std::memset(&st, 0x77, sizeof st);
  reader->GetFileStartTime(&st);
  if (rec_.hasStartTime) {
    const rec::SystemTimeTruth& s = rec_.startTime;
    EXPECT_EQ(st.wYear, s.year);
    EXPECT_EQ(st.wMonth, s.month);
    EXPECT_EQ(st.wDayOfWeek, s.weekday);
    EXPECT_EQ(st.wDay, s.day);
    EXPECT_EQ(st.wHour, s.hour);
    EXPECT_EQ(st.wMinute, s.minute);
    EXPECT_EQ(st.wSecond, s.second);
    EXPECT_EQ(st.wMilliseconds, s.millisecond);
  } else {
    EXPECT_EQ(st.wYear, 0x7777);  // untouched
  }
}

// The player's feed: 32768-byte blocks from dataStart, one parse step per GetFrame.
TEST_P(RoundTrip, FileModeDeliversEveryRecordAndAudioFrame) {
  StreamReader* reader = Open();
  ASSERT_NE(reader, nullptr);
  Collected got;
  if (kind_ == Kind::R520File) {
    // An R520 reader fetches the data from its own file, so there is no feed plan and the audio
    // comparison is off for it.
    got = RunSelfReading(*reader);
  } else {
    rec::FeedPlan plan;  // 32768-byte blocks
    got = RunFileMode(*reader, rec_.FeedData(), rec_.FeedSize(), plan);
  }
  ExpectDelivery(got, rec_.DeliveredFrames(), rec_.DeliveredAudio(), kind_, true, kind_ != Kind::R520File);
  // Below one buffer length nothing wraps: nextOffset is where the frame ends in the fed data.
  if (kind_ != Kind::R520File && rec_.FeedSize() < kStreamBufferSize - 64) {
    const auto frames = rec_.DeliveredFrames();
    // Chunk offsets count from the start of the file, while nextOffset counts from the start of
    // the fed data. A 200-byte chunk at offset 1000 with dataStart 40 must give 1000 + 200 - 40 =
    // 1160. Taking the smaller count keeps the loop inside both lists when delivery fell short.
    for (size_t i = 0; i < std::min(frames.size(), got.frames.size()); ++i)
      ASSERT_EQ(got.frames[i].nextOffset, frames[i]->offset + frames[i]->chunkSize - rec_.info.dataStart) << i;
  }
}

TEST_P(RoundTrip, InputInRandomBlockSizesDeliversTheSame) {
  if (kind_ == Kind::R520File) GTEST_SKIP() << "reads its file itself";
  StreamReader* reader = Open();
  ASSERT_NE(reader, nullptr);
  // The reader is opened once and fed the whole recording three times; each pass must deliver the
  // complete list again.
  for (uint32_t seed : {1u, 2u, 3u}) {
    rec::FeedPlan plan;
    plan.minBlock = 1;
    // Blocks of up to 64 bytes cut headers and payloads into many pieces, 1500 is a middle size,
    // and 70000 allows blocks that hold several chunks at once.
    plan.maxBlock = seed == 1 ? 64 : seed == 2 ? 1500 : 70000;
    plan.seed = seed;
    SCOPED_TRACE(plan.maxBlock);
    const Collected got = RunFileMode(*reader, rec_.FeedData(), rec_.FeedSize(), plan);
    ExpectDelivery(got, rec_.DeliveredFrames(), rec_.DeliveredAudio(), kind_, true, true);
  }
}

// Stream mode: the reader's own thread parses while blocks of random sizes
// arrive; the newest record stays queued until another follows it, or
// the input ends.
TEST_P(RoundTrip, StreamThreadDeliversEveryRecordOnceTheInputEnded) {
  StreamReader* reader = Open();
  ASSERT_NE(reader, nullptr);
  const auto frames = rec_.DeliveredFrames();
  ASSERT_GE(frames.size(), 2u);
  rec::FeedPlan plan;
  plan.minBlock = 1;
  plan.maxBlock = 4000;
  plan.seed = 77;
  // Audio data stays valid until 2048 more bytes are queued; with the parse
  // thread running up to six frames ahead, only short chunks are sure to be
  // copied in time.
  bool audio = kind_ != Kind::R520File;
  // A single chunk above 400 bytes switches off the comparison of audio bytes for the whole case,
  // as with the 3000-byte chunks of Qfr1801LongAudio.
  for (const rec::AudioTruth& a : rec_.audio)
    if (a.data.size() > 400) audio = false;
  // The expected counts go in along with the plan, and the last argument tells whether audio
  // contents are to be compared.
  const Collected got = RunThreaded(*reader, rec_.FeedData(), rec_.FeedSize(), plan, frames.size(),
                                    kind_ != Kind::R520File ? rec_.DeliveredAudio().size() : 0, audio);
  // The newest too: its successor is not waited for once the input ended.
  const std::vector<const rec::FrameTruth*> shown(frames.begin(), frames.end());
  // Each record keeps its own items while the parse thread runs ahead.
  ExpectDelivery(got, shown, rec_.DeliveredAudio(), kind_, true, audio);
  // Where the bytes can't be compared reliably, the number of audio frames must still be right.
  if (!audio && kind_ != Kind::R520File) {
    EXPECT_EQ(got.audio.size(), rec_.DeliveredAudio().size());
  }
}


// Atomics, because the callback writes them while the test polls. They are globals shared by all
// cases in the process, so a test has to reset the counter before using it.
std::atomic<int32_t> indexCalls{0}, indexPort{-1}, indexUserSeen{-1};
void KZ_CALLBACK OnIndex(int32_t port, KZ_USER user) {
  indexPort = port;
  indexUserSeen = user;
  // The counter is raised last: a test that sees it at 1 also sees the port and user values stored
  // before it.
  ++indexCalls;
}

// Polls up to 20000 times with a pause of 1 ms, so a scan that never finishes fails the test after
// 20 seconds or a little more. The result is the ready state itself, not whether the loop ran out.
bool WaitReady(const StreamReader& reader) {
  for (int i = 0; i < 20000 && reader.index.ready.load() == 0; ++i) platform::SleepMs(1);
  return reader.index.ready.load() != 0;
}

// Copies the reader's table so that it can be compared as a whole. Call it only once the index is
// ready, since the count and the entries are read separately.
std::vector<KeyFrameEntry> Entries(const StreamReader& reader) {
  const KeyFrameEntry* e = reader.index.Entries();
  return std::vector<KeyFrameEntry>(e, e + reader.index.count.load());
}

::testing::AssertionResult SameEntries(const std::vector<KeyFrameEntry>& got,
                                       const std::vector<rec::KeyFrameTruth>& want) {
  // Lengths are compared first, which lets the loop index both vectors with one counter. The first
  // differing entry is reported with all three fields.
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " entries, want " << want.size();
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i].fileOffset != want[i].fileOffset || got[i].frameNumber != want[i].frameNumber ||
        got[i].timeStamp != want[i].timeStamp)
      return ::testing::AssertionFailure() << "entry " << i << ": {" << got[i].fileOffset << ", " << got[i].frameNumber
                                           << ", " << got[i].timeStamp << "}, want {" << want[i].fileOffset << ", "
                                           << want[i].frameNumber << ", " << want[i].timeStamp << "}";
  return ::testing::AssertionSuccess();
}

TEST_P(RoundTrip, IndexHoldsEveryKeyFrameAndGetIndexFollowsItsSizeRules) {
  if (!IsFile()) GTEST_SKIP() << "streams have no index";
  StreamReader* reader = Open();
  ASSERT_NE(reader, nullptr);
  if (kind_ == Kind::R520File) {
    // Built from the frame table by OpenFile; GetIndex answers 1 and copies nothing.
    EXPECT_EQ(reader->index.ready.load(), 1u);
    EXPECT_TRUE(SameEntries(Entries(*reader), rec_.keyIndex));
    KeyFrameEntry probe{1, 2, 3};
    // Twelve bytes are room for one entry, so the untouched probe shows that nothing was copied
    // even though the buffer would have sufficed.
    uint32_t size = 12;
    EXPECT_EQ(reader->GetIndex(&probe, &size), 1);
    EXPECT_EQ(probe.fileOffset, 1u);
    return;
  }
  uint32_t size = 0;
  EXPECT_EQ(reader->GetIndex(nullptr, &size), 0) << "not ready yet";
  // Callback counter, port, user value and callback are all set before the thread starts, so the
  // scan can't finish before they are in place.
  indexCalls = 0;
  reader->portNumber = 5;
  reader->indexUser = 77;
  reader->indexCallback = &OnIndex;
  reader->StartIndexThread();
  ASSERT_TRUE(WaitReady(*reader));
  // The ready flag alone doesn't prove that the callback has run yet, so the test allows it about
  // two more seconds.
  for (int i = 0; i < 2000 && indexCalls.load() == 0; ++i) platform::SleepMs(1);
  EXPECT_EQ(indexCalls.load(), 1);
  EXPECT_EQ(indexPort.load(), 5);
  EXPECT_EQ(indexUserSeen.load(), 77);
  EXPECT_TRUE(SameEntries(Entries(*reader), rec_.keyIndex));

  // An entry takes 12 bytes, three 32-bit values; five key frames need 60 bytes.
  const uint32_t bytes = static_cast<uint32_t>(rec_.keyIndex.size() * 12);
  size = 0;
  // A null buffer with size 0 asks for the size: the answer is 1 and size receives the bytes
  // needed. Before the index was ready the same call answered 0.
  EXPECT_EQ(reader->GetIndex(nullptr, &size), 1);
  EXPECT_EQ(size, bytes);
  std::vector<KeyFrameEntry> buf(rec_.keyIndex.size());
  // One byte too few must be refused outright; the exact size is accepted just below.
  size = bytes - 1;
  EXPECT_EQ(reader->GetIndex(buf.data(), &size), 0) << "room for less than the table";
  size = bytes;
  EXPECT_EQ(reader->GetIndex(buf.data(), &size), 1);
  EXPECT_TRUE(SameEntries(buf, rec_.keyIndex));
  reader->StopIndexThread();
  // Stopping the thread also withdraws the index: the ready flag goes back to 0.
  EXPECT_EQ(reader->index.ready.load(), 0u);
}

TEST_P(RoundTrip, SetIndexInstallsEntriesRelativeToTheFirstKeyFrame) {
  if (!IsFile() || kind_ == Kind::R520File) GTEST_SKIP() << "no settable index";
  const bool qfr = rec::IsQfrKind(kind_);
  std::vector<KeyFrameEntry> relative, absolute;
  for (const rec::KeyFrameTruth& k : rec_.keyIndex) {
    relative.push_back({k.fileOffset, k.frameNumber, k.timeStamp});
    // The absolute table shifts every entry by the first frame number and a time base. With a
    // first frame number of 100, a key frame at 25 is given as 125, and a QFR reader must hand
    // back 25. For PALOR the 1000 is just a visible shift that has to survive.
    absolute.push_back({k.fileOffset, k.frameNumber + rec_.info.firstFrameNumber,
                        k.timeStamp + (qfr ? rec_.info.firstTimeStamp : 1000)});
  }
  for (const auto* given : {&relative, &absolute}) {
    // Each table needs a fresh container and reader, because a reader whose index is ready ignores
    // a second table.
    SourceContainer container;
    StreamReader* reader = container.DetectFile(file_->Path().c_str());
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->OpenFile(), 0);
    reader->SetIndex(given->data(), static_cast<uint32_t>(given->size()));
    ASSERT_EQ(reader->index.ready.load(), 1u);
    std::vector<KeyFrameEntry> got(given->size());
    uint32_t size = static_cast<uint32_t>(got.size() * 12);
    ASSERT_EQ(reader->GetIndex(got.data(), &size), 1);
    // QFR turns absolute entries (first entry with both values non-zero)
    // into relative ones; PALOR installs what it is given.
    if (qfr || given == &relative) {
      EXPECT_TRUE(SameEntries(got, rec_.keyIndex)) << (given == &relative ? "relative" : "absolute");
    } else {
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].timeStamp, (*given)[i].timeStamp);
    }
    // Once ready, another table is ignored.
    const KeyFrameEntry other{1, 2, 3};
    // The single foreign entry would change the count to 1 if it were accepted; the table
    // installed first must keep its size.
    reader->SetIndex(&other, 1);
    EXPECT_EQ(reader->index.count.load(), given->size());
  }
}

// The answer the scan gives: the first key frame at or after the target,
// or the one before it when that is strictly nearer.
const rec::FrameTruth* ExpectedKey(const rec::Recording& r, uint32_t target) {
  const bool palor = rec::IsPalorKind(r.kind);
  // PALOR targets are times but are compared as frame counts. The division rounds down: with a
  // frame duration of 40, a target of 100 becomes frame 2. The other kinds compare time stamps
  // directly.
  const uint32_t t = palor ? target / r.frameDuration : target;
  const rec::FrameTruth* prev = nullptr;
  uint32_t prevRel = 0;
  for (size_t i = r.firstKey; i < r.frames.size(); ++i) {
    const rec::FrameTruth& f = r.frames[i];
    if (!f.key) continue;
    // Both sides are measured from the first key frame. The unsigned subtraction gives the right
    // distance even where the numbers wrap around 32 bits.
    const uint32_t rel = palor ? f.frameNumber - r.frames[r.firstKey].frameNumber
                               : f.timeStamp - r.frames[r.firstKey].timeStamp;
    // With key frames at 0 and 10, target 4 is 4 from the earlier and 6 from the later, so the
    // earlier wins; target 5 is a tie and goes to the later. Neither difference can underflow,
    // because rel is at least t here and an earlier prevRel was below it.
    if (rel >= t) return (prev && t - prevRel < rel - t) ? prev : &f;
    prev = &f;
    prevRel = rel;
  }
  // A target beyond the last key frame has no answer, however close that key frame is; the caller
  // then expects FindKeyFrame to return 0.
  return nullptr;
}

TEST_P(RoundTrip, FindKeyFrameAnswersTheNearestKeyFrameAndNextChunkWalksOnFromIt) {
  if (!IsFile()) GTEST_SKIP() << "file queries";
  StreamReader* reader = Open();
  ASSERT_NE(reader, nullptr);
  // Distinct markers show that the R520 reader answers 1 to both queries while leaving position
  // and size alone.
  uint32_t pos = 0xAAAA, size = 0xBBBB, kind = 0xCCCC;
  if (kind_ == Kind::R520File) {
    EXPECT_EQ(reader->FindKeyFrame(100, &pos, &size), 1);
    EXPECT_EQ(reader->NextChunk(&pos, &size, &kind), 1);
    EXPECT_EQ(pos, 0xAAAAu);
    EXPECT_EQ(size, 0xBBBBu);
    return;
  }
  // This has to come before the first FindKeyFrame, which is what gives NextChunk a place to go on
  // from.
  EXPECT_EQ(reader->NextChunk(&pos, &size, &kind), 0) << "no file open yet";
  std::vector<uint32_t> targets = {0, 1};
  // Targets move in steps of one frame: for PALOR that is the frame duration, as times are divided
  // by it, and for QFR a single time stamp unit.
  const uint32_t unit = rec::IsPalorKind(kind_) ? rec_.frameDuration : 1;
  for (const rec::KeyFrameTruth& k : rec_.keyIndex) {
    const uint32_t t = rec::IsPalorKind(kind_) ? k.frameNumber * unit : k.timeStamp;
    // The steps are signed so that targets also fall before a key frame. The 64-bit sum filters
    // out those below zero, such as three units before a key frame at 0, which would wrap to huge
    // values.
    for (int32_t d : {-3 * int32_t(unit), -int32_t(unit), 0, int32_t(unit), 5 * int32_t(unit), 170 * int32_t(unit)})
      if (int64_t(t) + d >= 0) targets.push_back(t + d);
  }
  // Half way between two key frames the later one wins (the earlier only when strictly nearer).
  for (size_t k = 0; k + 1 < rec_.keyIndex.size(); ++k) {
    const uint32_t a = rec::IsPalorKind(kind_) ? rec_.keyIndex[k].frameNumber * unit : rec_.keyIndex[k].timeStamp;
    const uint32_t b = rec::IsPalorKind(kind_) ? rec_.keyIndex[k + 1].frameNumber * unit : rec_.keyIndex[k + 1].timeStamp;
    // For key frames at 0 and 1000 with unit 1 the targets are 499, 500 and 501: the first belongs
    // to the earlier key frame, the other two to the later.
    for (uint32_t t : {(a + b) / 2 - unit, (a + b) / 2, (a + b) / 2 + unit}) targets.push_back(t);
  }
  // A target near the top of the 32-bit range checks the answer for a position far past the last
  // key frame.
  targets.push_back(0xFFFFFF00u);
  for (uint32_t target : targets) {
    const rec::FrameTruth* want = ExpectedKey(rec_, target);
    // Cleared for each target, so that a result left over from the previous one can't pass the
    // checks.
    pos = size = 0;
    const int32_t found = reader->FindKeyFrame(target, &pos, &size);
    if (!want) {
      EXPECT_EQ(found, 0) << "target " << target;
      continue;
    }
    ASSERT_EQ(found, 1) << "target " << target;
    EXPECT_EQ(pos, want->offset) << "target " << target;
    EXPECT_EQ(size, want->chunkSize) << "target " << target;
  }
  // From the first key frame, NextChunk names every following chunk, then ends.
  ASSERT_EQ(reader->FindKeyFrame(0, &pos, &size), 1);
  // Finds the chunk that FindKeyFrame named. The search has no end check and relies on pos being
  // the offset of a recorded chunk.
  size_t c = 0;
  while (rec_.chunks[c].offset != pos) ++c;
  // Starts one further on, because NextChunk answers with the chunk after the key frame and not
  // the key frame itself. Position and size are handed on from call to call without a reset.
  for (++c; c < rec_.chunks.size(); ++c) {
    const rec::ChunkTruth& want = rec_.chunks[c];
    ASSERT_EQ(reader->NextChunk(&pos, &size, &kind), 1) << "chunk " << c;
    EXPECT_EQ(pos, want.offset) << "chunk " << c;
    EXPECT_EQ(size, want.size) << "chunk " << c;
    EXPECT_EQ(kind, want.kind == rec::ChunkKind::Video ? 1u : 2u) << "chunk " << c;
  }
  EXPECT_EQ(reader->NextChunk(&pos, &size, &kind), 0) << "past the end";
}

// A seek: the player restarts the reader and feeds from a key frame's chunk.
TEST_P(RoundTrip, AfterRestartFeedingFromAKeyFrameDeliversFromThere) {
  if (!IsFile() || kind_ == Kind::R520File) GTEST_SKIP() << "the player feeds this family from the index";
  if (rec_.keyIndex.size() < 3) GTEST_SKIP() << "too few key frames";
  StreamReader* reader = Open();
  ASSERT_NE(reader, nullptr);
  // A complete run comes first, so that Restart has buffered data and counters from earlier
  // reading to clear.
  rec::FeedPlan plan;
  (void)RunFileMode(*reader, rec_.FeedData(), rec_.FeedSize(), plan);
  // The third key frame lies well inside the recording. Index offsets count from the start of the
  // file, so the feed below is taken from the full bytes and not from FeedData.
  const uint32_t seekTo = rec_.keyIndex[2].fileOffset;
  reader->Restart();
  // Audio is enabled after the restart, as the comparison expects the sound behind the seek
  // position too.
  reader->EnableAudio();
  const Collected got = RunFileMode(*reader, rec_.bytes.data() + seekTo, rec_.bytes.size() - seekTo, plan);
  std::vector<const rec::FrameTruth*> frames;
  // Only records whose chunks start at or after the seek position are expected; anything earlier
  // that turned up would be left over from the first run.
  for (const rec::FrameTruth* f : rec_.DeliveredFrames())
    if (f->offset >= seekTo) frames.push_back(f);
  std::vector<const rec::AudioTruth*> audio;
  for (const rec::AudioTruth* a : rec_.DeliveredAudio())
    if (a->offset >= seekTo) audio.push_back(a);
  ExpectDelivery(got, frames, audio, kind_, true, true);
}

// The case name is used as the test suffix, so a single case can be selected with a filter.
INSTANTIATE_TEST_SUITE_P(Kinds, RoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
}  // namespace kz::rt
