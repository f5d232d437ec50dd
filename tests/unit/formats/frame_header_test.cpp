#include "formats/frame_header.h"

#include <gtest/gtest.h>

#include <memory>

#include "fixtures.h"

namespace kz {
namespace {

using test::Bytes;
using test::QfrFrameDesc;
using test::OsdItemDesc;

TEST(BitReader, ReadsMsbFirstAcrossWordsAndCountsConsumed) {
  const uint8_t data[] = {0xA5, 0x0F, 0xF0, 0x3C, 0x81, 0x7E, 0x00, 0xFF, 0x12};
  for (uint32_t start = 0; start < 4; ++start) {
    // The same bits read the same way wherever the buffer starts.
    uint8_t storage[32] = {};
    std::memcpy(storage + start, data, sizeof data);
    BitReader br;
    br.Init(storage + start, sizeof data);
    EXPECT_EQ(br.Show(4), 0xAu);
    EXPECT_EQ(br.Read(4), 0xAu);
    EXPECT_EQ(br.Read(12), 0x50Fu);
    EXPECT_EQ(br.Consumed(), 16u);
    EXPECT_EQ(br.Read(32), 0xF03C817Eu);
    EXPECT_EQ(br.Read(20), 0x00FF1u);
    EXPECT_EQ(br.Consumed(), 68u);
    EXPECT_EQ(br.Read(4), 0x2u);
    // Past the end of the buffer every bit reads as 0; nothing outside is touched.
    EXPECT_EQ(br.Read(32), 0u);
  }
}

TEST(BitReader, NeverReadsOutsideItsBuffer) {
  // A heap block of exactly 5 bytes: ASan reports any read outside it.
  std::unique_ptr<uint8_t[]> five(new uint8_t[5]{1, 2, 3, 4, 5});
  BitReader br;
  br.Init(five.get() + 1, 3);
  EXPECT_EQ(br.Read(24), 0x020304u);
  EXPECT_EQ(br.Read(32), 0u);
}

struct Parsed {
  int result;
  FrameHeader h;
  std::unique_ptr<OsdItem[]> items;
};

Parsed ParseChunk(const Bytes& chunk, uint32_t length) {
  Parsed p{0, FrameHeader{}, std::unique_ptr<OsdItem[]>(new OsdItem[8]())};
  p.h.osdItems = p.items.get();
  p.result = ParseFrameHeader(&p.h, chunk.data(), length);
  return p;
}

QfrFrameDesc Typical() {
  QfrFrameDesc s;
  s.timeStamp = 123456;
  s.frameNumber = 789;
  s.payload = test::VideoPayload(8, false, 9);
  return s;
}

TEST(ParseFrameHeader, FillsEveryFieldInItsPlace) {
  QfrFrameDesc s = Typical();
  s.frameType = 3;
  uint32_t hl = 0;
  const Bytes chunk = test::QfrVideoChunk(s, &hl);
  Parsed p = ParseChunk(chunk, hl);
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.h.flagsA, 1u);
  EXPECT_EQ(p.h.flagsB, 2u);
  EXPECT_EQ(p.h.frameType, 3u);
  EXPECT_EQ(p.h.headerLength, hl);
  EXPECT_EQ(p.h.dateTime.year, 2007);
  EXPECT_EQ(p.h.dateTime.month, 5);
  EXPECT_EQ(p.h.dateTime.day, 17);
  EXPECT_EQ(p.h.dateTime.hour, 13);
  EXPECT_EQ(p.h.dateTime.minute, 45);
  EXPECT_EQ(p.h.dateTime.second, 30);
  EXPECT_EQ(p.h.dateTime.millisecond, 250);
  EXPECT_EQ(p.h.dateTime.weekday, 4);
  EXPECT_EQ(p.h.timeStamp, 123456u);
  EXPECT_EQ(p.h.frameNumber, 789u);
  EXPECT_EQ(p.h.width, 352u);
  EXPECT_EQ(p.h.height, 288u);
  EXPECT_EQ(p.h.payloadLength, 8u);
  // The quick reads of bytes 4-6 agree with the full parse.
  EXPECT_EQ(HeaderLengthFromBytes(chunk.data()), hl);
  EXPECT_FALSE(IsKeyFrameFromBytes(chunk.data()));
}

TEST(ParseFrameHeader, ExtensionWordsAreSixtyFourBitsAndShiftNothingElse) {
  QfrFrameDesc a = Typical();
  QfrFrameDesc b = Typical();
  b.extFlag = 2;
  b.ext1 = 0xDEADBEEF;
  b.ext2 = 0x01020304;
  uint32_t hlA = 0, hlB = 0;
  const Bytes ca = test::QfrVideoChunk(a, &hlA);
  const Bytes cb = test::QfrVideoChunk(b, &hlB);
  Parsed pa = ParseChunk(ca, hlA);
  Parsed pb = ParseChunk(cb, hlB);
  ASSERT_EQ(pa.result, 0);
  ASSERT_EQ(pb.result, 0);
  EXPECT_EQ(hlB - hlA, 8u);
  EXPECT_EQ(pb.h.ext1, 0xDEADBEEFu);
  EXPECT_EQ(pb.h.ext2, 0x01020304u);
  EXPECT_EQ(pa.h.ext1, 0u);
  EXPECT_EQ(pb.h.timeStamp, pa.h.timeStamp);
  EXPECT_EQ(pb.h.frameNumber, pa.h.frameNumber);
  EXPECT_EQ(pb.h.payloadLength, pa.h.payloadLength);
  EXPECT_EQ(pb.h.dateTime.millisecond, pa.h.dateTime.millisecond);
}

struct SizeCase {
  uint32_t widthField, heightField;
  int result;
};
class ParsePictureSize : public testing::TestWithParam<SizeCase> {};
TEST_P(ParsePictureSize, AcceptsOnlyTheRecordersSizes) {
  QfrFrameDesc s = Typical();
  s.widthField = GetParam().widthField;
  s.heightField = GetParam().heightField;
  uint32_t hl = 0;
  const Bytes chunk = test::QfrVideoChunk(s, &hl);
  EXPECT_EQ(ParseChunk(chunk, hl).result, GetParam().result);
}
INSTANTIATE_TEST_SUITE_P(Table, ParsePictureSize,
                         testing::Values(SizeCase{22, 36, 0}, SizeCase{21, 18, 1}, SizeCase{22, 37, 1},
                                         SizeCase{44, 36, 0}, SizeCase{255, 0, 0}));

OsdItemDesc Item(uint32_t cellCount, uint32_t glyphs) {
  OsdItemDesc it;
  it.cellWidthField = 4;                   // 16 pixels
  it.boxWidthField = cellCount * 2;        // boxWidth = 16 * cellCount
  for (uint32_t i = 0; i < cellCount; ++i) it.cells.push_back(static_cast<uint16_t>(32 + i % 90));
  it.glyphCountField = glyphs;
  it.glyphs = test::Pattern(glyphs, 3);
  return it;
}

TEST(ParseFrameHeader, EightItemsFillEightEntries) {
  QfrFrameDesc s = Typical();
  s.osdFlag = 1;
  for (uint32_t i = 0; i < 8; ++i) {
    OsdItemDesc it = Item(3 + i, i * 5);
    it.xField = 10 + i;
    it.y = 100 + i;
    s.items.push_back(it);
  }
  uint32_t hl = 0;
  const Bytes chunk = test::QfrVideoChunk(s, &hl);
  Parsed p = ParseChunk(chunk, hl);
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.h.osdCount, 8u);
  for (uint32_t i = 0; i < 8; ++i) {
    const OsdItem& it = p.items[i];
    EXPECT_EQ(it.x, (10 + i) * 4);
    EXPECT_EQ(it.y, 100 + i);
    EXPECT_EQ(it.textY, 235);
    EXPECT_EQ(it.background, 1);
    EXPECT_EQ(it.boxWidth, (3 + i) * 16);
    EXPECT_EQ(it.cellWidth, 16);
    EXPECT_EQ(it.cellHeight, 16);
    EXPECT_EQ(it.cells[2 + i], 32 + (2 + i) % 90);
    EXPECT_EQ(it.glyphByteCount, i * 5);
    if (i > 0) {
      EXPECT_EQ(it.glyphBytes[i * 5 - 1], test::Pattern(i * 5, 3).back());
    }
  }
  EXPECT_EQ(p.h.payloadLength, 8u);
}

TEST(ParseFrameHeader, RejectsNineItemsAndAZeroCellWidth) {
  QfrFrameDesc nine = Typical();
  nine.osdFlag = 1;
  nine.osdCountField = 9;
  nine.items.push_back(Item(2, 0));
  uint32_t hl = 0;
  Bytes chunk = test::QfrVideoChunk(nine, &hl);
  EXPECT_EQ(ParseChunk(chunk, hl).result, 3);

  QfrFrameDesc zero = Typical();
  zero.osdFlag = 1;
  OsdItemDesc it = Item(0, 0);
  it.cellWidthField = 0;
  zero.items.push_back(it);
  chunk = test::QfrVideoChunk(zero, &hl);
  EXPECT_EQ(ParseChunk(chunk, hl).result, 3);
}

TEST(ParseFrameHeader, AnItemStartingPastTheHeaderIsRejected) {
  QfrFrameDesc s = Typical();
  s.osdFlag = 1;
  s.osdCountField = 2;
  s.items.push_back(Item(2, 0));  // the second announced item is missing
  uint32_t hl = 0;
  Bytes chunk = test::QfrVideoChunk(s, &hl);
  // Claim the header ends right after the first item.
  EXPECT_EQ(ParseChunk(chunk, hl - 4).result, 3);
}

TEST(ParseFrameHeader, SurplusCellsAndGlyphBytesAreSkippedNotStored) {
  // 60 cells and 3000 glyph bytes do not fit an item (44 and 2816): the
  // stored counts are clamped and the fields after them still land right.
  QfrFrameDesc s = Typical();
  s.osdFlag = 1;
  s.items.push_back(Item(60, 3000));
  s.items.push_back(Item(2, 4));
  uint32_t hl = 0;
  const Bytes chunk = test::QfrVideoChunk(s, &hl);
  Parsed p = ParseChunk(chunk, hl);
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.items[0].glyphByteCount, kOsdMaxGlyphBytes);
  EXPECT_EQ(p.items[0].cells[43], 32 + 43);
  EXPECT_EQ(p.items[0].glyphBytes[2815], test::Pattern(3000, 3)[2815]);
  EXPECT_EQ(p.items[1].boxWidth, 32);
  EXPECT_EQ(p.items[1].cells[1], 33);
  EXPECT_EQ(p.items[1].glyphByteCount, 4);
  EXPECT_EQ(p.h.payloadLength, 8u);
}

TEST(ParseFrameHeader, GlyphBytesStopAtTheHeaderEnd) {
  QfrFrameDesc s = Typical();
  s.osdFlag = 1;
  OsdItemDesc it = Item(1, 4);
  it.glyphCountField = 2000;  // claims far more than the header holds
  s.items.push_back(it);
  uint32_t hl = 0;
  const Bytes chunk = test::QfrVideoChunk(s, &hl);
  Parsed p = ParseChunk(chunk, hl);
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.items[0].glyphBytes[0], test::Pattern(4, 3)[0]);
}

TEST(ParseFrameHeader, ChunkIdsAndNull) {
  QfrFrameDesc s = Typical();
  uint32_t hl = 0;
  Bytes chunk = test::QfrVideoChunk(s, &hl);
  chunk[3] = 'b';
  EXPECT_EQ(ParseChunk(chunk, hl).result, 1);
  FrameHeader h;
  EXPECT_EQ(ParseFrameHeader(&h, nullptr, 40), 2);

  const Bytes audio = test::QfrAudioChunk(test::Pattern(40, 1));
  uint32_t words[4] = {};
  EXPECT_EQ(ParseAudioHeader(words, audio.data(), 12), 0);
  EXPECT_EQ(words[0], 0x11u);
  EXPECT_EQ(words[1], 0x22u);
  EXPECT_EQ(words[2], 0x33445566u);
  EXPECT_EQ(words[3], 40u);
  EXPECT_EQ(AudioLengthFromBytes(audio.data()), 40u);
  Parsed p = ParseChunk(audio, 12);
  EXPECT_EQ(p.result, 1);
  const Bytes video = test::QfrVideoChunk(s);
  EXPECT_EQ(ParseAudioHeader(words, video.data(), 12), 1);
  EXPECT_EQ(ParseAudioHeader(words, nullptr, 12), 2);
}

TEST(ParseFrameHeader, KeyTestFromBytesMatchesParsedType) {
  for (uint32_t type = 0; type < 16; ++type) {
    QfrFrameDesc s = Typical();
    s.frameType = type;
    uint32_t hl = 0;
    const Bytes chunk = test::QfrVideoChunk(s, &hl);
    Parsed p = ParseChunk(chunk, hl);
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(IsKeyFrameFromBytes(chunk.data()), p.h.frameType == 0) << type;
  }
}

}  // namespace
}  // namespace kz
