#include "formats/qfr_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "fixtures.h"
#include "platform/thread.h"

namespace kz {
namespace {

using test::Bytes;
using test::QfrFrameDesc;

struct Written {
  uint32_t offset = 0, size = 0, kind = 0;  // kind 1 video, 2 audio
  uint32_t frameNumber = 0, timeStamp = 0;
  bool key = false;
  Bytes payload;   // video payload or sound
  uint32_t headerLength = 0;
};

// Builds a QFR recording and remembers what went where.
struct QfrBuilder {
  Bytes data;
  std::vector<Written> chunks;
  void Raw(const Bytes& b) { test::Append(data, b); }
  void Video(uint32_t fn, uint32_t ts, bool key, uint32_t payloadSize, uint8_t mark, uint32_t osdFlag = 0) {
    QfrFrameDesc s;
    s.frameType = key ? 0 : 1;
    s.frameNumber = fn;
    s.timeStamp = ts;
    s.payload = test::VideoPayload(payloadSize, !key, mark);
    s.osdFlag = osdFlag;
    if (osdFlag) {
      test::OsdItemDesc it;
      it.cells = {50, 51};
      s.items.push_back(it);
    }
    Written w;
    w.offset = static_cast<uint32_t>(data.size());
    const Bytes chunk = test::QfrVideoChunk(s, &w.headerLength);
    w.size = static_cast<uint32_t>(chunk.size());
    w.kind = 1;
    w.frameNumber = fn;
    w.timeStamp = ts;
    w.key = key;
    w.payload = s.payload;
    chunks.push_back(w);
    Raw(chunk);
  }
  void Audio(const Bytes& sound) {
    Written w;
    w.offset = static_cast<uint32_t>(data.size());
    const Bytes chunk = test::QfrAudioChunk(sound);
    w.size = static_cast<uint32_t>(chunk.size());
    w.kind = 2;
    w.payload = sound;
    chunks.push_back(w);
    Raw(chunk);
  }
  std::vector<Written> Videos() const {
    std::vector<Written> v;
    for (const Written& w : chunks)
      if (w.kind == 1) v.push_back(w);
    return v;
  }
  std::vector<Written> Keys() const {
    std::vector<Written> v;
    for (const Written& w : chunks)
      if (w.kind == 1 && w.key) v.push_back(w);
    return v;
  }
};

Bytes MagicHeader() {
  Bytes h;
  test::AppendText(h, "KZTMQFR ");
  h.resize(64, 0);
  return h;
}

// 40 frames from number 100 and time 5000, a key frame every 5, audio
// between them, a trailing audio chunk so that the last frame is followed.
QfrBuilder StandardRecording(uint32_t payloadSize = 8) {
  QfrBuilder b;
  b.Raw(MagicHeader());
  for (uint32_t i = 0; i < 40; ++i) {
    b.Video(100 + i, 5000 + 40 * i, i % 5 == 0, payloadSize + 4 * (i % 3), static_cast<uint8_t>(i), i % 5 == 0);
    if (i % 2 == 1) b.Audio(test::Pattern(160, static_cast<uint8_t>(i)));
  }
  b.Audio(test::Pattern(64, 1));
  return b;
}

void ExpectFramesMatch(const test::Drained& got, const std::vector<Written>& want) {
  ASSERT_EQ(got.frames.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const FrameRecord& r = got.frames[i].rec;
    EXPECT_EQ(r.frameNumber, want[i].frameNumber) << i;
    EXPECT_EQ(r.timeStamp, want[i].timeStamp) << i;
    EXPECT_EQ(r.frameType == 0, want[i].key) << i;
    EXPECT_EQ(r.width, 352u);
    EXPECT_EQ(r.height, 288u);
    EXPECT_EQ(r.headerLength, want[i].headerLength) << i;
    EXPECT_EQ(got.frames[i].payload, want[i].payload) << i;
    EXPECT_EQ(r.picture, nullptr);
    EXPECT_NE(r.osdItems, nullptr);
  }
}

std::function<uint32_t()> RandomBlocks(uint32_t seed, uint32_t maxBlock) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return [rng, maxBlock] { return 1 + (*rng)() % maxBlock; };
}

class QfrFile : public testing::Test {
protected:
  void OpenRecording(const Bytes& data) {
    file_ = std::make_unique<test::TempFile>(data, "qfr");
    ASSERT_TRUE(reader_.SetPath(file_->Path()));
    ASSERT_EQ(reader_.OpenFile(), 0);
  }
  QfrReader reader_;
  std::unique_ptr<test::TempFile> file_;
};

TEST_F(QfrFile, OpenFileFindsFirstKeyAndLastFrame) {
  QfrBuilder b = StandardRecording();
  OpenRecording(b.data);
  FileInfo info;
  EXPECT_EQ(reader_.GetFileInfo(&info), 1);
  EXPECT_EQ(info.fileSizeLow, 0u);
  EXPECT_EQ(info.dataStart, 64u);
  EXPECT_EQ(info.firstFrameNumber, 100u);
  EXPECT_EQ(info.firstTimeStamp, 5000u);
  EXPECT_EQ(info.lastFrameNumber, 139u);
  EXPECT_EQ(info.lastTimeStamp, 5000u + 39 * 40);
  int32_t w = 0, h = 0;
  reader_.GetPictureSize(&w, &h);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 288);
  SystemTime t{};
  reader_.GetFileStartTime(&t);
  EXPECT_EQ(t.wYear, 2007);
  EXPECT_EQ(t.wMonth, 5);
  EXPECT_EQ(t.wDayOfWeek, 4);
  EXPECT_EQ(t.wDay, 17);
  EXPECT_EQ(t.wHour, 13);
  EXPECT_EQ(t.wMinute, 45);
  EXPECT_EQ(t.wSecond, 30);
  EXPECT_EQ(t.wMilliseconds, 250);
}

TEST_F(QfrFile, FirstKeyFrameAfterPredictedFramesAndHeaderArea) {
  QfrBuilder b;
  b.Raw(Bytes(300, 0x55));  // a header area the reader does not interpret
  b.Video(7, 280, false, 8, 1);
  b.Video(8, 320, false, 8, 2);
  b.Audio(test::Pattern(20, 0));
  b.Video(9, 360, true, 8, 3);
  b.Video(10, 400, false, 8, 4);
  OpenRecording(b.data);
  FileInfo info;
  reader_.GetFileInfo(&info);
  EXPECT_EQ(info.dataStart, b.Keys()[0].offset);
  EXPECT_EQ(info.firstFrameNumber, 9u);
  EXPECT_EQ(info.firstTimeStamp, 360u);
  EXPECT_EQ(info.lastFrameNumber, 10u);
}

TEST_F(QfrFile, ADamagedKeyHeaderIsNotTakenAsTheFirstKeyFrame) {
  QfrBuilder b;
  test::QfrFrameDesc bad;  // a key header whose height no decoder takes
  bad.heightField = 0;
  bad.frameNumber = 1;
  bad.payload = test::VideoPayload(8, false, 0);
  b.Raw(test::QfrVideoChunk(bad));
  b.Video(2, 40, true, 8, 2);
  b.Video(3, 80, false, 8, 3);
  OpenRecording(b.data);
  FileInfo info;
  reader_.GetFileInfo(&info);
  EXPECT_EQ(info.dataStart, b.Keys()[0].offset);
  EXPECT_EQ(info.firstFrameNumber, 2u);
}

TEST_F(QfrFile, AKeyHeaderCutByTheEndOfTheFileLeavesZeroFirstValues) {
  QfrBuilder b;
  b.Video(1, 40, false, 8, 1);
  b.Video(2, 80, true, 8, 2, 1);  // with an item: a header longer than 32 bytes
  ASSERT_GT(b.chunks.back().headerLength, 34u);
  b.data.resize(b.chunks.back().offset + 33);  // cuts the key frame's header
  OpenRecording(b.data);
  FileInfo info;
  reader_.GetFileInfo(&info);
  EXPECT_EQ(info.dataStart, b.Keys()[0].offset);
  EXPECT_EQ(info.firstFrameNumber, 0u);
  EXPECT_EQ(info.firstTimeStamp, 0u);
  EXPECT_EQ(info.lastFrameNumber, 1u);
}

TEST_F(QfrFile, LastFrameIsSearchedInEarlierBlocks) {
  // The last 16384 bytes hold no complete header: only junk after the frames.
  QfrBuilder b = StandardRecording();
  b.Raw(test::Pattern(20000, 9));
  OpenRecording(b.data);
  FileInfo info;
  reader_.GetFileInfo(&info);
  EXPECT_EQ(info.lastFrameNumber, 139u);
}

struct OpenCase {
  const char* name;
  int32_t result;
};
class QfrOpenErrors : public testing::TestWithParam<OpenCase> {};
TEST_P(QfrOpenErrors, Codes) {
  const std::string name = GetParam().name;
  QfrReader reader;
  Bytes content;
  if (name == "junk") content = test::Pattern(20000, 3);
  if (name == "predicted") {
    QfrBuilder b;
    for (uint32_t i = 0; i < 5; ++i) b.Video(i + 1, 40 * i + 40, false, 8, 1);
    content = b.data;
  }
  if (name == "firstAfterLast") {
    QfrBuilder b;
    b.Video(500, 100, true, 8, 1);
    b.Video(3, 140, false, 8, 1);
    content = b.data;
  }
  test::TempFile file(content, "qfrerr");
  if (name == "noPath") reader.SetPath("");
  else if (name == "missing") reader.SetPath("/nonexistent/dir/file.qfr");
  else reader.SetPath(file.Path());
  EXPECT_EQ(reader.OpenFile(), GetParam().result);
}
INSTANTIATE_TEST_SUITE_P(Table, QfrOpenErrors,
                         testing::Values(OpenCase{"noPath", 1}, OpenCase{"missing", 2}, OpenCase{"empty", 3},
                                         OpenCase{"junk", 4}, OpenCase{"predicted", 15},
                                         OpenCase{"firstAfterLast", 108}),
                         [](const testing::TestParamInfo<OpenCase>& i) { return std::string(i.param.name); });

TEST(QfrPath, NamesOf256CharactersAreRefused) {
  QfrReader reader;
  const std::string ok(255, 'a');
  const std::string tooLong(256, 'a');
  EXPECT_TRUE(reader.SetPath(ok.c_str()));
  EXPECT_FALSE(reader.SetPath(tooLong.c_str()));
  EXPECT_EQ(reader.OpenFile(), 1);
}

// ---- file mode: frames in order through InputData ---------------------------------

class QfrBlocks : public testing::TestWithParam<uint32_t> {};
TEST_P(QfrBlocks, EveryFrameAndAudioChunkInOrder) {
  QfrBuilder b = StandardRecording();
  QfrReader reader;
  reader.Start(0);
  reader.EnableAudio();
  test::Drained got = test::FeedAndDrain(reader, b.data, RandomBlocks(GetParam(), GetParam()));
  ExpectFramesMatch(got, b.Videos());
  std::vector<Bytes> sounds;
  for (const Written& w : b.chunks)
    if (w.kind == 2) sounds.push_back(w.payload);
  ASSERT_EQ(got.audio.size(), sounds.size());
  for (size_t i = 0; i < sounds.size(); ++i) EXPECT_TRUE(got.audio[i] == sounds[i]) << i;
  // Key frames carry their on-screen text in the shared item store.
  EXPECT_EQ(got.frames[0].rec.osdCount, 1u);
  EXPECT_EQ(reader.OsdStore()[0].cells[1], 51);
  reader.Stop();
}
INSTANTIATE_TEST_SUITE_P(BlockSizes, QfrBlocks, testing::Values(1u, 7u, 33u, 500u, 32768u));

TEST(QfrStream, PredictedFramesBeforeTheFirstKeyAreSkipped) {
  QfrBuilder b;
  b.Video(1, 40, false, 8, 1);
  b.Video(2, 80, false, 8, 2);
  b.Video(3, 120, true, 8, 3);
  b.Video(4, 160, false, 8, 4);
  b.Audio(test::Pattern(64, 0));
  QfrReader reader;
  reader.Start(0);
  test::Drained got = test::FeedAndDrain(reader, b.data, [] { return 1000u; });
  ASSERT_EQ(got.frames.size(), 2u);
  EXPECT_EQ(got.frames[0].rec.frameNumber, 3u);
  EXPECT_EQ(got.frames[1].rec.frameNumber, 4u);
}

TEST(QfrStream, DamageIsSkippedAndDeliveryGoesOn) {
  // A frame is checked by the chunk id that must follow it: the frame just
  // before damage is dropped with it; every frame after the damage that is
  // followed by a chunk comes through.
  QfrBuilder b;
  b.Video(1, 0, true, 8, 1);
  b.Video(2, 40, false, 8, 2);
  b.Raw(test::Pattern(37, 0x41));            // junk between chunks
  b.Video(3, 80, false, 8, 3);
  b.Raw(MagicHeader());                      // a stream header block inside the data
  b.Video(4, 120, false, 8, 4);
  QfrFrameDesc huge;                              // announces 0x40001 payload bytes
  huge.frameType = 1;
  huge.payloadLengthField = 0x40001;
  b.Raw(test::QfrVideoChunk(huge));
  b.Video(5, 160, false, 8, 5);
  QfrFrameDesc zeroHeight;                        // a size no decoder can take
  zeroHeight.frameType = 1;
  zeroHeight.heightField = 0;
  zeroHeight.payload = test::VideoPayload(8, true, 0);
  b.Raw(test::QfrVideoChunk(zeroHeight));
  b.Video(6, 200, false, 8, 6);
  b.Audio(test::Pattern(64, 0));
  for (uint32_t block : {61u, 1u, 32768u}) {
    QfrReader reader;
    reader.Start(0);
    test::Drained got = test::FeedAndDrain(reader, b.data, [block] { return block; });
    std::vector<uint32_t> numbers;
    for (const auto& d : got.frames) numbers.push_back(d.rec.frameNumber);
    EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 4, 5, 6})) << block;
    for (const auto& d : got.frames) EXPECT_EQ(d.payload, test::VideoPayload(8, d.rec.frameNumber != 1,
                                                                             static_cast<uint8_t>(d.rec.frameNumber)));
  }
}

TEST(QfrStream, StreamHeaderBlockAtAChunkBoundaryIsSkipped) {
  QfrBuilder b;
  b.Raw(MagicHeader());
  b.Video(1, 0, true, 8, 1);
  b.Video(2, 40, false, 8, 2);
  b.Audio(test::Pattern(64, 0));
  QfrReader reader;
  reader.Start(0);
  test::Drained got = test::FeedAndDrain(reader, b.data, [] { return 100u; });
  ASSERT_EQ(got.frames.size(), 2u);
  EXPECT_EQ(got.frames[1].rec.frameNumber, 2u);
}

// Audio chunks of exactly the sizes needed to put the next chunk at `at`.
void FillTo(QfrBuilder& b, uint32_t at) {
  while (b.data.size() + 2 * 2060 < at) b.Audio(test::Pattern(2048, 5));
  const uint32_t rest = at - static_cast<uint32_t>(b.data.size());
  const uint32_t first = rest / 2;
  b.Audio(test::Pattern(first - 12, 6));
  b.Audio(test::Pattern(rest - first - 12, 7));
}

class QfrWrap : public testing::TestWithParam<uint32_t> {};
TEST_P(QfrWrap, FrameStartingNearTheBufferEndIsDeliveredWhole) {
  const uint32_t before = GetParam();  // bytes of the chunk before the wrap point
  QfrBuilder b;
  b.Video(1, 0, true, 8, 1);
  FillTo(b, kStreamBufferSize - before);
  b.Video(2, 40, false, 3000, 2);
  b.Audio(test::Pattern(1500, 8));     // an audio chunk right after, maybe wrapping too
  b.Video(3, 80, false, 8, 3);
  b.Audio(test::Pattern(64, 0));
  QfrReader reader;
  reader.Start(0);
  reader.EnableAudio();
  test::Drained got = test::FeedAndDrain(reader, b.data, RandomBlocks(before, 40000));
  ExpectFramesMatch(got, b.Videos());
  bool found = false;
  for (const Bytes& a : got.audio) found = found || a == test::Pattern(1500, 8);
  EXPECT_TRUE(found);
}
INSTANTIATE_TEST_SUITE_P(Positions, QfrWrap, testing::Values(1u, 2u, 3u, 4u, 12u, 31u, 32u, 33u, 40u, 2000u, 3050u));

TEST(QfrWrap, LargestFrameAcrossTheEndFitsTheScratchBuffer) {
  // A header near 16383 bytes and a 0x40000-byte payload, wrapping: the
  // gathered copy must stay inside the scratch buffer (ASan checks).
  QfrBuilder b;
  b.Video(1, 0, true, 8, 1);
  FillTo(b, kStreamBufferSize - 5000);
  QfrFrameDesc s;
  s.frameType = 1;
  s.frameNumber = 2;
  s.osdFlag = 1;
  for (int i = 0; i < 5; ++i) {
    test::OsdItemDesc it;
    it.cells = {65, 66};
    it.glyphCountField = 2816;
    it.glyphs = test::Pattern(2816, static_cast<uint8_t>(i));
    s.items.push_back(it);
  }
  s.payload = test::VideoPayload(0x40000, true, 2);
  uint32_t hl = 0;
  const Bytes chunk = test::QfrVideoChunk(s, &hl);
  ASSERT_GT(hl, 14000u);
  ASSERT_LT(hl, 16384u);
  b.Raw(chunk);
  b.Video(3, 80, false, 8, 3);
  b.Audio(test::Pattern(64, 0));
  QfrReader reader;
  reader.Start(0);
  test::Drained got = test::FeedAndDrain(reader, b.data, RandomBlocks(77, 32768));
  ASSERT_EQ(got.frames.size(), 3u);
  EXPECT_EQ(got.frames[1].rec.headerLength, hl);
  EXPECT_TRUE(got.frames[1].payload == s.payload);
  EXPECT_EQ(reader.OsdStore()[4].glyphBytes[2815], test::Pattern(2816, 4)[2815]);
}

TEST(QfrWrap, AudioChunkAcrossTheEnd) {
  for (uint32_t before : {3u, 8u, 12u, 13u, 100u}) {
    QfrBuilder b;
    b.Video(1, 0, true, 8, 1);
    FillTo(b, kStreamBufferSize - before);
    b.Audio(test::Pattern(700, 9));
    b.Video(2, 40, false, 8, 2);
    b.Audio(test::Pattern(64, 0));
    QfrReader reader;
    reader.Start(0);
    reader.EnableAudio();
    test::Drained got = test::FeedAndDrain(reader, b.data, RandomBlocks(before, 32768));
    ASSERT_EQ(got.frames.size(), 2u) << before;
    bool found = false;
    for (const Bytes& a : got.audio) found = found || a == test::Pattern(700, 9);
    EXPECT_TRUE(found) << before;
  }
}

TEST(QfrInput, BlocksLargerThanTheFreeRoomAreRefused) {
  QfrReader reader;
  const Bytes big(kStreamBufferSize, 0);
  EXPECT_EQ(reader.InputData(big.data(), 100, 0), 0);  // not started: no buffer
  reader.Start(0);
  EXPECT_EQ(reader.InputData(big.data(), kStreamBufferSize, 0), 0);
  EXPECT_EQ(reader.InputData(big.data(), kStreamBufferSize + 1000, 0), 0);
  EXPECT_EQ(reader.streamWrite.load(), 0u);
  EXPECT_EQ(reader.InputData(big.data(), 0x100000, 0), 1);
  // Less than 0xC0000 free now: refused whatever the size.
  EXPECT_EQ(reader.InputData(big.data(), 16, 0), 0);
  EXPECT_EQ(reader.streamWrite.load(), 0x100000u);
  reader.Stop();
}

int g_lowWaterCalls = 0;
uint32_t g_lowWaterRemaining = 0;
void KZ_CALLBACK LowWater(int32_t port, uint32_t remaining, KZ_USER user1, KZ_USER user2) {
  EXPECT_EQ(port, 5);
  EXPECT_EQ(user1, 11);
  EXPECT_EQ(user2, 22);
  ++g_lowWaterCalls;
  g_lowWaterRemaining = remaining;
}

TEST(QfrStream, LowWaterCallbackFiresOncePerArming) {
  QfrBuilder b = StandardRecording();
  QfrReader reader;
  reader.Start(0);
  reader.portNumber = 5;
  reader.sourceBufferUser1 = 11;
  reader.sourceBufferUser2 = 22;
  reader.sourceBufferCallback = &LowWater;
  reader.sourceBufferArmed = 1;
  g_lowWaterCalls = 0;
  ASSERT_EQ(reader.InputData(b.data.data(), 1000, 0), 1);
  for (int i = 0; i < 5; ++i) reader.GetFrame();
  EXPECT_EQ(g_lowWaterCalls, 1);
  EXPECT_LT(g_lowWaterRemaining, 1000u + 1);
  reader.sourceBufferArmed = 1;
  for (int i = 0; i < 5; ++i) reader.GetFrame();
  EXPECT_EQ(g_lowWaterCalls, 2);
  reader.Stop();
}

class QfrParseThread : public testing::TestWithParam<uint32_t> {};
TEST_P(QfrParseThread, PeekFrameDeliversEveryFrameButTheNewest) {
  // With 40000-byte payloads the data runs around the circular buffer.
  QfrBuilder b = StandardRecording(GetParam());
  QfrReader reader;
  reader.Start(1);
  reader.EnableAudio();
  std::vector<uint32_t> numbers;
  std::vector<Bytes> payloads;
  size_t pos = 0, audio = 0;
  auto blocks = RandomBlocks(4, 50000);
  for (int spins = 0; spins < 20000 && numbers.size() < 39; ++spins) {
    if (pos < b.data.size()) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(blocks(), b.data.size() - pos));
      if (reader.InputData(b.data.data() + pos, n, 0)) pos += n;
    }
    while (reader.GetAudioFrame() != nullptr) {
      ++audio;
      reader.ReleaseAudioFrame();
    }
    if (FrameRecord* f = reader.PeekFrame()) {
      numbers.push_back(f->frameNumber);
      payloads.emplace_back(f->payload, f->payload + f->payloadLength);
      reader.ReleaseFrame();
    } else {
      platform::SleepMs(1);
    }
  }
  reader.Stop();
  ASSERT_EQ(numbers.size(), 39u);  // the newest record stays queued
  const std::vector<Written> videos = b.Videos();
  for (uint32_t i = 0; i < 39; ++i) {
    EXPECT_EQ(numbers[i], 100 + i);
    EXPECT_TRUE(payloads[i] == videos[i].payload) << i;
  }
  EXPECT_GT(audio, 0u);
}
INSTANTIATE_TEST_SUITE_P(PayloadSizes, QfrParseThread, testing::Values(2000u, 40000u));

TEST(QfrStream, RestartLeavesAudioOffAndEmptiesTheRing) {
  QfrBuilder b = StandardRecording();
  QfrReader reader;
  reader.Start(0);
  reader.EnableAudio();
  ASSERT_EQ(reader.InputData(b.data.data(), static_cast<uint32_t>(b.data.size()), 0), 1);
  FrameRecord* f = nullptr;
  for (int i = 0; i < 5 && f == nullptr; ++i) f = reader.GetFrame();
  ASSERT_NE(f, nullptr);
  reader.Restart();
  EXPECT_EQ(reader.audioEnabled.load(), 0u);
  EXPECT_EQ(reader.QueuedFrames(), 0u);
  EXPECT_EQ(reader.GetFrame(), nullptr);
  reader.Stop();
}

// ---- index, positions ----------------------------------------------------------------

std::atomic<int> g_indexCalls{0};
void KZ_CALLBACK IndexDone(int32_t port, KZ_USER user) {
  EXPECT_EQ(port, 3);
  EXPECT_EQ(user, 77);
  ++g_indexCalls;
}

bool WaitReady(StreamReader& r) {
  for (int i = 0; i < 5000 && r.index.ready.load() == 0; ++i) platform::SleepMs(1);
  return r.index.ready.load() != 0;
}

TEST_F(QfrFile, IndexThreadListsEveryKeyFrameRelativeToTheFirst) {
  QfrBuilder b = StandardRecording();
  b.Raw(test::Pattern(50, 1));  // damage in the middle of the file
  b.Video(140, 5000 + 40 * 40, true, 8, 40);
  b.Audio(test::Pattern(64, 0));
  OpenRecording(b.data);
  uint32_t size = 0;
  EXPECT_EQ(reader_.GetIndex(nullptr, &size), 0);  // not ready yet
  reader_.portNumber = 3;
  reader_.indexUser = 77;
  reader_.indexCallback = &IndexDone;
  g_indexCalls = 0;
  reader_.StartIndexThread();
  ASSERT_TRUE(WaitReady(reader_));
  for (int i = 0; i < 1000 && g_indexCalls.load() == 0; ++i) platform::SleepMs(1);
  EXPECT_EQ(g_indexCalls.load(), 1);
  const std::vector<Written> keys = b.Keys();
  ASSERT_EQ(reader_.index.count.load(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(reader_.index.Entries()[i].fileOffset, keys[i].offset);
    EXPECT_EQ(reader_.index.Entries()[i].frameNumber, keys[i].frameNumber - 100);
    EXPECT_EQ(reader_.index.Entries()[i].timeStamp, keys[i].timeStamp - 5000);
  }
  size = 0;
  EXPECT_EQ(reader_.GetIndex(nullptr, &size), 1);
  EXPECT_EQ(size, keys.size() * 12);
  std::vector<KeyFrameEntry> copy(keys.size());
  uint32_t small = size - 12;
  EXPECT_EQ(reader_.GetIndex(copy.data(), &small), 0);
  EXPECT_EQ(reader_.GetIndex(copy.data(), &size), 1);
  EXPECT_EQ(copy.back().fileOffset, keys.back().offset);
  // A ready index is not replaced.
  const KeyFrameEntry other{1, 2, 3};
  reader_.SetIndex(&other, 1);
  EXPECT_EQ(reader_.index.count.load(), keys.size());
  reader_.StopIndexThread();
  EXPECT_EQ(reader_.index.ready.load(), 0u);
  EXPECT_EQ(reader_.GetIndex(nullptr, &size), 0);
}

TEST_F(QfrFile, StoppingTheIndexThreadEarlyIsSafe) {
  QfrBuilder b = StandardRecording();
  OpenRecording(b.data);
  for (int i = 0; i < 5; ++i) {
    reader_.StartIndexThread();
    reader_.StopIndexThread();
  }
  EXPECT_EQ(reader_.index.ready.load(), 0u);
}

TEST_F(QfrFile, SetIndexMakesAbsoluteEntriesRelative) {
  QfrBuilder b = StandardRecording();
  OpenRecording(b.data);
  const KeyFrameEntry absolute[2] = {{64, 100, 5000}, {999, 105, 5200}};
  reader_.SetIndex(absolute, 2);
  ASSERT_EQ(reader_.index.ready.load(), 1u);
  ASSERT_EQ(reader_.index.count.load(), 2u);
  EXPECT_EQ(reader_.index.Entries()[1].frameNumber, 5u);
  EXPECT_EQ(reader_.index.Entries()[1].timeStamp, 200u);
  EXPECT_EQ(reader_.index.Entries()[1].fileOffset, 999u);

  QfrReader other;
  other.SetPath(file_->Path());
  ASSERT_EQ(other.OpenFile(), 0);
  const KeyFrameEntry relative[2] = {{64, 0, 0}, {999, 5, 200}};
  other.SetIndex(relative, 2);
  EXPECT_EQ(other.index.Entries()[1].frameNumber, 5u);
  EXPECT_EQ(other.index.Entries()[1].timeStamp, 200u);
}

struct FindCase {
  uint32_t target;
  int keyIndex;  // -1: none
};
class QfrFindKey : public testing::TestWithParam<FindCase> {};
TEST_P(QfrFindKey, AnswersTheNearerKeyFrameAndNextChunkGoesOn) {
  QfrBuilder b = StandardRecording();
  test::TempFile file(b.data, "qfrfind");
  QfrReader reader;
  reader.SetPath(file.Path());
  ASSERT_EQ(reader.OpenFile(), 0);
  uint32_t pos = 0xFFFF, size = 0xFFFF, kind = 0;
  const int32_t found = reader.FindKeyFrame(GetParam().target, &pos, &size);
  if (GetParam().keyIndex < 0) {
    EXPECT_EQ(found, 0);
    return;
  }
  ASSERT_EQ(found, 1);
  const Written key = b.Keys()[static_cast<size_t>(GetParam().keyIndex)];
  EXPECT_EQ(pos, key.offset);
  EXPECT_EQ(size, key.size);
  // NextChunk walks on from just after that chunk.
  size_t i = 0;
  while (b.chunks[i].offset != key.offset) ++i;
  for (size_t k = i + 1; k < i + 4 && k < b.chunks.size(); ++k) {
    ASSERT_EQ(reader.NextChunk(&pos, &size, &kind), 1);
    EXPECT_EQ(pos, b.chunks[k].offset);
    EXPECT_EQ(size, b.chunks[k].size);
    EXPECT_EQ(kind, b.chunks[k].kind);
  }
}
// Key frames lie at relative times 0, 200, 400, ... 1400.
INSTANTIATE_TEST_SUITE_P(Targets, QfrFindKey,
                         testing::Values(FindCase{0, 0}, FindCase{1, 0}, FindCase{250, 1}, FindCase{300, 2},
                                         FindCase{350, 2}, FindCase{1400, 7}, FindCase{1401, -1}));

// Junk after a chunk makes that chunk damage too, as the parser sees it: no
// chunk id confirms its length.
TEST(QfrNextChunk, NeedsAnOpenFileAndSkipsDamage) {
  QfrBuilder b;
  b.Video(1, 0, true, 8, 1);
  b.Audio(test::Pattern(10, 1));
  b.Video(2, 40, false, 8, 2);
  b.Raw(test::Pattern(100, 0x61));
  b.Audio(test::Pattern(10, 3));
  b.Video(3, 80, false, 8, 3);
  test::TempFile file(b.data, "qfrnext");
  QfrReader reader;
  reader.SetPath(file.Path());
  uint32_t pos = 0, size = 0, kind = 0;
  EXPECT_EQ(reader.NextChunk(&pos, &size, &kind), 0);
  ASSERT_EQ(reader.OpenFile(), 0);
  ASSERT_EQ(reader.FindKeyFrame(0, &pos, &size), 1);
  ASSERT_EQ(reader.NextChunk(&pos, &size, &kind), 1);
  EXPECT_EQ(pos, b.chunks[1].offset);
  EXPECT_EQ(kind, 2u);
  ASSERT_EQ(reader.NextChunk(&pos, &size, &kind), 1);
  EXPECT_EQ(pos, b.chunks[3].offset);
  EXPECT_EQ(kind, 2u);
  ASSERT_EQ(reader.NextChunk(&pos, &size, &kind), 1);
  EXPECT_EQ(pos, b.chunks[4].offset);
  EXPECT_EQ(kind, 1u);
  EXPECT_EQ(reader.NextChunk(&pos, &size, &kind), 0);
}

}  // namespace
}  // namespace kz

namespace kz {
namespace {

TEST(ReaderBase, PeekFrameNeedsTwoQueuedAndEmptyBufferGivesNothing) {
  QfrBuilder b;
  for (uint32_t i = 0; i < 4; ++i) b.Video(i + 1, 40 * i, i == 0, 8, static_cast<uint8_t>(i));
  QfrReader reader;
  reader.Start(0);
  EXPECT_EQ(reader.GetFrame(), nullptr);
  EXPECT_EQ(reader.QueuedFrames(), 0u);
  ASSERT_EQ(reader.InputData(b.data.data(), static_cast<uint32_t>(b.data.size()), 0), 1);
  EXPECT_EQ(reader.PeekFrame(), nullptr);
  ASSERT_NE(reader.GetFrame(), nullptr);
  EXPECT_EQ(reader.QueuedFrames(), 1u);
  EXPECT_EQ(reader.PeekFrame(), nullptr);
  FrameRecord* oldest = reader.GetFrame();
  ASSERT_EQ(reader.QueuedFrames(), 2u);
  EXPECT_EQ(reader.PeekFrame(), oldest);
  EXPECT_EQ(oldest->frameNumber, 1u);
  reader.ReleaseFrame();
  EXPECT_EQ(reader.releasedOffset.load(), b.chunks[1].offset);
  EXPECT_EQ(reader.SourceBufferRemain(), b.data.size() - b.chunks[1].offset);
  reader.Stop();
}

TEST(ReaderBase, ReleasingAnAudioBacklogOfElevenEmptiesTheQueue) {
  for (uint32_t queued : {3u, 11u}) {
    QfrBuilder b;
    for (uint32_t i = 0; i < queued; ++i) b.Audio(test::Pattern(300, static_cast<uint8_t>(i)));
    b.Audio(test::Pattern(40, 0));
    QfrReader reader;
    reader.Start(0);
    reader.EnableAudio();
    ASSERT_EQ(reader.InputData(b.data.data(), static_cast<uint32_t>(b.data.size()), 0), 1);
    for (uint32_t i = 0; i < queued; ++i) reader.GetFrame();
    AudioFrame* first = reader.GetAudioFrame();
    ASSERT_NE(first, nullptr);
    // A frame's data stays valid until 2048 more bytes of audio are queued.
    if (queued * 300 <= kAudioBufferSize) {
      EXPECT_EQ(Bytes(first->audioData, first->audioData + first->audioLength), test::Pattern(300, 0));
    }
    reader.ReleaseAudioFrame();
    if (queued > 10) {
      EXPECT_EQ(reader.GetAudioFrame(), nullptr);
    } else {
      ASSERT_NE(reader.GetAudioFrame(), nullptr);
      EXPECT_EQ(Bytes(reader.GetAudioFrame()->audioData, reader.GetAudioFrame()->audioData + 300),
                test::Pattern(300, 1));
    }
    reader.Stop();
  }
}

TEST(ReaderBase, AudioIsQueuedOnlyWhileEnabled) {
  QfrBuilder b;
  b.Audio(test::Pattern(100, 1));
  b.Audio(test::Pattern(100, 2));
  b.Audio(test::Pattern(40, 0));
  QfrReader reader;
  reader.Start(0);
  ASSERT_EQ(reader.InputData(b.data.data(), static_cast<uint32_t>(b.data.size()), 0), 1);
  reader.GetFrame();
  EXPECT_EQ(reader.GetAudioFrame(), nullptr);
  reader.EnableAudio();
  reader.GetFrame();
  ASSERT_NE(reader.GetAudioFrame(), nullptr);
  EXPECT_EQ(reader.GetAudioFrame()->audioData[0], test::Pattern(100, 2)[0]);
  reader.Stop();
}

}  // namespace
}  // namespace kz

namespace kz {
namespace {

std::atomic<int> g_blockedEntered{0};
std::atomic<int> g_blockedLeft{0};
void KZ_CALLBACK BlockingLowWater(int32_t, uint32_t, KZ_USER, KZ_USER) {
  ++g_blockedEntered;
  platform::SleepMs(300);
  ++g_blockedLeft;
}
void KZ_CALLBACK BlockingIndexDone(int32_t, KZ_USER) {
  ++g_blockedEntered;
  platform::SleepMs(300);
  ++g_blockedLeft;
}

// A thread held up in the application's callback outlives its reader: once
// the callback returns it must not touch the freed reader (ASan checks).
TEST(ReaderThreads, AThreadBlockedInACallbackOutlivesItsReader) {
  g_blockedEntered = 0;
  g_blockedLeft = 0;
  auto* reader = new QfrReader;
  reader->sourceBufferCallback = &BlockingLowWater;
  reader->sourceBufferArmed = 1;
  reader->Start(1);
  const Bytes some(100, 0);
  reader->InputData(some.data(), 100, 0);
  for (int i = 0; i < 2000 && g_blockedEntered.load() == 0; ++i) platform::SleepMs(1);
  ASSERT_EQ(g_blockedEntered.load(), 1);
  reader->Stop();
  delete reader;
  for (int i = 0; i < 2000 && g_blockedLeft.load() == 0; ++i) platform::SleepMs(1);
  EXPECT_EQ(g_blockedLeft.load(), 1);
  platform::SleepMs(20);
}

TEST(ReaderThreads, AnIndexThreadBlockedInItsCallbackOutlivesItsReader) {
  QfrBuilder b = StandardRecording();
  test::TempFile file(b.data, "qfrblock");
  g_blockedEntered = 0;
  g_blockedLeft = 0;
  auto* reader = new QfrReader;
  reader->SetPath(file.Path());
  ASSERT_EQ(reader->OpenFile(), 0);
  reader->indexCallback = &BlockingIndexDone;
  reader->StartIndexThread();
  for (int i = 0; i < 5000 && g_blockedEntered.load() == 0; ++i) platform::SleepMs(1);
  ASSERT_EQ(g_blockedEntered.load(), 1);
  reader->StopIndexThread();
  delete reader;
  for (int i = 0; i < 2000 && g_blockedLeft.load() == 0; ++i) platform::SleepMs(1);
  EXPECT_EQ(g_blockedLeft.load(), 1);
  platform::SleepMs(20);
}

}  // namespace
}  // namespace kz
