// Items and captions whose fields point outside the picture, the box, the
// scratch bitmap, the glyph bytes or the fonts: every write stays inside the
// picture (the buffers are exactly the picture's size, so the sanitizer
// build sees any stray byte) and nothing outside the clipped box changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "guarded_buffer.h"
#include "osd_expect.h"
#include "output/osd.h"

namespace kz {
namespace {

using test::MakeItem;
using test::MakePicture;
using test::Picture;

FrameDateTime AnyDate() {
  FrameDateTime d{};
  d.year = 2007;
  d.month = 5;
  d.day = 12;
  d.weekday = 6;
  return d;
}

struct BoundsCase {
  const char* name;
  uint16_t x, y, boxWidth, boxHeight, cellWidth, cellHeight;
  std::vector<uint16_t> cells;
  uint16_t glyphByteCount;
};

class OsdBoundsTest : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(OsdBoundsTest, StaysInsideThePictureAndTheClippedBox) {
  const BoundsCase& c = GetParam();
  auto item = MakeItem(c.x, c.y, c.boxWidth, c.boxHeight, c.cellWidth, c.cellHeight, {});
  for (size_t i = 0; i < c.cells.size() && i < kOsdMaxCells; ++i) item->cells[i] = c.cells[i];
  std::memset(item->glyphBytes, 0xFF, sizeof item->glyphBytes);
  item->glyphByteCount = c.glyphByteCount;
  item->background = 0;
  for (int32_t width : {352, 704}) {
    Picture pic = MakePicture(width, 288, 60, 110, 140);
    const Picture before = pic;
    EXPECT_EQ(DrawOsdItems(item.get(), pic.data(), pic.width, pic.height, 1, AnyDate()), 1);
    for (int32_t y = 0; y < pic.height; ++y)
      for (int32_t x = 0; x < pic.width; ++x) {
        // Whole pixel pairs of the box may change (an odd x reaches one left).
        const bool inBox = y >= c.y && y < c.y + c.boxHeight && x >= (c.x & ~1) && x < c.x + c.boxWidth;
        if (!inBox) {
          ASSERT_EQ(pic.Luma(x, y), before.Luma(x, y)) << c.name << " " << x << "," << y;
          ASSERT_EQ(pic.At(x, y, 1), before.bytes[2 * (y * pic.width + x) + 1]) << c.name << " " << x << "," << y;
        }
      }
  }
}

const std::vector<uint16_t> kManyWide(44, 149);

INSTANTIATE_TEST_SUITE_P(
    Items, OsdBoundsTest,
    ::testing::Values(
        BoundsCase{"XBeyondPicture", 1000, 10, 64, 16, 8, 16, {'A', 'B'}, 0},
        BoundsCase{"YBeyondPicture", 0, 1000, 64, 16, 8, 16, {'A', 'B'}, 0},
        BoundsCase{"BoxTallerThanPicture", 0, 200, 64, 1023, 8, 16, {'A'}, 0},
        BoundsCase{"BoxPastRightEdge", 340, 0, 200, 16, 8, 16, {'A', 'B', 'C'}, 0},
        BoundsCase{"OddX", 351, 0, 64, 16, 8, 16, {'A', 'B'}, 0},
        // 21 half-width cells of 8 pixels need 20 bytes a row; the box has 2.
        BoundsCase{"WidePenPastBox", 0, 0, 16, 16, 8, 16, {149}, 2816},
        BoundsCase{"PenPastBoxNarrowCells", 0, 0, 16, 16, 4, 16, {'A', 'B', 'C', 'D'}, 0},
        // Cell rows taller than the box; the bitmap holds max(box, cell) rows.
        BoundsCase{"CellTallerThanBox", 0, 0, 64, 4, 16, 32, {'A', 130}, 2816},
        BoundsCase{"CellRowsTallestWithFewBytes", 0, 0, 1016, 16, 124, 124, kManyWide, 2816},
        // glyphByteCount beyond the item's room is held to 2816 bytes.
        BoundsCase{"GlyphCountPastRoom", 0, 0, 1016, 16, 124, 124, kManyWide, 65535},
        // Needs more than 22,528 scratch bytes: skipped.
        BoundsCase{"ScratchTooSmall", 0, 0, 2040, 1023, 8, 16, {'A'}, 0},
        BoundsCase{"ZeroCellWidthStillPaintsBackground", 8, 8, 64, 16, 0, 16, {'A'}, 0},
        BoundsCase{"ZeroBoxWidth", 8, 8, 0, 16, 8, 16, {'A', 149}, 2816},
        BoundsCase{"AllCellsDate", 0, 0, 44 * 8, 16, 8, 16,
                   {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                    23, 24, 25, 26, 27, 28, 29, 30, 31, 127, 32, 128, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22},
                   0}),
    [](const ::testing::TestParamInfo<BoundsCase>& i) { return std::string(i.param.name); });

TEST(OsdBounds, ZeroCellWidthPaintsOnlyTheBackground) {
  auto item = MakeItem(8, 8, 64, 16, 0, 16, {'A'});
  item->background = 0;
  uint8_t date[kOsdDateBytes] = {};
  uint8_t bitmap[64] = {};
  EXPECT_EQ(LayoutCells(*item, bitmap, sizeof bitmap, date), 0);
  Picture pic = MakePicture(352, 288, 60, 110, 140);
  DrawOsdItems(item.get(), pic.data(), pic.width, pic.height, 1, AnyDate());
  for (int32_t y = 8; y < 24; ++y)
    for (int32_t x = 8; x < 72; ++x) ASSERT_EQ(pic.Luma(x, y), 0x10);
}

TEST(OsdBounds, LayoutNeverWritesPastTheBitmapItIsGiven) {
  // A bitmap of exactly 2 rows of 2 bytes, cells of 16 x 32 and wide codes.
  auto item = MakeItem(0, 0, 16, 2, 16, 32, {'A', 149, 'B', 130, 'C'});
  std::memset(item->glyphBytes, 0xFF, sizeof item->glyphBytes);
  item->glyphByteCount = 2816;
  uint8_t date[kOsdDateBytes] = {};
  auto bitmap = std::make_unique<uint8_t[]>(4);
  std::memset(bitmap.get(), 0, 4);
  EXPECT_EQ(LayoutCells(*item, bitmap.get(), 4, date), 1);
}

TEST(OsdBounds, WeekdayAboveSixDrawsNoWeekdayGlyph) {
  auto item = MakeItem(0, 0, 32, 16, 8, 16, {24, 25});
  FrameDateTime d = AnyDate();
  d.weekday = 15;
  Picture pic = MakePicture(352, 288, 60, 110, 140);
  const Picture before = pic;
  DrawOsdItems(item.get(), pic.data(), pic.width, pic.height, 1, d);
  EXPECT_EQ(pic.bytes, before.bytes);
}

TEST(OsdBounds, ItemCountIsHeldToTheEightItems) {
  FrameRecord record;
  auto items = std::make_unique<OsdItem[]>(kOsdMaxItems);  // exactly eight
  std::memset(items.get(), 0, sizeof(OsdItem) * kOsdMaxItems);
  for (uint32_t i = 0; i < kOsdMaxItems; ++i) items[i] = *MakeItem(0, static_cast<uint16_t>(16 * i), 16, 16, 8, 16, {'A'});
  record.width = 352;
  record.height = 288;
  record.osdFlag = 1;
  record.osdItems = items.get();
  Picture pic = MakePicture(352, 288, 60, 110, 140);
  DrawOnScreenText(record, pic.data(), 63, 0x1801);
  EXPECT_EQ(record.osdCount, 63u);
}

struct CaptionBoundsCase {
  const char* name;
  int32_t x, y, width, height, pitch;
};
class CaptionBoundsTest : public ::testing::TestWithParam<CaptionBoundsCase> {};

TEST_P(CaptionBoundsTest, WritesOnlyInsideThePicture) {
  const CaptionBoundsCase& c = GetParam();
  std::vector<uint8_t> pic(2 * static_cast<size_t>(c.pitch) * c.height, 7);
  std::string text;
  for (int i = 0; i < 60; ++i) text += (i % 3 == 0) ? "A" : "\xB0\xA1";
  DrawCaption(pic.data(), text.c_str(), c.x, c.y, -20, c.width, c.height, c.pitch);
  DrawCaption(pic.data(), text.c_str(), c.x, c.y, 0, c.width, c.height, c.pitch);
  for (int32_t y = 0; y < c.height; ++y)
    for (int32_t x = c.width; x < c.pitch; ++x) ASSERT_EQ(pic[2 * (y * c.pitch + x)], 7) << x << "," << y;
}
INSTANTIATE_TEST_SUITE_P(
    Captions, CaptionBoundsTest,
    ::testing::Values(CaptionBoundsCase{"Normal", 100, 100, 352, 288, 352},
                      CaptionBoundsCase{"NarrowerThan48", 0, 0, 32, 16, 32},
                      CaptionBoundsCase{"TinyPicture", 5, 5, 2, 2, 2},
                      CaptionBoundsCase{"NegativePosition", -500, -500, 352, 288, 352},
                      CaptionBoundsCase{"PitchWiderThanWidth", 300, 270, 320, 288, 352},
                      CaptionBoundsCase{"FarBeyond", 0x7FFFFFFF, 0x7FFFFFFF, 352, 288, 352}),
    [](const ::testing::TestParamInfo<CaptionBoundsCase>& i) { return std::string(i.param.name); });

TEST(OsdBounds, CaptionWithoutTerminatorStopsAtTheGlyphBytes) {
  // The item's glyph bytes are its last member: placed at the end of guarded
  // memory, a caption read one byte past them faults instead of finding a
  // zeroed neighbour that would end the text.
  static_assert(offsetof(OsdItem, glyphBytes) + kOsdMaxGlyphBytes == sizeof(OsdItem), "glyph bytes end the item");
  test::GuardedBuffer memory(sizeof(OsdItem));
  ASSERT_TRUE(memory.valid());
  OsdItem* item = memory.AtEnd<OsdItem>();
  std::memset(item, 0, sizeof(OsdItem));
  std::memset(item->glyphBytes, 'A', kOsdMaxGlyphBytes);  // no terminator anywhere
  item->x = 8;
  item->y = 16;
  for (uint16_t count : {uint16_t{0xFFFF}, uint16_t{kOsdMaxGlyphBytes}, uint16_t{5}}) {
    item->glyphByteCount = count;
    FrameRecord record;
    record.width = 352;
    record.height = 288;
    record.osdFlag = 2;
    record.osdItems = item;
    Picture pic = MakePicture(352, 288, 60, 110, 140);
    DrawOnScreenText(record, pic.data(), 1, 0x1802);
    // Exactly the stored bytes, at most 2816 of them, make the caption.
    const std::string text(std::min<size_t>(count, kOsdMaxGlyphBytes), 'A');
    Picture expected = MakePicture(352, 288, 60, 110, 140);
    DrawCaption(expected.data(), text.c_str(), 8, 16, 0, 352, 288, 352);
    EXPECT_EQ(pic.bytes, expected.bytes) << "glyphByteCount " << count;
    EXPECT_NE(pic.bytes, MakePicture(352, 288, 60, 110, 140).bytes) << "the caption was drawn";
  }
}

}  // namespace
}  // namespace kz

namespace kz {
namespace {

// Items and captions with every field random, over pictures of the exact
// size: the sanitizer build reports any byte written or read outside, and
// no pixel outside the clipped boxes may change.
TEST(OsdBounds, RandomItemsAndCaptions) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state]() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state);
  };
  auto items = std::make_unique<OsdItem[]>(kOsdMaxItems);
  for (int round = 0; round < 80; ++round) {
    const int32_t width = (next() & 1) ? 352 : 704;
    const int32_t height = 16 * (1 + next() % 36);
    Picture pic = MakePicture(width, height, 60, 110, 140);
    const Picture before = pic;
    const uint32_t count = 1 + next() % kOsdMaxItems;
    for (uint32_t i = 0; i < count; ++i) {
      OsdItem& it = items[i];
      uint8_t* raw = reinterpret_cast<uint8_t*>(&it);
      for (size_t b = 0; b < sizeof(OsdItem); ++b) raw[b] = static_cast<uint8_t>(next());
      // Field ranges the header can carry, and some beyond them.
      it.x = static_cast<uint16_t>((next() & 3) == 0 ? next() : (next() % 1024) * 4);
      it.y = static_cast<uint16_t>((next() & 3) == 0 ? next() : next() % 1024);
      it.boxWidth = static_cast<uint16_t>((next() % 256) * 8);
      it.boxHeight = static_cast<uint16_t>(next() % 1024);
      it.cellWidth = static_cast<uint16_t>((next() % 32) * 4);
      it.cellHeight = static_cast<uint16_t>((next() & 1) ? 16 * (1 + next() % 2) : (next() % 32) * 4);
      for (uint32_t c = 0; c < kOsdMaxCells; ++c) it.cells[c] = static_cast<uint16_t>(next() % 160);
    }
    FrameDateTime date{};
    date.year = static_cast<uint16_t>(next());
    date.month = static_cast<uint16_t>(next() % 16);
    date.day = static_cast<uint16_t>(next() % 32);
    date.weekday = static_cast<uint16_t>(next() % 16);
    DrawOsdItems(items.get(), pic.data(), width, height, static_cast<int32_t>(count), date);
    std::vector<uint8_t> mayChange(static_cast<size_t>(width) * height, 0);
    for (uint32_t i = 0; i < count; ++i) {
      const OsdItem& it = items[i];
      for (int32_t y = it.y; y < it.y + it.boxHeight && y < height; ++y)
        for (int32_t x = it.x & ~1; x < it.x + it.boxWidth && x < width; ++x) mayChange[y * width + x] = 1;
    }
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        if (!mayChange[y * width + x]) {
          ASSERT_EQ(pic.Luma(x, y), before.Luma(x, y)) << "round " << round << " at " << x << "," << y;
        }

    // A caption of random bytes at a random place, with a random spacing.
    char text[64];
    for (char& ch : text) ch = static_cast<char>(next());
    text[next() % 64] = '\0';
    text[63] = '\0';
    DrawCaption(pic.data(), text, static_cast<int32_t>(next() % 2048) - 1024,
                static_cast<int32_t>(next() % 2048) - 1024, static_cast<int32_t>(next() % 64) - 32, width, height,
                width);
  }
}

}  // namespace
}  // namespace kz
