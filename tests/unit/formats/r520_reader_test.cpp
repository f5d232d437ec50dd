#include "formats/r520_reader.h"

#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/thread.h"

namespace kz {
namespace {

using test::Bytes;

struct TableEntry {
  uint32_t lengthWord, typeWord;
};

Bytes R520File(const std::vector<TableEntry>& table, const std::vector<Bytes>& frames) {
  Bytes b;
  for (const TableEntry& e : table) {
    test::PutLe16(b, e.lengthWord);
    test::PutLe16(b, e.typeWord);
  }
  b.resize(32768, 0);
  for (const Bytes& f : frames) test::Append(b, f);
  return b;
}

// A frame whose own first word gives its size.
Bytes R520Frame(uint32_t size, uint8_t mark) { return test::VideoPayload(size, false, mark); }

const std::vector<TableEntry> kTable = {{0x8000, 0xC000}, {0x1234, 0xC000}, {0x0800, 0x8000}, {0x0400, 0x4000}};

TEST(R520, OpenFileBuildsTheIndexFromTheTable) {
  test::TempFile file(R520File(kTable, {R520Frame(16, 1), R520Frame(20, 2), R520Frame(12, 3)}), "r520");
  R520Reader reader;
  reader.SetPath(file.Path());
  ASSERT_EQ(reader.OpenFile(), 0);
  ASSERT_EQ(reader.index.ready.load(), 1u);
  ASSERT_EQ(reader.index.count.load(), 2u);
  EXPECT_EQ(reader.index.Entries()[0].fileOffset, 0xFFFF8000u);  // the length word, sign-extended
  EXPECT_EQ(reader.index.Entries()[0].frameNumber, 0u);
  EXPECT_EQ(reader.index.Entries()[0].timeStamp, 0u);
  EXPECT_EQ(reader.index.Entries()[1].fileOffset, 0x1234u);
  EXPECT_EQ(reader.index.Entries()[1].frameNumber, 1u);
  EXPECT_EQ(reader.index.Entries()[1].timeStamp, 40u);
  EXPECT_EQ(reader.FrameCount(), 3u);
  FileInfo info;
  info.fileSizeLow = 77;
  reader.GetFileInfo(&info);
  EXPECT_EQ(info.fileSizeLow, 77u);  // untouched
  EXPECT_EQ(info.dataStart, 32768u);
  EXPECT_EQ(info.firstFrameNumber, 0u);
  EXPECT_EQ(info.lastFrameNumber, 3u);
  EXPECT_EQ(info.lastTimeStamp, 120u);
  int32_t w = 5, h = 6;
  reader.GetPictureSize(&w, &h);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 288);
  uint32_t pos = 9, size = 9, kind = 9;
  EXPECT_EQ(reader.FindKeyFrame(100, &pos, &size), 1);
  EXPECT_EQ(reader.NextChunk(&pos, &size, &kind), 1);
  EXPECT_EQ(pos, 9u);
  uint32_t bytes = 0;
  EXPECT_EQ(reader.GetIndex(nullptr, &bytes), 1);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(reader.InputData(nullptr, 100, 0), 1);
}

TEST(R520, FramesAreReadFromTheFileInOrderAndAgainAfterRestart) {
  test::TempFile file(R520File(kTable, {R520Frame(16, 1), R520Frame(20, 2), R520Frame(12, 3)}), "r520f");
  R520Reader reader;
  reader.SetPath(file.Path());
  ASSERT_EQ(reader.OpenFile(), 0);
  reader.Start(0);
  for (int round = 0; round < 2; ++round) {
    for (uint32_t n = 1; n <= 3; ++n) {
      FrameRecord* f = reader.GetFrame();
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->frameNumber, n);
      EXPECT_EQ(f->timeStamp, n * 40);
      EXPECT_EQ(f->frameType, 0u);
      EXPECT_EQ(f->width, 352u);
      EXPECT_EQ(f->height, 288u);
      EXPECT_EQ(f->headerLength, 0u);
      const Bytes want = R520Frame(n == 1 ? 16 : n == 2 ? 20 : 12, static_cast<uint8_t>(n));
      ASSERT_EQ(f->payloadLength, want.size());
      EXPECT_EQ(Bytes(f->payload, f->payload + f->payloadLength), want);
      reader.ReleaseFrame();
    }
    EXPECT_EQ(reader.GetFrame(), nullptr);
    EXPECT_EQ(reader.GetAudioFrame(), nullptr);
    // Through the file: the player may take the last frames and end.
    EXPECT_EQ(reader.inputEnded.load(), 1u);
    reader.Restart();
    EXPECT_EQ(reader.inputEnded.load(), 0u);
  }
  reader.Stop();
}

TEST(R520, StreamThreadQueuesFramesAndStopFreesThem) {
  std::vector<Bytes> frames;
  std::vector<TableEntry> table = {{0x8000, 0xC000}};
  for (int i = 0; i < 30; ++i) {
    frames.push_back(R520Frame(40, static_cast<uint8_t>(i)));
    table.push_back({40, 0x8000});
  }
  test::TempFile file(R520File(table, frames), "r520s");
  R520Reader reader;
  reader.SetPath(file.Path());
  ASSERT_EQ(reader.OpenFile(), 0);
  reader.Start(1);
  for (int i = 0; i < 2000 && reader.QueuedFrames() < 6; ++i) platform::SleepMs(1);
  EXPECT_GE(reader.QueuedFrames(), 6u);
  ASSERT_NE(reader.PeekFrame(), nullptr);
  EXPECT_EQ(reader.PeekFrame()->frameNumber, 1u);
  reader.Stop();  // frees every queued block (LeakSanitizer checks)
  EXPECT_EQ(reader.QueuedFrames(), 0u);
}

struct DamageCase {
  const char* name;
  uint32_t framesDelivered;
};
class R520Damage : public testing::TestWithParam<DamageCase> {};
TEST_P(R520Damage, AShortOrCutFrameEndsTheReading) {
  const std::string name = GetParam().name;
  std::vector<Bytes> frames = {R520Frame(16, 1), R520Frame(16, 2)};
  if (name == "tiny") frames.push_back(Bytes{0x01, 0x00});       // size 0 after masking
  if (name == "cut") frames.push_back(R520Frame(400, 3));
  if (name == "lengthOnly") frames.push_back(Bytes{0x11});        // the word itself is cut
  frames.push_back(R520Frame(16, 4));
  Bytes data = R520File(kTable, frames);
  if (name == "cut") data.resize(data.size() - 16 - 300);
  if (name == "lengthOnly") data.pop_back(), data.resize(data.size() - 16);
  test::TempFile file(data, "r520d");
  R520Reader reader;
  reader.SetPath(file.Path());
  ASSERT_EQ(reader.OpenFile(), 0);
  reader.Start(0);
  uint32_t delivered = 0;
  for (int i = 0; i < 10; ++i) {
    if (FrameRecord* f = reader.GetFrame()) {
      EXPECT_GE(f->payloadLength, 4u);
      ++delivered;
      reader.ReleaseFrame();
    }
  }
  EXPECT_EQ(delivered, GetParam().framesDelivered);
  reader.Stop();
}
INSTANTIATE_TEST_SUITE_P(Table, R520Damage,
                         testing::Values(DamageCase{"tiny", 2}, DamageCase{"cut", 2}, DamageCase{"lengthOnly", 2},
                                         DamageCase{"intact", 3}),
                         [](const testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

struct R520OpenCase {
  const char* name;
  int32_t result;
};
class R520OpenErrors : public testing::TestWithParam<R520OpenCase> {};
TEST_P(R520OpenErrors, Codes) {
  const std::string name = GetParam().name;
  Bytes content(1000, 0);
  if (name == "noKey") content = R520File({{0x0800, 0x8000}, {0x0400, 0x8000}}, {});
  test::TempFile file(content, "r520err");
  R520Reader reader;
  reader.SetPath(name == "noPath" ? "" : name == "missing" ? "/nonexistent/r" : file.Path());
  EXPECT_EQ(reader.OpenFile(), GetParam().result);
}
INSTANTIATE_TEST_SUITE_P(Table, R520OpenErrors,
                         testing::Values(R520OpenCase{"noPath", 1}, R520OpenCase{"missing", 2},
                                         R520OpenCase{"short", 4}, R520OpenCase{"noKey", 15}),
                         [](const testing::TestParamInfo<R520OpenCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kz
