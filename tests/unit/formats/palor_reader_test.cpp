#include "formats/palor_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "fixtures.h"
#include "platform/thread.h"

namespace kz {
namespace {

using test::Bytes;

struct PalorChunk {
  uint32_t offset = 0, size = 0, kind = 0, frameNumber = 0;
  bool key = false;
  Bytes payload;
};

struct PalorBuilder {
  bool longChunks = false;
  Bytes data;
  std::vector<PalorChunk> chunks;
  PalorBuilder(bool longHeaders, uint32_t palFlag, uint32_t width, uint32_t height, uint32_t audioKind)
      : longChunks(longHeaders) {
    data = test::PalorHeader(64, palFlag, width, height, audioKind, longHeaders);
  }
  void Video(uint32_t fn, bool key, uint32_t size, uint8_t mark) {
    PalorChunk c;
    c.offset = static_cast<uint32_t>(data.size());
    c.payload = test::VideoPayload(size, !key, mark);
    const Bytes chunk = test::PalorVideoChunk(fn, c.payload, longChunks);
    c.size = static_cast<uint32_t>(chunk.size());
    c.kind = 1;
    c.frameNumber = fn;
    c.key = key;
    chunks.push_back(c);
    test::Append(data, chunk);
  }
  void Audio(const Bytes& sound) {
    PalorChunk c;
    c.offset = static_cast<uint32_t>(data.size());
    const Bytes chunk = test::PalorAudioChunk(sound);
    c.size = static_cast<uint32_t>(chunk.size());
    c.kind = 2;
    c.payload = sound;
    chunks.push_back(c);
    test::Append(data, chunk);
  }
  std::vector<PalorChunk> Of(uint32_t kind, bool keysOnly = false) const {
    std::vector<PalorChunk> v;
    for (const PalorChunk& c : chunks)
      if (c.kind == kind && (!keysOnly || c.key)) v.push_back(c);
    return v;
  }
};

// Frames numbered from `first`, a key frame every 6, audio after every third.
PalorBuilder Standard(bool longHeaders, uint32_t palFlag = 1, uint32_t first = 1, uint32_t count = 36) {
  PalorBuilder b(longHeaders, palFlag, 352, 288, 2);
  for (uint32_t i = 0; i < count; ++i) {
    b.Video(first + i, i % 6 == 0, 8 + 4 * (i % 4), static_cast<uint8_t>(i));
    if (i % 3 == 2) b.Audio(test::Pattern(80, static_cast<uint8_t>(i)));
  }
  b.Audio(test::Pattern(100, 1));  // the last frame is followed by a chunk
  return b;
}

class PalorHeaders : public testing::TestWithParam<bool> {};

TEST_P(PalorHeaders, OpenFileAndEveryFrameInOrder) {
  PalorBuilder b = Standard(GetParam());
  test::TempFile file(b.data, "palor");
  PalorReader reader;
  reader.SetPath(file.Path());
  ASSERT_EQ(reader.OpenFile(), 0);
  EXPECT_EQ(reader.ChunkHeaderSize(), GetParam() ? 24u : 16u);
  FileInfo info;
  reader.GetFileInfo(&info);
  EXPECT_EQ(info.dataStart, 64u);
  EXPECT_EQ(info.firstFrameNumber, 1u);
  EXPECT_EQ(info.lastFrameNumber, 35u);  // the last frame's number less one
  EXPECT_EQ(info.firstTimeStamp, 0u);
  EXPECT_EQ(info.lastTimeStamp, 34u * 40);
  EXPECT_GT(info.fileSizeLow, 64u);
  int32_t w = 0, h = 0;
  reader.GetPictureSize(&w, &h);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 288);
  SystemTime t{1, 2, 3, 4, 5, 6, 7, 8};
  reader.GetFileStartTime(&t);
  EXPECT_EQ(t.wYear, 1);

  reader.Start(0);
  reader.EnableAudio();
  std::mt19937 rng(GetParam() ? 5 : 6);
  test::Drained got = test::FeedAndDrain(reader, b.data, [&rng] { return 1 + rng() % 3000; });
  const std::vector<PalorChunk> videos = b.Of(1);
  ASSERT_EQ(got.frames.size(), videos.size());
  for (size_t i = 0; i < videos.size(); ++i) {
    const FrameRecord& r = got.frames[i].rec;
    EXPECT_EQ(r.frameNumber, videos[i].frameNumber);
    EXPECT_EQ(r.timeStamp, (videos[i].frameNumber - 1) * 40);
    EXPECT_EQ(r.frameType, videos[i].key ? 0u : 2u);
    EXPECT_EQ(r.width, 352u);
    EXPECT_EQ(r.height, 288u);
    EXPECT_EQ(r.headerLength, reader.ChunkHeaderSize());
    EXPECT_EQ(r.osdCount, 0u);
    EXPECT_EQ(r.dateTime.year, 0);
    EXPECT_EQ(got.frames[i].payload, videos[i].payload) << i;
  }
  const std::vector<PalorChunk> sounds = b.Of(2);
  ASSERT_EQ(got.audio.size(), sounds.size());
  for (size_t i = 0; i < sounds.size(); ++i) EXPECT_TRUE(got.audio[i] == sounds[i].payload) << i;
  reader.Stop();
}

TEST_P(PalorHeaders, IndexFindKeyFrameAndNextChunk) {
  PalorBuilder b = Standard(GetParam(), 1, 11);
  test::TempFile file(b.data, "palorix");
  PalorReader reader;
  reader.SetPath(file.Path());
  ASSERT_EQ(reader.OpenFile(), 0);
  reader.StartIndexThread();
  for (int i = 0; i < 5000 && reader.index.ready.load() == 0; ++i) platform::SleepMs(1);
  ASSERT_EQ(reader.index.ready.load(), 1u);
  const std::vector<PalorChunk> keys = b.Of(1, true);
  ASSERT_EQ(reader.index.count.load(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(reader.index.Entries()[i].fileOffset, keys[i].offset);
    EXPECT_EQ(reader.index.Entries()[i].frameNumber, keys[i].frameNumber - 11);
    EXPECT_EQ(reader.index.Entries()[i].timeStamp, (keys[i].frameNumber - 11) * 40);
  }
  // Key frames at relative frames 0, 6, 12 ... (0, 240, 480 ms).
  uint32_t pos = 0, size = 0, kind = 0;
  ASSERT_EQ(reader.FindKeyFrame(300, &pos, &size), 1);  // frame 7: 6 is nearer than 12
  EXPECT_EQ(pos, keys[1].offset);
  EXPECT_EQ(size, keys[1].size);
  size_t at = 0;
  while (b.chunks[at].offset != pos) ++at;
  for (size_t k = at + 1; k < at + 4; ++k) {
    ASSERT_EQ(reader.NextChunk(&pos, &size, &kind), 1);
    EXPECT_EQ(pos, b.chunks[k].offset);
    EXPECT_EQ(size, b.chunks[k].size);
    EXPECT_EQ(kind, b.chunks[k].kind);
  }
  ASSERT_EQ(reader.FindKeyFrame(400, &pos, &size), 1);  // frame 10: 12 is nearer
  EXPECT_EQ(pos, keys[2].offset);
  EXPECT_EQ(reader.FindKeyFrame(100000, &pos, &size), 0);
  reader.StopIndexThread();
  EXPECT_EQ(reader.index.ready.load(), 0u);
}
INSTANTIATE_TEST_SUITE_P(ChunkHeaders, PalorHeaders, testing::Values(false, true));

TEST(Palor, SetIndexInstallsAReadyIndex) {
  PalorBuilder b = Standard(false);
  test::TempFile file(b.data, "palorset");
  PalorReader reader;
  reader.SetPath(file.Path());
  ASSERT_EQ(reader.OpenFile(), 0);
  const KeyFrameEntry entries[3] = {{64, 0, 0}, {500, 6, 240}, {900, 12, 480}};
  reader.SetIndex(entries, 3);
  ASSERT_EQ(reader.index.ready.load(), 1u);
  std::vector<KeyFrameEntry> out(3);
  uint32_t bytes = 36;
  ASSERT_EQ(reader.GetIndex(out.data(), &bytes), 1);
  EXPECT_EQ(out[2].fileOffset, 900u);
  EXPECT_EQ(out[1].timeStamp, 240u);
}

TEST(Palor, ThirtyFramesPerSecondWhenPalFlagIsClear) {
  PalorBuilder b(false, 0, 352, 288, 0);
  b.Video(1, true, 8, 1);
  b.Video(31, false, 8, 2);
  b.Audio(test::Pattern(100, 1));
  test::TempFile file(b.data, "palor30");
  PalorReader reader;
  reader.SetPath(file.Path());
  ASSERT_EQ(reader.OpenFile(), 0);
  EXPECT_EQ(reader.FrameRate(), 30u);
  reader.Start(0);
  reader.EnableAudio();
  test::Drained got = test::FeedAndDrain(reader, b.data, [] { return 32768u; });
  ASSERT_EQ(got.frames.size(), 2u);
  EXPECT_EQ(got.frames[1].rec.timeStamp, 990u);
  EXPECT_TRUE(got.audio.empty());  // audio kind 0: consumed, never queued
}

struct SizeCase {
  bool stream;
  uint32_t width, height, wantW, wantH;
};
class PalorSizes : public testing::TestWithParam<SizeCase> {};
TEST_P(PalorSizes, OddValueCorrection) {
  const SizeCase c = GetParam();
  Bytes header = test::PalorHeader(64, 1, c.width, c.height, 0, false);
  PalorReader reader;
  if (c.stream) {
    reader.OpenStream(header.data(), static_cast<uint32_t>(header.size()));
  } else {
    PalorBuilder b(false, 1, c.width, c.height, 0);
    b.Video(1, true, 8, 1);
    test::TempFile file(b.data, "palorsz");
    reader.SetPath(file.Path());
    ASSERT_EQ(reader.OpenFile(), 0);
  }
  int32_t w = -1, h = -1;
  reader.GetPictureSize(&w, &h);
  EXPECT_EQ(static_cast<uint32_t>(w), c.wantW);
  EXPECT_EQ(static_cast<uint32_t>(h), c.wantH);
}
INSTANTIATE_TEST_SUITE_P(Table, PalorSizes,
                         testing::Values(SizeCase{false, 453, 288, 352, 288}, SizeCase{false, 352, 389, 352, 288},
                                         SizeCase{true, 453, 389, 352, 288}, SizeCase{true, 352, 288, 352, 288},
                                         // sizes no decoder takes are reported as 0 x 0
                                         SizeCase{false, 51, 288, 0, 0}, SizeCase{true, 5000, 288, 0, 0}));

TEST(PalorStream, UndecodableSizeNeverReachesARecord) {
  Bytes header = test::PalorHeader(64, 1, 8, 8, 0, false);
  PalorReader reader;
  reader.OpenStream(header.data(), 64);
  PalorBuilder b(false, 1, 8, 8, 0);
  b.Video(1, true, 8, 1);
  b.Video(2, false, 8, 2);
  b.Audio(test::Pattern(100, 0));
  reader.Start(0);
  Bytes data(b.data.begin() + 64, b.data.end());
  EXPECT_TRUE(test::FeedAndDrain(reader, data, [] { return 4096u; }).frames.empty());
}

TEST(PalorStream, HeaderLengthRulesAndDamage) {
  // 24-byte chunks only for a 64-byte header with "1234"; a shorter header
  // of the same bytes gives 16-byte chunks (and reads no byte past its end).
  Bytes header = test::PalorHeader(64, 1, 352, 288, 2, true);
  PalorReader a, b;
  a.OpenStream(header.data(), 64);
  EXPECT_EQ(a.ChunkHeaderSize(), 24u);
  std::unique_ptr<uint8_t[]> shortHeader(new uint8_t[40]);
  std::memcpy(shortHeader.get(), header.data(), 40);
  b.OpenStream(shortHeader.get(), 40);
  EXPECT_EQ(b.ChunkHeaderSize(), 16u);

  PalorBuilder s(false, 1, 352, 288, 2);
  s.Video(1, true, 8, 1);
  Bytes bad = test::PalorVideoChunk(2, test::VideoPayload(8, true, 2), false);
  bad[16] = 0x00;                       // the length word now claims 0x...00 + 256 more
  bad[17] = 0x02;
  test::Append(s.data, bad);
  s.Video(3, false, 8, 3);
  test::Append(s.data, test::Pattern(13, 0x70));  // junk
  s.Video(4, true, 8, 4);
  s.Video(5, false, 8, 5);
  s.Audio(test::Pattern(100, 0));
  PalorReader reader;
  reader.OpenStream(s.data.data(), 64);
  reader.Start(0);
  Bytes data(s.data.begin() + 64, s.data.end());
  test::Drained got = test::FeedAndDrain(reader, data, [] { return 7u; });
  std::vector<uint32_t> numbers;
  for (const auto& d : got.frames) numbers.push_back(d.rec.frameNumber);
  // Frame 1 is followed by the damaged chunk's id and comes through; frame 2
  // is not delivered; frame 3, before the junk, is dropped with it.
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 4, 5}));
  EXPECT_EQ(got.frames[0].rec.timeStamp, 40u);  // streams count from frame number 0
}

// Audio chunks of exactly the sizes that put the next chunk at `at`.
void FillTo(PalorBuilder& b, uint32_t at) {
  while (b.data.size() + 2 * 2056 < at) b.Audio(test::Pattern(2048, 5));
  const uint32_t rest = at - static_cast<uint32_t>(b.data.size());
  const uint32_t first = rest / 2;
  b.Audio(test::Pattern(first - 8, 6));
  b.Audio(test::Pattern(rest - first - 8, 7));
}

class PalorWrap : public testing::TestWithParam<uint32_t> {};
TEST_P(PalorWrap, ChunksAcrossTheBufferEnd) {
  const uint32_t before = GetParam();
  PalorBuilder b(true, 1, 352, 288, 2);
  b.Video(1, true, 8, 1);
  FillTo(b, kStreamBufferSize + 64 - before);  // data starts at file offset 64
  b.Video(2, false, 2000, 2);
  b.Audio(test::Pattern(900, 9));
  b.Video(3, false, 8, 3);
  b.Audio(test::Pattern(100, 0));
  PalorReader reader;
  reader.OpenStream(b.data.data(), 64);
  reader.Start(0);
  reader.EnableAudio();
  Bytes data(b.data.begin() + 64, b.data.end());
  std::mt19937 rng(before);
  test::Drained got = test::FeedAndDrain(reader, data, [&rng] { return 1 + rng() % 0x30000; });
  ASSERT_EQ(got.frames.size(), 3u);
  EXPECT_EQ(got.frames[1].payload, test::VideoPayload(2000, true, 2));
  bool found = false;
  for (const Bytes& a : got.audio) found = found || a == test::Pattern(900, 9);
  EXPECT_TRUE(found);
}
INSTANTIATE_TEST_SUITE_P(Positions, PalorWrap, testing::Values(1u, 3u, 4u, 8u, 16u, 24u, 28u, 29u, 100u, 2010u));

TEST(PalorInput, RefusesOnceWaitingOrTooLarge) {
  PalorReader reader;
  Bytes big(kStreamBufferSize, 0);
  EXPECT_EQ(reader.InputData(big.data(), 10, 0), 0);  // before Start: no buffer
  reader.Start(0);
  EXPECT_EQ(reader.InputData(big.data(), kStreamBufferSize, 0), 0);
  EXPECT_EQ(reader.InputData(big.data(), 0x3FFFF, 0), 1);
  EXPECT_EQ(reader.InputData(big.data(), kStreamBufferSize - 0x3FFFF, 0), 0);  // would reach unread data
  EXPECT_EQ(reader.InputData(big.data(), 1, 0), 1);
  EXPECT_EQ(reader.InputData(big.data(), 1, 0), 0);  // 0x40000 waiting
  EXPECT_EQ(reader.streamWrite.load(), 0x40000u);
  reader.Stop();
}

struct PalorOpenCase {
  const char* name;
  int32_t result;
};
class PalorOpenErrors : public testing::TestWithParam<PalorOpenCase> {};
TEST_P(PalorOpenErrors, Codes) {
  const std::string name = GetParam().name;
  Bytes content;
  if (name == "magic") content = Bytes(100, 'x');
  if (name == "short") content = Bytes(5, 'P');
  if (name == "predicted") {
    PalorBuilder b(false, 1, 352, 288, 0);
    for (uint32_t i = 0; i < 4; ++i) b.Video(i + 1, false, 8, 1);
    content = b.data;
  }
  if (name == "noFrames") content = test::PalorHeader(64, 1, 352, 288, 0, false);
  test::TempFile file(content, "palorerr");
  PalorReader reader;
  reader.SetPath(name == "noPath" ? "" : name == "missing" ? "/nonexistent/x" : file.Path());
  EXPECT_EQ(reader.OpenFile(), GetParam().result);
}
INSTANTIATE_TEST_SUITE_P(Table, PalorOpenErrors,
                         testing::Values(PalorOpenCase{"noPath", 1}, PalorOpenCase{"missing", 2},
                                         PalorOpenCase{"short", 3}, PalorOpenCase{"magic", 4},
                                         PalorOpenCase{"noFrames", 5}, PalorOpenCase{"predicted", 15}),
                         [](const testing::TestParamInfo<PalorOpenCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kz

namespace kz {
namespace {

std::atomic<int> g_palorLowWater{0};
void KZ_CALLBACK PalorLowWater(int32_t, uint32_t, KZ_USER, KZ_USER) { ++g_palorLowWater; }

TEST(PalorStream, ParseThreadSkipsToTheFirstKeyAndCallsBackOncePerArming) {
  PalorBuilder b(false, 1, 352, 288, 2);
  b.Video(1, false, 8, 1);  // predicted frames before the first key are skipped
  b.Video(2, false, 8, 2);
  for (uint32_t i = 3; i < 40; ++i) b.Video(i, i % 5 == 3, 400, static_cast<uint8_t>(i));
  b.Audio(test::Pattern(100, 0));
  PalorReader reader;
  reader.OpenStream(b.data.data(), 64);
  reader.sourceBufferCallback = &PalorLowWater;
  reader.sourceBufferArmed = 1;
  g_palorLowWater = 0;
  reader.Start(1);
  std::vector<uint32_t> numbers;
  size_t pos = 64;
  for (int spins = 0; spins < 5000 && numbers.size() < 36; ++spins) {
    if (pos < b.data.size()) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(997, b.data.size() - pos));
      if (reader.InputData(b.data.data() + pos, n, 0)) pos += n;
    }
    if (FrameRecord* f = reader.PeekFrame()) {
      numbers.push_back(f->frameNumber);
      reader.ReleaseFrame();
    } else {
      platform::SleepMs(1);
    }
  }
  const int calls = g_palorLowWater.load();
  reader.sourceBufferArmed = 1;
  for (int i = 0; i < 200 && g_palorLowWater.load() == calls; ++i) platform::SleepMs(1);
  reader.Stop();
  ASSERT_EQ(numbers.size(), 36u);  // frames 3..38; the newest stays queued
  for (uint32_t i = 0; i < 36; ++i) EXPECT_EQ(numbers[i], i + 3);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(g_palorLowWater.load(), 2);
}

}  // namespace
}  // namespace kz
