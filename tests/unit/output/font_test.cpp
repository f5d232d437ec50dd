// The built-in fonts: their layout, the weekday halves, the spacing table,
// and that the committed data is what the generator makes from Unifont.
#include "output/fonts/fonts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "requirements.h"
#include "test_tools.h"

namespace kz {
namespace {

using fonts::BitmapFont;

TEST(Fonts, Layouts) {
  struct {
    const BitmapFont* font;
    uint32_t glyphs, width, rows, bytesPerRow;
  } cases[] = {{&fonts::Font8x16, 110, 8, 16, 1},
               {&fonts::Font16x16, 110, 16, 16, 2},
               {&fonts::Font16x32, 110, 16, 32, 2},
               {&fonts::HanziFont, 8178, 16, 16, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.font->glyphCount, c.glyphs);
    EXPECT_EQ(c.font->width, c.width);
    EXPECT_EQ(c.font->rows, c.rows);
    EXPECT_EQ(c.font->bytesPerRow, c.bytesPerRow);
    EXPECT_NE(c.font->Glyph(c.glyphs - 1), nullptr);
    EXPECT_EQ(c.font->Glyph(c.glyphs), nullptr);
    EXPECT_EQ(c.font->Glyph(-1), nullptr);
  }
  EXPECT_EQ(fonts::SymbolSpacingOf(848).left, 0);
  EXPECT_EQ(fonts::SymbolSpacingOf(-1).right, 0);
}

bool Bit(const BitmapFont& f, uint32_t glyph, uint32_t x, uint32_t y) {
  return f.Glyph(glyph)[y * f.bytesPerRow + x / 8] & (0x80 >> (x % 8));
}

TEST(Fonts, LargerFontsAreTheSmallOneScaled) {
  for (uint32_t g = 0; g < 110; ++g)
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        ASSERT_EQ(Bit(fonts::Font16x16, g, x, y), Bit(fonts::Font8x16, g, x / 2, y)) << g;
        ASSERT_EQ(Bit(fonts::Font16x32, g, x, 2 * y), Bit(fonts::Font8x16, g, x / 2, y)) << g;
        ASSERT_EQ(Bit(fonts::Font16x32, g, x, 2 * y + 1), Bit(fonts::Font8x16, g, x / 2, y)) << g;
      }
}

TEST(Fonts, WeekdayHalvesAreTheGb2312Characters) {
  // 日 一 二 三 四 五 六 in GB2312, Sunday first.
  const uint16_t codes[7] = {0xC8D5, 0xD2BB, 0xB6FE, 0xC8FD, 0xCBC4, 0xCEE5, 0xC1F9};
  for (uint32_t w = 0; w < 7; ++w) {
    const uint32_t index = ((codes[w] >> 8) - 0xA1) * 94 + ((codes[w] & 0xFF) - 0xA1);
    bool any = false;
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        const bool want = Bit(fonts::HanziFont, index, x, y);
        any |= want;
        ASSERT_EQ(Bit(fonts::Font8x16, 96 + 2 * w + x / 8, x % 8, y), want) << "weekday " << w;
      }
    EXPECT_TRUE(any) << "weekday " << w;
  }
}

TEST(Fonts, AsciiGlyphsHaveInkAndBlankIsBlank) {
  for (uint32_t g = 1; g < 95; ++g) {
    bool any = false;
    for (uint32_t i = 0; i < 16; ++i) any |= fonts::Font8x16.Glyph(g)[i] != 0;
    EXPECT_TRUE(any) << "glyph " << g;
  }
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(fonts::Font8x16.Glyph(0)[i], 0);
}

TEST(Fonts, SymbolSpacingMatchesTheGlyphs) {
  for (int64_t g = 0; g < 848; ++g) {
    const fonts::Spacing s = fonts::SymbolSpacingOf(g);
    uint32_t ink = 0;
    for (uint32_t y = 0; y < 16; ++y) ink |= fonts::HanziFont.Glyph(g)[2 * y] << 8 | fonts::HanziFont.Glyph(g)[2 * y + 1];
    if (ink == 0) {
      EXPECT_EQ(s.left, 4) << g;
      EXPECT_EQ(s.right, 4) << g;
      continue;
    }
    // Ink starts right after the left blank columns; the right side keeps one.
    EXPECT_TRUE(ink & (0x8000u >> s.left)) << g;
    EXPECT_EQ(ink >> (16 - s.left), 0u) << g;
    EXPECT_EQ(ink & ((1u << s.right) - 1), 0u) << g;
    EXPECT_LE(s.left + s.right, 15) << g;
  }
  // The ASCII blank of a caption is the blank glyph 187.
  EXPECT_EQ(fonts::SymbolSpacingOf(187).left, 4);
}

TEST(Fonts, HanziRowsHoldTheirCharacters) {
  // 啊 B0A1 is the first Hanzi; rows 10 to 15 of GB2312 are empty.
  auto blank = [](uint32_t index) {
    for (uint32_t i = 0; i < 32; ++i)
      if (fonts::HanziFont.Glyph(index)[i] != 0) return false;
    return true;
  };
  EXPECT_FALSE(blank((0xB0 - 0xA1) * 94));
  for (uint32_t index = 9 * 94; index < 15 * 94; ++index) EXPECT_TRUE(blank(index)) << index;
  EXPECT_FALSE(blank(8177 - 94 + 0));  // F7A1 is assigned
}

TEST(Fonts, CommittedDataIsWhatTheGeneratorMakes) {
  const char* hex = "/usr/share/unifont/unifont.hex";
  KZ_NEED_PACKAGE(kztest::HaveFile(hex), "GNU Unifont's glyphs (unifont.hex)", "unifont");
  const std::string dir = test::ScratchDir();
  int status = 0;
  std::string out = test::RunCommand(std::string("'") + KZ_PYTHON3 + "' '" + KZ_PROJECT_DIR +
                                         "/tools/fontgen/fontgen.py' '" + dir + "' 2>&1",
                                     &status);
  ASSERT_EQ(status, 0) << out;
  for (const char* name : {"font8x16.inc", "font16x16.inc", "font16x32.inc", "hanzi_font.inc", "symbol_spacing.inc"}) {
    EXPECT_EQ(test::ReadFileBytes(dir + "/" + name),
              test::ReadFileBytes(std::string(KZ_PROJECT_DIR) + "/src/output/fonts/" + name))
        << name;
  }
}

}  // namespace
}  // namespace kz
