// The writer's header encoder against the reader's ParseFrameHeader and
// ParseAudioHeader: every field of headers of many shapes, at every address
// alignment, and the result codes for headers the parser must refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "formats/frame_header.h"
#include "frame_header_writer.h"
#include "roundtrip_util.h"

namespace kz::rt {
namespace {

rec::OsdItemTruth Item(uint16_t x, uint16_t y, std::vector<uint16_t> cells, uint16_t cellWidth = 8) {
  rec::OsdItemTruth it;
  it.x = x;
  it.y = y;
  it.cellWidth = cellWidth;
  it.cellHeight = 32;
  it.boxHeight = 40;
  it.textY = 200;
  it.textU = 90;
  it.textV = 160;
  it.colour2Y = 1;
  it.colour2U = 2;
  it.colour2V = 3;
  it.invert = 1;
  it.background = 3;
  it.boxWidth = static_cast<uint16_t>(cells.size() * cellWidth);
  it.cells = std::move(cells);
  return it;
}

rec::FrameTruth Base() {
  rec::FrameTruth t;
  t.flagsA = 2;
  t.flagsB = 1;
  t.frameType = 0;
  t.dateTime = rec::AddMilliseconds(rec::DateTime{}, 86400000ull * 1234 + 45678);
  t.timeStamp = 0xFEDCBA98u;
  t.frameNumber = 0x12345678u;
  t.width = 352;
  t.height = 576;
  t.payloadLength = 0x3FFFC;
  return t;
}

struct HeaderCase {
  const char* name;
  std::function<void(rec::FrameTruth&)> shape;
  int result;
};
std::ostream& operator<<(std::ostream& os, const HeaderCase& c) { return os << c.name; }

const HeaderCase kHeaders[] = {
    {"Plain", [](rec::FrameTruth&) {}, 0},
    {"Ext", [](rec::FrameTruth& t) { t.extFlag = 3, t.ext1 = 0xCAFEF00D, t.ext2 = 0x0BADBEEF; }, 0},
    {"PredictedType15", [](rec::FrameTruth& t) { t.frameType = 15; }, 0},
    {"Width4080Height16", [](rec::FrameTruth& t) { t.width = 4080, t.height = 16; }, 0},
    {"DateAsciiWide",
     [](rec::FrameTruth& t) {
       t.osdFlag = 1;
       t.items.push_back(Item(4092, 1023, {1, 2, 3, 4, 45, 24, 25}));
       t.items.push_back(Item(8, 0, {'K', 'Z'}, 124));
       rec::OsdItemTruth wide = Item(100, 100, {130, 149});
       for (int i = 0; i < 300; ++i) wide.glyphBytes.push_back(static_cast<uint8_t>(i * 7));
       t.items.push_back(wide);
     },
     0},
    {"CaptionFlag2", [](rec::FrameTruth& t) {
       t.osdFlag = 2;
       rec::OsdItemTruth c = Item(0, 0, {});
       c.glyphBytes = {0xD6, 0xD0, 0xCE, 0xC4, 0};
       t.items.push_back(c);
     }, 0},
    {"EightItemsExt",
     [](rec::FrameTruth& t) {
       t.extFlag = 1;
       t.osdFlag = 3;
       for (uint16_t i = 0; i < 8; ++i) t.items.push_back(Item(4 * i, i, {static_cast<uint16_t>('A' + i)}));
     },
     0},
    {"OversizeItemKeepsLaterFields",
     [](rec::FrameTruth& t) {
       t.osdFlag = 1;
       std::vector<uint16_t> cells(60, 'x');
       rec::OsdItemTruth big = Item(0, 0, cells, 4);
       big.glyphBytes.assign(3000, 0x5A);
       t.items.push_back(big);
       t.items.push_back(Item(40, 40, {'O', 'K'}));
     },
     0},
    {"Width336", [](rec::FrameTruth& t) { t.width = 336; }, 1},
    {"Height592", [](rec::FrameTruth& t) { t.height = 592; }, 1},
    {"NineItems",
     [](rec::FrameTruth& t) {
       t.osdFlag = 1;
       for (uint16_t i = 0; i < 9; ++i) t.items.push_back(Item(0, i, {'a'}));
     },
     3},
    {"CellWidthZero",
     [](rec::FrameTruth& t) {
       t.osdFlag = 1;
       t.items.push_back(Item(0, 0, {'a'}));
       rec::OsdItemTruth z = Item(0, 0, {});
       z.cellWidth = 0;
       z.boxWidth = 64;
       t.items.push_back(z);
     },
     3},
};

class HeaderRoundTrip : public ::testing::TestWithParam<HeaderCase> {};

void ExpectFields(const FrameHeader& h, const rec::FrameTruth& t, size_t items) {
  rt::SeenRecord s;
  s.header = h;
  s.itemsSet = true;
  s.payloadSet = true;
  s.payload = t.payload;
  for (size_t i = 0; i < items; ++i) s.items.push_back(h.osdItems[i]);
  s.header.osdItems = nullptr;
  EXPECT_TRUE(SameRecord(s, t, rec::Kind::Qfr1801File, true));
}

TEST_P(HeaderRoundTrip, ParsesToWhatWasWrittenAtEveryAlignment) {
  rec::FrameTruth t = Base();
  GetParam().shape(t);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(rec::EncodeVideoHeader(&t, 3, &bytes));
  ASSERT_EQ(bytes.size(), t.headerLength);
  EXPECT_EQ(HeaderLengthFromBytes(bytes.data()), t.headerLength);
  EXPECT_EQ(IsKeyFrameFromBytes(bytes.data()), t.frameType == 0);
  for (size_t align = 0; align < 4; ++align) {
    SCOPED_TRACE(align);
    std::vector<uint8_t> buf(bytes.size() + 8, 0xEE);
    std::memcpy(buf.data() + align, bytes.data(), bytes.size());
    std::vector<OsdItem> items(kOsdMaxItems);
    std::memset(items.data(), 0, items.size() * sizeof(OsdItem));
    FrameHeader h;
    h.osdItems = items.data();
    const int result = ParseFrameHeader(&h, buf.data() + align, t.headerLength);
    ASSERT_EQ(result, GetParam().result);
    if (result != 0) continue;
    ExpectFields(h, t, t.items.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, HeaderRoundTrip, ::testing::ValuesIn(kHeaders),
                         [](const ::testing::TestParamInfo<HeaderCase>& i) { return i.param.name; });

// An item that would start at or past the header's end is refused; the glyph
// bytes of the item before it may stop early at the end.
TEST(HeaderRoundTrip, ItemStartingPastTheLengthIsRefused) {
  rec::FrameTruth t = Base();
  t.osdFlag = 1;
  rec::OsdItemTruth first = Item(0, 0, {'a', 'b'});
  first.glyphBytes.assign(40, 0x11);
  t.items = {first, Item(0, 20, {'c'})};
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(rec::EncodeVideoHeader(&t, 0, &bytes));
  const uint32_t second = t.itemStartBits[1];
  const uint32_t cut = second / 8;  // the second item starts at or past cut x 8 bits
  std::vector<OsdItem> items(kOsdMaxItems);
  FrameHeader h;
  h.osdItems = items.data();
  EXPECT_EQ(ParseFrameHeader(&h, bytes.data(), cut), 3);
  FrameHeader whole;
  whole.osdItems = items.data();
  EXPECT_EQ(ParseFrameHeader(&whole, bytes.data(), t.headerLength), 0);
}

TEST(HeaderRoundTrip, AudioChunkHeaderAndNull) {
  rec::AudioTruth a;
  a.audioA = 0x81;
  a.audioB = 0x7E;
  a.audioC = 0xA1B2C3D4u;
  a.data.assign(0x1234, 0);
  std::vector<uint8_t> bytes;
  rec::EncodeAudioHeader(a, &bytes);
  uint32_t out[4] = {};
  EXPECT_EQ(ParseAudioHeader(out, bytes.data(), 12), 0);
  EXPECT_EQ(out[0], 0x81u);
  EXPECT_EQ(out[1], 0x7Eu);
  EXPECT_EQ(out[2], 0xA1B2C3D4u);
  EXPECT_EQ(out[3], 0x1234u);
  EXPECT_EQ(AudioLengthFromBytes(bytes.data()), 0x1234u);
  std::vector<OsdItem> items(kOsdMaxItems);
  FrameHeader h;
  h.osdItems = items.data();
  EXPECT_EQ(ParseFrameHeader(&h, bytes.data(), 12), 1);
  EXPECT_EQ(ParseFrameHeader(&h, nullptr, 12), 2);
  EXPECT_EQ(ParseAudioHeader(out, nullptr, 12), 2);
}

}  // namespace
}  // namespace kz::rt
