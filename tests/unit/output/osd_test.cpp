// On-screen text: the pixels drawn are the font's glyph bits at the places
// the layout rules give.
#include "output/osd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

#include "osd_expect.h"
#include "output/fonts/fonts.h"
#include "platform/thread.h"

namespace kz {
namespace {

using test::ExpectBox;
using test::GlyphBit;
using test::MakeItem;
using test::MakePicture;
using test::Picture;

FrameDateTime Date(int year, int month, int day, int hour, int minute, int second, int weekday) {
  FrameDateTime d{};
  d.year = static_cast<uint16_t>(year);
  d.month = static_cast<uint16_t>(month);
  d.day = static_cast<uint16_t>(day);
  d.hour = static_cast<uint16_t>(hour);
  d.minute = static_cast<uint16_t>(minute);
  d.second = static_cast<uint16_t>(second);
  d.weekday = static_cast<uint16_t>(weekday);
  return d;
}

// Glyph of each cell, laid out from pen 0: the ink oracle of a row of
// font cells (glyph -1: blank cell).
test::InkFn CellsInk(const OsdItem& item, const fonts::BitmapFont& font, std::vector<int> glyphs) {
  return [&item, &font, glyphs](int32_t x, int32_t y) {
    const int32_t col = x - item.x, row = y - item.y;
    if (col < 0 || row < 0 || row >= static_cast<int32_t>(std::min<uint32_t>(item.cellHeight, font.rows)))
      return false;
    bool ink = false;
    // Glyphs land at byte column pen / 8; a later cell covers an earlier one.
    for (size_t cell = 0; cell < glyphs.size(); ++cell) {
      const int32_t start = static_cast<int32_t>(cell) * item.cellWidth / 8 * 8;
      const int32_t gx = col - start;
      if (gx < 0 || gx >= static_cast<int32_t>(font.width) || glyphs[cell] < 0) continue;  // -1: nothing copied
      ink = GlyphBit(font, static_cast<uint32_t>(glyphs[cell]), gx, row);
    }
    return ink;
  };
}

// ---- The date string ----

struct DateCase {
  FrameDateTime date;
};
class OsdDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(OsdDateTest, MatchesTheClassicLocaleFormat) {
  const FrameDateTime d = GetParam().date;
  uint8_t out[kOsdDateBytes];
  FormatOsdDate(d, out);
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = d.hour;
  tm.tm_min = d.minute;
  tm.tm_sec = d.second;
  tm.tm_wday = d.weekday;
  std::ostringstream s;
  s.imbue(std::locale::classic());
  s << std::put_time(&tm, "%Y%m%d%H%M%S%w%a%b");
  ASSERT_EQ(s.str().size(), 21u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 21), s.str());
  EXPECT_EQ(out[21], 0);
  EXPECT_EQ(out[22], 0);
  EXPECT_EQ(out[23], 128 + 2 * d.weekday);
  EXPECT_EQ(out[24], 129 + 2 * d.weekday);
  for (uint32_t i = 25; i < kOsdDateBytes; ++i) EXPECT_EQ(out[i], 0) << i;
}
INSTANTIATE_TEST_SUITE_P(Dates, OsdDateTest,
                         ::testing::Values(DateCase{Date(2007, 5, 12, 10, 23, 45, 6)},
                                           DateCase{Date(2000, 1, 2, 0, 0, 0, 0)},
                                           DateCase{Date(2255, 12, 31, 23, 59, 59, 3)},
                                           DateCase{Date(2019, 2, 28, 7, 8, 9, 4)}));

TEST(OsdDate, ProcessLocaleIsNotConsulted) {
  // Whatever the global locale, the names are English.
  std::locale previous = std::locale::global(std::locale::classic());
  uint8_t out[kOsdDateBytes];
  FormatOsdDate(Date(2007, 5, 12, 10, 23, 45, 6), out);
  std::locale::global(previous);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 21), "200705121023456SatMay");
}

TEST(OsdDate, WeekdayAboveSixHasNoNameAndNoGlyph) {
  uint8_t out[kOsdDateBytes];
  FormatOsdDate(Date(2007, 13, 12, 10, 23, 45, 9), out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 21), "20071312102345????\?\?\?");
  EXPECT_EQ(out[23], 0);
  EXPECT_EQ(out[24], 0);
}

// ---- Date cells ----

TEST(OsdBox, DateAndTimeCells) {
  // 2007-05-12 10:23:45 from cells 1..14 with '-', ' ' and ':'.
  auto item = MakeItem(16, 8, 19 * 8, 16, 8, 16,
                       {1, 2, 3, 4, 45, 5, 6, 45, 7, 8, 32, 9, 10, 58, 11, 12, 58, 13, 14});
  Picture pic = MakePicture(352, 288, 60, 110, 140);
  const Picture before = pic;
  ASSERT_EQ(DrawOsdItems(item.get(), pic.data(), pic.width, pic.height, 1, Date(2007, 5, 12, 10, 23, 45, 6)), 1);
  std::vector<int> glyphs;
  for (char c : std::string("2007-05-12 10:23:45")) glyphs.push_back(c - 32);
  const Picture want = ExpectBox(before, *item, CellsInk(*item, fonts::Font8x16, glyphs));
  EXPECT_EQ(pic.bytes, want.bytes) << test::Diff(pic, want);
  EXPECT_NE(pic.bytes, before.bytes);
}

// ---- Weekday halves on a chosen weekday, in each font ----

struct FontCase {
  uint16_t cellWidth, cellHeight;
  const fonts::BitmapFont* font;
  const char* name;
};
class OsdWeekdayTest : public ::testing::TestWithParam<FontCase> {};

TEST_P(OsdWeekdayTest, WednesdayDrawsGlyphs102And103) {
  const FontCase c = GetParam();
  auto item = MakeItem(32, 20, 4 * c.cellWidth, c.cellHeight, c.cellWidth, c.cellHeight, {24, 25, 'W', 126});
  Picture pic = MakePicture(704, 576, 60, 110, 140);
  const Picture before = pic;
  DrawOsdItems(item.get(), pic.data(), pic.width, pic.height, 1, Date(2007, 5, 16, 10, 23, 45, 3));
  const Picture want = ExpectBox(before, *item, CellsInk(*item, *c.font, {102, 103, 'W' - 32, 126 - 32}));
  EXPECT_EQ(pic.bytes, want.bytes) << test::Diff(pic, want);
}
INSTANTIATE_TEST_SUITE_P(Fonts, OsdWeekdayTest,
                         ::testing::Values(FontCase{8, 16, &fonts::Font8x16, "8x16"},
                                           FontCase{12, 16, &fonts::Font8x16, "12x16"},
                                           FontCase{16, 16, &fonts::Font16x16, "16x16"},
                                           FontCase{16, 32, &fonts::Font16x32, "16x32"}),
                         [](const ::testing::TestParamInfo<FontCase>& i) { return std::string(i.param.name); });

TEST(OsdBox, CellsWithoutACharacterOrFontAdvanceButDrawNothing) {
  // Codes 22, 23 and 26..31 select date bytes that hold none.
  auto item = MakeItem(0, 0, 6 * 8, 16, 8, 16, {22, 23, 26, 31, 'Z', 128});
  Picture pic = MakePicture(352, 288, 60, 110, 140);
  const Picture before = pic;
  DrawOsdItems(item.get(), pic.data(), pic.width, pic.height, 1, Date(2007, 5, 16, 10, 23, 45, 3));
  const Picture want = ExpectBox(before, *item, CellsInk(*item, fonts::Font8x16, {-1, -1, -1, -1, 'Z' - 32}));
  EXPECT_EQ(pic.bytes, want.bytes) << test::Diff(pic, want);

  // A cell height with no font: nothing is drawn at all.
  auto none = MakeItem(0, 0, 48, 20, 8, 20, {'A', 'B'});
  Picture pic2 = before;
  DrawOsdItems(none.get(), pic2.data(), pic2.width, pic2.height, 1, Date(2007, 5, 16, 10, 23, 45, 3));
  EXPECT_EQ(pic2.bytes, before.bytes);
}

TEST(OsdBox, StopsAtCodeZeroCode150AndMaxCells) {
  for (uint16_t stop : {0, 150, 200}) {
    auto item = MakeItem(0, 0, 5 * 8, 16, 8, 16, {'A', stop, 'B'});
    Picture pic = MakePicture(352, 288, 60, 110, 140);
    const Picture before = pic;
    DrawOsdItems(item.get(), pic.data(), pic.width, pic.height, 1, Date(2007, 5, 16, 10, 23, 45, 3));
    const Picture want = ExpectBox(before, *item, CellsInk(*item, fonts::Font8x16, {'A' - 32}));
    EXPECT_EQ(pic.bytes, want.bytes) << "stop " << stop << "\n" << test::Diff(pic, want);
  }
  // boxWidth / cellWidth = 2 cells: the third is not drawn.
  auto item = MakeItem(0, 0, 16, 16, 8, 16, {'A', 'B', 'C'});
  Picture pic = MakePicture(352, 288, 60, 110, 140);
  const Picture before = pic;
  DrawOsdItems(item.get(), pic.data(), pic.width, pic.height, 1, Date(2007, 5, 16, 10, 23, 45, 3));
  EXPECT_EQ(pic.bytes, ExpectBox(before, *item, CellsInk(*item, fonts::Font8x16, {'A' - 32, 'B' - 32})).bytes);
}

// ---- Wide-character cells from the item's glyph bytes ----

TEST(OsdBox, Code130CopiesTwoBytesPerRowAndCountsTwoCells) {
  auto item = MakeItem(8, 4, 4 * 8, 16, 8, 16, {130, 'A', 'B'});  // maxCells 4: A is cell 3, B cell 4
  for (int i = 0; i < 32; ++i) item->glyphBytes[i] = static_cast<uint8_t>(0x5A ^ (i * 29));
  item->glyphByteCount = 32;
  Picture pic = MakePicture(352, 288, 60, 110, 140);
  const Picture before = pic;
  DrawOsdItems(item.get(), pic.data(), pic.width, pic.height, 1, Date(2007, 5, 16, 10, 23, 45, 3));
  const OsdItem& it = *item;
  auto ink = [&it](int32_t x, int32_t y) {
    const int32_t col = x - it.x, row = y - it.y;
    if (col < 0 || row < 0 || row >= 16) return false;
    if (col < 16) return (it.glyphBytes[row * 2 + col / 8] & (0x80 >> (col % 8))) != 0;
    if (col < 24) return GlyphBit(fonts::Font8x16, 'A' - 32, col - 16, row);
    if (col < 32) return GlyphBit(fonts::Font8x16, 'B' - 32, col - 24, row);
    return false;
  };
  const Picture want = ExpectBox(before, *item, ink);
  EXPECT_EQ(pic.bytes, want.bytes) << test::Diff(pic, want);
}

TEST(OsdBox, Code129CopiesNothingAndCountsOneCell) {
  // maxCells 2: 129 and A fill them, B is not drawn; A sits at pen 0.
  auto item = MakeItem(8, 4, 16, 16, 8, 16, {129, 'A', 'B'});
  std::memset(item->glyphBytes, 0xFF, 64);
  item->glyphByteCount = 64;
  Picture pic = MakePicture(352, 288, 60, 110, 140);
  const Picture before = pic;
  DrawOsdItems(item.get(), pic.data(), pic.width, pic.height, 1, Date(2007, 5, 16, 10, 23, 45, 3));
  EXPECT_EQ(pic.bytes, ExpectBox(before, *item, CellsInk(*item, fonts::Font8x16, {'A' - 32})).bytes);
}

TEST(OsdBox, GlyphBytesReadPositionRunsOnAcrossCodes) {
  // Two 130 codes with 16x16 cells: L = 4 bytes per row, 64 bytes each.
  auto item = MakeItem(0, 0, 8 * 16, 16, 16, 16, {130, 130});
  for (int i = 0; i < 128; ++i) item->glyphBytes[i] = static_cast<uint8_t>(i * 11 + 3);
  item->glyphByteCount = 128;
  Picture pic = MakePicture(352, 288, 60, 110, 140);
  const Picture before = pic;
  DrawOsdItems(item.get(), pic.data(), pic.width, pic.height, 1, Date(2007, 5, 16, 10, 23, 45, 3));
  const OsdItem& it = *item;
  auto ink = [&it](int32_t x, int32_t y) {
    if (y >= 16 || x >= 64) return false;
    const int code = x / 32, col = x % 32;
    return (it.glyphBytes[code * 64 + y * 4 + col / 8] & (0x80 >> (col % 8))) != 0;
  };
  EXPECT_EQ(pic.bytes, ExpectBox(before, *item, ink).bytes);
}

// ---- Background styles and invert ----

class OsdBackgroundTest : public ::testing::TestWithParam<int> {};

TEST_P(OsdBackgroundTest, AppliesToTheWholeBoxTextOrNot) {
  auto item = MakeItem(20, 12, 48, 24, 8, 16, {'H', 'i'});
  item->background = static_cast<uint8_t>(GetParam());
  Picture pic = MakePicture(352, 288, 40, 110, 140, /*ramp=*/true);
  const Picture before = pic;
  DrawOsdItems(item.get(), pic.data(), pic.width, pic.height, 1, Date(2007, 5, 16, 10, 23, 45, 3));
  const Picture want = ExpectBox(before, *item, CellsInk(*item, fonts::Font8x16, {'H' - 32, 'i' - 32}));
  EXPECT_EQ(pic.bytes, want.bytes) << test::Diff(pic, want);
  // Spot checks of the styles themselves, at a pixel without ink.
  const int32_t x = 60, y = 30;  // inside the box, below the cells
  const uint8_t l = before.Luma(x, y);
  const int expect[] = {0x10, l / 4, l / 2, l / 4 + l / 2, l, l};
  EXPECT_EQ(pic.Luma(x, y), expect[GetParam()]);
  EXPECT_EQ(pic.bytes[2 * (y * 352 + x) + 1], GetParam() == 0 ? 0x80 : 110);
  EXPECT_EQ(pic.Luma(x + 48, y), before.Luma(x + 48, y));  // outside the box
}
INSTANTIATE_TEST_SUITE_P(Styles, OsdBackgroundTest, ::testing::Values(0, 1, 2, 3, 4, 5));

TEST(OsdBox, InvertShowsTheComplementOfThePictureUnderTheText) {
  auto item = MakeItem(20, 12, 32, 16, 8, 16, {'A', 'W', '@', '#'});
  item->invert = 1;
  Picture pic = MakePicture(352, 288, 40, 110, 140, /*ramp=*/true);
  const Picture before = pic;
  DrawOsdItems(item.get(), pic.data(), pic.width, pic.height, 1, Date(2007, 5, 16, 10, 23, 45, 3));
  const Picture want =
      ExpectBox(before, *item, CellsInk(*item, fonts::Font8x16, {'A' - 32, 'W' - 32, '@' - 32, '#' - 32}));
  EXPECT_EQ(pic.bytes, want.bytes) << test::Diff(pic, want);
  // An ink pixel of 'A' (row 4 of the glyph has its top) is 255 - luma.
  bool found = false;
  for (int32_t x = 20; x < 28 && !found; ++x)
    for (int32_t y = 12; y < 28 && !found; ++y)
      if (GlyphBit(fonts::Font8x16, 'A' - 32, x - 20, y - 12)) {
        EXPECT_EQ(pic.Luma(x, y), 255 - before.Luma(x, y));
        found = true;
      }
  EXPECT_TRUE(found);
}

TEST(OsdBox, LaterItemsPaintOverEarlierOnes) {
  auto items = std::make_unique<OsdItem[]>(2);
  auto a = MakeItem(0, 0, 32, 16, 8, 16, {'A'});
  auto b = MakeItem(0, 0, 32, 16, 8, 16, {'B'});
  a->background = 0;
  b->background = 5;
  items[0] = *a;
  items[1] = *b;
  Picture pic = MakePicture(352, 288, 60, 110, 140);
  const Picture before = pic;
  DrawOsdItems(items.get(), pic.data(), pic.width, pic.height, 2, Date(2007, 5, 16, 10, 23, 45, 3));
  Picture want = ExpectBox(before, *a, CellsInk(*a, fonts::Font8x16, {'A' - 32}));
  want = ExpectBox(want, *b, CellsInk(*b, fonts::Font8x16, {'B' - 32}));
  EXPECT_EQ(pic.bytes, want.bytes) << test::Diff(pic, want);
}

// ---- Captions ----

// The oracle: glyph index at left column x, top row y.
void ExpectGlyph(Picture& want, int64_t index, int32_t left, int32_t top) {
  const uint8_t* g = fonts::HanziFont.Glyph(index);
  ASSERT_NE(g, nullptr);
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      if (!(g[2 * r + c / 8] & (0x80 >> (c % 8)))) continue;
      const int32_t px = left + c, py = top + r;
      if (px < 0 || py < 0 || px >= want.width || py >= want.height) continue;
      want.At(px, py, 0) = 128;
      want.At(px, py, 1) = 192;
    }
}

constexpr int64_t kGlyphA = 2 * 94 + ('A' - 0x21);
constexpr int64_t kGlyphB = 2 * 94 + ('B' - 0x21);

TEST(OsdCaption, AsciiAdvanceComesFromSymbolSpacing) {
  Picture pic = MakePicture(352, 288, 50, 100, 150);
  Picture want = pic;
  EXPECT_EQ(DrawCaption(pic.data(), "AB", 20, 10, 0, 352, 288, 352), 2);
  const fonts::Spacing a = fonts::SymbolSpacingOf(kGlyphA), b = fonts::SymbolSpacingOf(kGlyphB);
  ASSERT_GT(a.left + a.right, 0);
  ExpectGlyph(want, kGlyphA, 20 - a.left, 10);
  ExpectGlyph(want, kGlyphB, 20 + (16 - a.left - a.right) - b.left, 10);
  EXPECT_EQ(pic.bytes, want.bytes) << test::Diff(pic, want);
}

TEST(OsdCaption, HanziAlwaysAdvanceSixteenAndBlankIsGlyph187) {
  // "啊阿 X": B0A1, B0A2, blank, X.
  Picture pic = MakePicture(352, 288, 50, 100, 150);
  Picture want = pic;
  EXPECT_EQ(DrawCaption(pic.data(), "\xB0\xA1\xB0\xA2 X", 0, 0, 0, 352, 288, 352), 4);
  const int64_t hanzi = (0xB0 - 0xA1) * 94;
  ExpectGlyph(want, hanzi, 0, 0);
  ExpectGlyph(want, hanzi + 1, 16, 0);
  const fonts::Spacing blank = fonts::SymbolSpacingOf(187);
  const int64_t kGlyphX = 2 * 94 + ('X' - 0x21);
  const fonts::Spacing x = fonts::SymbolSpacingOf(kGlyphX);
  ExpectGlyph(want, kGlyphX, 32 + (16 - blank.left - blank.right) - x.left, 0);
  EXPECT_EQ(pic.bytes, want.bytes) << test::Diff(pic, want);
}

TEST(OsdCaption, SpacingArgumentWidensTheAdvance) {
  Picture pic = MakePicture(352, 288, 50, 100, 150);
  Picture want = pic;
  EXPECT_EQ(DrawCaption(pic.data(), "\xB0\xA1\xB0\xA1", 0, 0, 3, 352, 288, 352), 2);
  ExpectGlyph(want, (0xB0 - 0xA1) * 94, 0, 0);
  ExpectGlyph(want, (0xB0 - 0xA1) * 94, 19, 0);
  EXPECT_EQ(pic.bytes, want.bytes) << test::Diff(pic, want);
}

TEST(OsdCaption, MovedInsideFirst) {
  // x 700 on a 704-wide picture starts at 656; y 600 on 576 rows at 552.
  Picture pic = MakePicture(704, 576, 50, 100, 150);
  Picture want = pic;
  EXPECT_EQ(DrawCaption(pic.data(), "\xD6\xD0", 700, 600, 0, 704, 576, 704), 1);
  ExpectGlyph(want, (0xD6 - 0xA1) * 94 + (0xD0 - 0xA1), 656, 552);
  EXPECT_EQ(pic.bytes, want.bytes) << test::Diff(pic, want);
}

TEST(OsdCaption, StopsBeforeTheFirstCharacterThatDoesNotFit) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "\xB0\xA1";
  Picture pic = MakePicture(352, 288, 50, 100, 150);
  Picture want = pic;
  // From x 40: 19 whole glyphs end at 344; the 20th would pass 352.
  EXPECT_EQ(DrawCaption(pic.data(), text.c_str(), 40, 0, 0, 352, 288, 352), 19);
  for (int i = 0; i < 19; ++i) ExpectGlyph(want, (0xB0 - 0xA1) * 94, 40 + 16 * i, 0);
  EXPECT_EQ(pic.bytes, want.bytes) << test::Diff(pic, want);
}

TEST(OsdCaption, CodesOutsideTheFontAreSkippedWithoutAdvance) {
  // Lead 0x80 (row -33), lead 0xFF trail 0xFF (index past 8178), then A.
  Picture pic = MakePicture(352, 288, 50, 100, 150);
  Picture want = pic;
  EXPECT_EQ(DrawCaption(pic.data(), "\x80\xA1\xFF\xFF" "A", 20, 10, 0, 352, 288, 352), 1);
  ExpectGlyph(want, kGlyphA, 20 - fonts::SymbolSpacingOf(kGlyphA).left, 10);
  EXPECT_EQ(pic.bytes, want.bytes) << test::Diff(pic, want);
  // A lead byte before the terminator ends the text.
  EXPECT_EQ(DrawCaption(pic.data(), "A\xB0", 20, 10, 0, 352, 288, 352), 1);
}

// ---- DrawOnScreenText: which renderer, which widths ----

struct Frame {
  FrameRecord record;
  std::unique_ptr<OsdItem[]> items = std::make_unique<OsdItem[]>(kOsdMaxItems);
  Frame(uint32_t width, uint32_t height, uint32_t osdFlag) {
    std::memset(items.get(), 0, sizeof(OsdItem) * kOsdMaxItems);
    record.width = width;
    record.height = height;
    record.osdFlag = osdFlag;
    record.osdItems = items.get();
    record.dateTime = Date(2007, 5, 12, 10, 23, 45, 6);
  }
};

struct WidthCase {
  uint32_t width;
  bool drawn;
};
class OsdWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(OsdWidthTest, ItemsOnlyOn352And704) {
  const WidthCase c = GetParam();
  Frame f(c.width, 288, 1);
  auto item = MakeItem(16, 16, 64, 16, 8, 16, {1, 2, 3, 4});
  item->background = 0;
  f.items[0] = *item;
  Picture pic = MakePicture(static_cast<int32_t>(c.width), 288, 60, 110, 140);
  const Picture before = pic;
  DrawOnScreenText(f.record, pic.data(), 1, 0x1801);
  EXPECT_EQ(pic.bytes != before.bytes, c.drawn) << c.width;
  EXPECT_FALSE(OsdBusyFlag::Held());
}
INSTANTIATE_TEST_SUITE_P(Widths, OsdWidthTest,
                         ::testing::Values(WidthCase{352, true}, WidthCase{704, true}, WidthCase{720, false},
                                           WidthCase{640, false}, WidthCase{368, false}));

TEST(DrawOnScreenText, OsdCountComesFromTheLastKeyFrame) {
  Frame f(352, 288, 1);
  f.record.osdCount = 5;
  auto a = MakeItem(0, 0, 16, 16, 8, 16, {'A'});
  auto b = MakeItem(0, 32, 16, 16, 8, 16, {'B'});
  f.items[0] = *a;
  f.items[1] = *b;
  Picture pic = MakePicture(352, 288, 60, 110, 140);
  const Picture before = pic;
  DrawOnScreenText(f.record, pic.data(), 1, 0x1801);  // key frame had one item
  EXPECT_EQ(f.record.osdCount, 1u);
  EXPECT_EQ(pic.bytes, ExpectBox(before, *a, CellsInk(*a, fonts::Font8x16, {'A' - 32})).bytes);
}

TEST(DrawOnScreenText, OsdFlagZeroDrawsNothing) {
  Frame f(352, 288, 0);
  f.items[0] = *MakeItem(0, 0, 16, 16, 8, 16, {'A'});
  Picture pic = MakePicture(352, 288, 60, 110, 140);
  const Picture before = pic;
  DrawOnScreenText(f.record, pic.data(), 1, 0x1802);
  EXPECT_EQ(pic.bytes, before.bytes);
  EXPECT_EQ(f.record.osdCount, 1u);
}

struct CaptionCase {
  uint32_t width, osdFlag, formatType;
  bool drawn;
};
class OsdCaptionChoiceTest : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(OsdCaptionChoiceTest, EmptyFirstCellGivesTheCaption) {
  const CaptionCase c = GetParam();
  Frame f(c.width, 288, c.osdFlag);
  const char text[] = "\xB2\xE2\xCA\xD4 OK";  // 测试 OK
  std::memcpy(f.items[0].glyphBytes, text, sizeof text);
  f.items[0].glyphByteCount = sizeof text;
  f.items[0].x = 8;
  f.items[0].y = 8;
  Picture pic = MakePicture(static_cast<int32_t>(c.width), 288, 60, 110, 140);
  Picture want = pic;
  DrawCaption(want.data(), text, 8, 8, 0, want.width, want.height, want.width);
  const Picture before = pic;
  DrawOnScreenText(f.record, pic.data(), 1, c.formatType);
  if (c.drawn) {
    EXPECT_EQ(pic.bytes, want.bytes) << test::Diff(pic, want);
  } else {
    EXPECT_EQ(pic.bytes, before.bytes);
  }
}
INSTANTIATE_TEST_SUITE_P(Choices, OsdCaptionChoiceTest,
                         ::testing::Values(CaptionCase{720, 1, 0x1802, true}, CaptionCase{352, 1, 0x1802, true},
                                           CaptionCase{352, 2, 0x1801, true}, CaptionCase{704, 2, 0x6001, true},
                                           CaptionCase{352, 1, 0x1801, false}, CaptionCase{352, 3, 0x1501, false}));

TEST(DrawOnScreenText, CaptionEndsAtTheStoredGlyphBytes) {
  // Bytes past glyphByteCount are not part of this frame's caption.
  Frame f(352, 288, 2);
  std::memcpy(f.items[0].glyphBytes, "AB", 2);
  f.items[0].glyphByteCount = 1;
  Picture pic = MakePicture(352, 288, 60, 110, 140);
  Picture want = pic;
  DrawCaption(want.data(), "A", 0, 0, 0, 352, 288, 352);
  DrawOnScreenText(f.record, pic.data(), 1, 0x1802);
  EXPECT_EQ(pic.bytes, want.bytes);
}

// ---- Two threads drawing at once keep their own date strings ----

TEST(DrawOnScreenText, TwoThreadsNeverMixTheirDates) {
  struct Worker {
    Frame frame{352, 288, 1};
    Picture clean = MakePicture(352, 288, 60, 110, 140);
    Picture reference;
    int mismatches = 0;
  };
  Worker workers[2];
  workers[0].frame.record.dateTime = Date(2007, 5, 12, 10, 23, 45, 6);
  workers[1].frame.record.dateTime = Date(2019, 11, 30, 23, 58, 59, 0);
  for (Worker& w : workers) {
    auto item = MakeItem(16, 16, 20 * 8, 16, 8, 16,
                         {1, 2, 3, 4, 45, 5, 6, 45, 7, 8, 32, 9, 10, 58, 11, 12, 58, 13, 14, 24});
    w.frame.items[0] = *item;
    w.reference = w.clean;
    DrawOnScreenText(w.frame.record, w.reference.data(), 1, 0x1801);
  }
  ASSERT_NE(workers[0].reference.bytes, workers[1].reference.bytes);
  platform::Thread threads[2];
  for (int t = 0; t < 2; ++t) {
    Worker* w = &workers[t];
    ASSERT_TRUE(threads[t].Start([w] {
      for (int i = 0; i < 150; ++i) {
        Picture pic = w->clean;
        DrawOnScreenText(w->frame.record, pic.data(), 1, 0x1801);
        if (pic.bytes != w->reference.bytes) ++w->mismatches;
      }
    }));
  }
  for (auto& t : threads) ASSERT_TRUE(t.StopWithin(60000));
  EXPECT_EQ(workers[0].mismatches, 0);
  EXPECT_EQ(workers[1].mismatches, 0);
  EXPECT_FALSE(OsdBusyFlag::Held());
}

TEST(OsdBusyFlag, ClearReleasesAHeldFlag) {
  OsdBusyFlag::Acquire();
  EXPECT_TRUE(OsdBusyFlag::Held());
  OsdBusyFlag::Clear();
  EXPECT_FALSE(OsdBusyFlag::Held());
}

}  // namespace
}  // namespace kz
