// Code lists of the video syntax and the lookup tables built from them.
// The transform-coefficient, CBPY, motion-code and DC-size codes are those
// of ISO/IEC 14496-2 (tables B-16, B-17, B-8, B-12, B-13); MCBPC is this
// syntax's own.
#include "decoder/tables.h"

#include <array>
#include <cstddef>

#include "decoder/dsp.h"

namespace kz::dec {
namespace {

// Marks a code that overlaps an earlier one; calling it in a constant
// expression stops the build, so every list below is prefix-free.
void CodesOverlap() {}

struct CodeWord {
  uint16_t bits;
  uint8_t len;
  uint8_t last;
  uint8_t run;
  uint8_t level;
};

// {code bits, length, last, run, level}; the sign bit follows every code.
constexpr CodeWord kIntraCodes[102] = {
    // last 0, run 0, levels 1..27
    {0x2, 2, 0, 0, 1}, {0x6, 3, 0, 0, 2}, {0xf, 4, 0, 0, 3}, {0xd, 5, 0, 0, 4}, {0xc, 5, 0, 0, 5},
    {0x15, 6, 0, 0, 6}, {0x13, 6, 0, 0, 7}, {0x12, 6, 0, 0, 8}, {0x17, 7, 0, 0, 9}, {0x1f, 8, 0, 0, 10},
    {0x1e, 8, 0, 0, 11}, {0x1d, 8, 0, 0, 12}, {0x25, 9, 0, 0, 13}, {0x24, 9, 0, 0, 14}, {0x23, 9, 0, 0, 15},
    {0x21, 9, 0, 0, 16}, {0x21, 10, 0, 0, 17}, {0x20, 10, 0, 0, 18}, {0xf, 10, 0, 0, 19}, {0xe, 10, 0, 0, 20},
    {0x7, 11, 0, 0, 21}, {0x6, 11, 0, 0, 22}, {0x20, 11, 0, 0, 23}, {0x21, 11, 0, 0, 24}, {0x50, 12, 0, 0, 25},
    {0x51, 12, 0, 0, 26}, {0x52, 12, 0, 0, 27},
    // last 0, run 1, levels 1..10
    {0xe, 4, 0, 1, 1}, {0x14, 6, 0, 1, 2}, {0x16, 7, 0, 1, 3}, {0x1c, 8, 0, 1, 4}, {0x20, 9, 0, 1, 5},
    {0x1f, 9, 0, 1, 6}, {0xd, 10, 0, 1, 7}, {0x22, 11, 0, 1, 8}, {0x53, 12, 0, 1, 9}, {0x55, 12, 0, 1, 10},
    // last 0, runs 2..14
    {0xb, 5, 0, 2, 1}, {0x15, 7, 0, 2, 2}, {0x1e, 9, 0, 2, 3}, {0xc, 10, 0, 2, 4}, {0x56, 12, 0, 2, 5},
    {0x11, 6, 0, 3, 1}, {0x1b, 8, 0, 3, 2}, {0x1d, 9, 0, 3, 3}, {0xb, 10, 0, 3, 4},
    {0x10, 6, 0, 4, 1}, {0x22, 9, 0, 4, 2}, {0xa, 10, 0, 4, 3},
    {0xd, 6, 0, 5, 1}, {0x1c, 9, 0, 5, 2}, {0x8, 10, 0, 5, 3},
    {0x12, 7, 0, 6, 1}, {0x1b, 9, 0, 6, 2}, {0x54, 12, 0, 6, 3},
    {0x14, 7, 0, 7, 1}, {0x1a, 9, 0, 7, 2}, {0x57, 12, 0, 7, 3},
    {0x19, 8, 0, 8, 1}, {0x9, 10, 0, 8, 2},
    {0x18, 8, 0, 9, 1}, {0x23, 11, 0, 9, 2},
    {0x17, 8, 0, 10, 1}, {0x19, 9, 0, 11, 1}, {0x18, 9, 0, 12, 1}, {0x7, 10, 0, 13, 1}, {0x58, 12, 0, 14, 1},
    // last 1, run 0, levels 1..8
    {0x7, 4, 1, 0, 1}, {0xc, 6, 1, 0, 2}, {0x16, 8, 1, 0, 3}, {0x17, 9, 1, 0, 4}, {0x6, 10, 1, 0, 5},
    {0x5, 11, 1, 0, 6}, {0x4, 11, 1, 0, 7}, {0x59, 12, 1, 0, 8},
    // last 1, runs 1..20
    {0xf, 6, 1, 1, 1}, {0x16, 9, 1, 1, 2}, {0x5, 10, 1, 1, 3},
    {0xe, 6, 1, 2, 1}, {0x4, 10, 1, 2, 2},
    {0x11, 7, 1, 3, 1}, {0x24, 11, 1, 3, 2},
    {0x10, 7, 1, 4, 1}, {0x25, 11, 1, 4, 2},
    {0x13, 7, 1, 5, 1}, {0x5a, 12, 1, 5, 2},
    {0x15, 8, 1, 6, 1}, {0x5b, 12, 1, 6, 2},
    {0x14, 8, 1, 7, 1}, {0x13, 8, 1, 8, 1}, {0x1a, 8, 1, 9, 1}, {0x15, 9, 1, 10, 1}, {0x14, 9, 1, 11, 1},
    {0x13, 9, 1, 12, 1}, {0x12, 9, 1, 13, 1}, {0x11, 9, 1, 14, 1}, {0x26, 11, 1, 15, 1}, {0x27, 11, 1, 16, 1},
    {0x5c, 12, 1, 17, 1}, {0x5d, 12, 1, 18, 1}, {0x5e, 12, 1, 19, 1}, {0x5f, 12, 1, 20, 1},
};

constexpr CodeWord kInterCodes[102] = {
    // last 0, run 0, levels 1..12
    {0x2, 2, 0, 0, 1}, {0xf, 4, 0, 0, 2}, {0x15, 6, 0, 0, 3}, {0x17, 7, 0, 0, 4}, {0x1f, 8, 0, 0, 5},
    {0x25, 9, 0, 0, 6}, {0x24, 9, 0, 0, 7}, {0x21, 10, 0, 0, 8}, {0x20, 10, 0, 0, 9}, {0x7, 11, 0, 0, 10},
    {0x6, 11, 0, 0, 11}, {0x20, 11, 0, 0, 12},
    // last 0, run 1, levels 1..6
    {0x6, 3, 0, 1, 1}, {0x14, 6, 0, 1, 2}, {0x1e, 8, 0, 1, 3}, {0xf, 10, 0, 1, 4}, {0x21, 11, 0, 1, 5},
    {0x50, 12, 0, 1, 6},
    // last 0, runs 2..10
    {0xe, 4, 0, 2, 1}, {0x1d, 8, 0, 2, 2}, {0xe, 10, 0, 2, 3}, {0x51, 12, 0, 2, 4},
    {0xd, 5, 0, 3, 1}, {0x23, 9, 0, 3, 2}, {0xd, 10, 0, 3, 3},
    {0xc, 5, 0, 4, 1}, {0x22, 9, 0, 4, 2}, {0x52, 12, 0, 4, 3},
    {0xb, 5, 0, 5, 1}, {0xc, 10, 0, 5, 2}, {0x53, 12, 0, 5, 3},
    {0x13, 6, 0, 6, 1}, {0xb, 10, 0, 6, 2}, {0x54, 12, 0, 6, 3},
    {0x12, 6, 0, 7, 1}, {0xa, 10, 0, 7, 2},
    {0x11, 6, 0, 8, 1}, {0x9, 10, 0, 8, 2},
    {0x10, 6, 0, 9, 1}, {0x8, 10, 0, 9, 2},
    {0x16, 7, 0, 10, 1}, {0x55, 12, 0, 10, 2},
    // last 0, runs 11..26, level 1
    {0x15, 7, 0, 11, 1}, {0x14, 7, 0, 12, 1}, {0x1c, 8, 0, 13, 1}, {0x1b, 8, 0, 14, 1}, {0x21, 9, 0, 15, 1},
    {0x20, 9, 0, 16, 1}, {0x1f, 9, 0, 17, 1}, {0x1e, 9, 0, 18, 1}, {0x1d, 9, 0, 19, 1}, {0x1c, 9, 0, 20, 1},
    {0x1b, 9, 0, 21, 1}, {0x1a, 9, 0, 22, 1}, {0x22, 11, 0, 23, 1}, {0x23, 11, 0, 24, 1}, {0x56, 12, 0, 25, 1},
    {0x57, 12, 0, 26, 1},
    // last 1, run 0, levels 1..3; run 1, levels 1..2
    {0x7, 4, 1, 0, 1}, {0x19, 9, 1, 0, 2}, {0x5, 11, 1, 0, 3}, {0xf, 6, 1, 1, 1}, {0x4, 11, 1, 1, 2},
    // last 1, runs 2..40, level 1
    {0xe, 6, 1, 2, 1}, {0xd, 6, 1, 3, 1}, {0xc, 6, 1, 4, 1}, {0x13, 7, 1, 5, 1}, {0x12, 7, 1, 6, 1},
    {0x11, 7, 1, 7, 1}, {0x10, 7, 1, 8, 1}, {0x1a, 8, 1, 9, 1}, {0x19, 8, 1, 10, 1}, {0x18, 8, 1, 11, 1},
    {0x17, 8, 1, 12, 1}, {0x16, 8, 1, 13, 1}, {0x15, 8, 1, 14, 1}, {0x14, 8, 1, 15, 1}, {0x13, 8, 1, 16, 1},
    {0x18, 9, 1, 17, 1}, {0x17, 9, 1, 18, 1}, {0x16, 9, 1, 19, 1}, {0x15, 9, 1, 20, 1}, {0x14, 9, 1, 21, 1},
    {0x13, 9, 1, 22, 1}, {0x12, 9, 1, 23, 1}, {0x11, 9, 1, 24, 1}, {0x7, 10, 1, 25, 1}, {0x6, 10, 1, 26, 1},
    {0x5, 10, 1, 27, 1}, {0x4, 10, 1, 28, 1}, {0x24, 11, 1, 29, 1}, {0x25, 11, 1, 30, 1}, {0x26, 11, 1, 31, 1},
    {0x27, 11, 1, 32, 1}, {0x58, 12, 1, 33, 1}, {0x59, 12, 1, 34, 1}, {0x5a, 12, 1, 35, 1}, {0x5b, 12, 1, 36, 1},
    {0x5c, 12, 1, 37, 1}, {0x5d, 12, 1, 38, 1}, {0x5e, 12, 1, 39, 1}, {0x5f, 12, 1, 40, 1},
};

constexpr uint16_t kEscapeBits = 0x3;
constexpr uint8_t kEscapeLen = 7;

using TcoefTable = std::array<TcoefEntry, 4096>;

constexpr TcoefEntry MakeTcoef(unsigned len, unsigned last, unsigned run, unsigned level) {
  return {static_cast<uint8_t>(len + 1), static_cast<uint8_t>(run + 1 + (last ? kTcoefLastAdvance : 0)),
          static_cast<uint8_t>(level), 0};
}

// Windows that start no code end the block (12 bits, level 0).
constexpr TcoefTable BuildTcoef(const CodeWord (&codes)[102]) {
  TcoefTable t{};
  for (const CodeWord& c : codes) {
    const unsigned first = static_cast<unsigned>(c.bits) << (12 - c.len);
    for (unsigned i = 0; i < (1u << (12 - c.len)); ++i) {
      if (t[first + i].bits) CodesOverlap();
      t[first + i] = MakeTcoef(c.len, c.last, c.run, c.level);
    }
  }
  const unsigned first = static_cast<unsigned>(kEscapeBits) << (12 - kEscapeLen);
  for (unsigned i = 0; i < (1u << (12 - kEscapeLen)); ++i) {
    if (t[first + i].bits) CodesOverlap();
    t[first + i] = MakeTcoef(kEscapeLen, 0, 0, 0);
    t[first + i].flags = kTcoefEscape;
  }
  for (TcoefEntry& e : t)
    if (!e.bits) e = MakeTcoef(12, 1, 0, 0);
  return t;
}

// A pair entry as the window gives it, before its levels become an index.
struct WidePair {
  uint8_t bits, advance1, advance2;
  int8_t level1, level2;
};
using WidePairTable = std::array<WidePair, 1 << kTcoefPairWindow>;

constexpr WidePairTable BuildWidePairs(const TcoefTable& t) {
  constexpr unsigned kW = kTcoefPairWindow;
  WidePairTable pairs{};
  for (unsigned w = 0; w < (1u << kW); ++w) {
    const TcoefEntry a = t[(w << (12 - kW)) & 0xFFF];
    if (a.flags || a.bits > kW) continue;  // escape, longer code or none: the one-code table
    WidePair& p = pairs[w];
    const bool negative1 = (w >> (kW - a.bits)) & 1;
    p.bits = a.bits;
    p.advance1 = a.advance;
    p.level1 = static_cast<int8_t>(negative1 ? -a.level : a.level);
    p.advance2 = 0;
    p.level2 = p.level1;
    const unsigned rest = (w << a.bits) & ((1u << kW) - 1);  // the bits after the first code, left-aligned
    const TcoefEntry b = t[(rest << (12 - kW)) & 0xFFF];
    if (TcoefLast(a) || b.flags || a.bits + b.bits > kW) continue;
    const bool negative2 = (rest >> (kW - b.bits)) & 1;
    p.bits = static_cast<uint8_t>(a.bits + b.bits);
    p.advance2 = b.advance;
    p.level2 = static_cast<int8_t>(negative2 ? -b.level : b.level);
  }
  return pairs;
}

// The distinct level pairs of both tables, in the order first met; the
// unused rest of a longer list stays 0, 0.
template <size_t kSize>
constexpr std::array<TcoefLevelPair, kSize> BuildLevelList(int* count) {
  std::array<TcoefLevelPair, kSize> list{};
  int n = 0;
  for (const WidePairTable& table : {BuildWidePairs(BuildTcoef(kIntraCodes)), BuildWidePairs(BuildTcoef(kInterCodes))})
    for (const WidePair& p : table) {
      if (!p.bits) continue;
      bool known = false;
      for (int i = 0; i < n && !known; ++i) known = list[i].level1 == p.level1 && list[i].level2 == p.level2;
      if (known) continue;
      if (n < static_cast<int>(kSize)) list[n] = {p.level1, p.level2};
      ++n;
    }
  *count = n;
  return list;
}
constexpr int CountLevelPairs() {
  int n = 0;
  BuildLevelList<256>(&n);
  return n;
}
static_assert(CountLevelPairs() == kTcoefLevelPairs, "kTcoefLevelPairs counts the distinct level pairs");

constexpr std::array<TcoefLevelPair, kTcoefLevelPairs> LevelList() {
  int n = 0;
  return BuildLevelList<kTcoefLevelPairs>(&n);
}

using PairTable = std::array<TcoefPair, 1 << kTcoefPairWindow>;

constexpr PairTable BuildTcoefPairs(const TcoefTable& t) {
  constexpr std::array<TcoefLevelPair, kTcoefLevelPairs> kList = LevelList();
  const WidePairTable wide = BuildWidePairs(t);
  PairTable pairs{};
  for (size_t w = 0; w < wide.size(); ++w) {
    const WidePair& p = wide[w];
    if (!p.bits) continue;
    int index = 0;
    while (kList[index].level1 != p.level1 || kList[index].level2 != p.level2) ++index;
    pairs[w] = {p.bits, p.advance1, p.advance2, static_cast<uint8_t>(index)};
  }
  return pairs;
}

using MaxTable = std::array<std::array<std::array<uint8_t, 64>, 2>, 2>;

constexpr MaxTable BuildMaxLevel() {
  MaxTable m{};
  const CodeWord* lists[2] = {kIntraCodes, kInterCodes};
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 102; ++i) {
      const CodeWord& c = lists[k][i];
      if (c.level > m[k][c.last][c.run]) m[k][c.last][c.run] = c.level;
    }
  return m;
}

constexpr MaxTable BuildMaxRun() {
  MaxTable m{};
  const CodeWord* lists[2] = {kIntraCodes, kInterCodes};
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 102; ++i) {
      const CodeWord& c = lists[k][i];
      if (c.run > m[k][c.last][c.level]) m[k][c.last][c.level] = c.run;
    }
  return m;
}

// Motion codes 0..32 without their sign bit: {bits, length}.
constexpr uint8_t kMotionBits[33][2] = {
    {1, 1},   {1, 2},   {1, 3},   {1, 4},   {3, 6},   {5, 7},   {4, 7},   {3, 7},   {11, 9},
    {10, 9},  {9, 9},   {17, 10}, {16, 10}, {15, 10}, {14, 10}, {13, 10}, {12, 10}, {11, 10},
    {10, 10}, {9, 10},  {8, 10},  {7, 10},  {6, 10},  {5, 10},  {4, 10},  {7, 11},  {6, 11},
    {5, 11},  {4, 11},  {3, 11},  {2, 11},  {3, 12},  {2, 12},
};

constexpr std::array<MvEntry, 4096> BuildMotion() {
  std::array<MvEntry, 4096> t{};
  for (unsigned code = 0; code < 33; ++code) {
    const unsigned len = kMotionBits[code][1];
    const unsigned first = static_cast<unsigned>(kMotionBits[code][0]) << (12 - len);
    for (unsigned i = 0; i < (1u << (12 - len)); ++i) {
      if (t[first + i].len) CodesOverlap();
      t[first + i] = {static_cast<uint8_t>(len), static_cast<uint8_t>(code)};
    }
  }
  // Windows that start no code: 12 bits, no difference.
  for (MvEntry& e : t)
    if (!e.len) e = {12, 0};
  return t;
}

// MCBPC: {bits, length, kind (1 intra), cbpc}.
struct McbpcCode {
  uint8_t bits, len, kind, cbpc;
};
constexpr McbpcCode kMcbpcI[4] = {{0x1, 1, 1, 0}, {0x1, 2, 1, 3}, {0x0, 3, 1, 1}, {0x1, 3, 1, 2}};
constexpr McbpcCode kMcbpcP[8] = {{0x1, 1, 0, 0}, {0x3, 3, 1, 0}, {0x0, 4, 0, 1}, {0x1, 4, 0, 2},
                                  {0x2, 4, 0, 3}, {0x3, 4, 1, 1}, {0x4, 4, 1, 2}, {0x5, 4, 1, 3}};
// CBPY values 0..15: {bits, length}.
constexpr uint8_t kCbpyBits[16][2] = {{3, 4}, {5, 5}, {4, 5}, {9, 4},  {3, 5},  {7, 4},  {2, 6},  {11, 4},
                                      {2, 5}, {3, 6}, {5, 4}, {10, 4}, {4, 4},  {8, 4},  {6, 4},  {3, 2}};

template <size_t N>
constexpr std::array<McbpcCbpyEntry, 1024> BuildMcbpcCbpy(const McbpcCode (&mcbpc)[N]) {
  std::array<McbpcCbpyEntry, 1024> t{};
  for (const McbpcCode& m : mcbpc)
    for (unsigned cbpy = 0; cbpy < 16; ++cbpy) {
      const unsigned len = m.len + kCbpyBits[cbpy][1];
      const unsigned bits = (static_cast<unsigned>(m.bits) << kCbpyBits[cbpy][1]) | kCbpyBits[cbpy][0];
      const unsigned first = bits << (10 - len);
      for (unsigned i = 0; i < (1u << (10 - len)); ++i) {
        if (t[first + i].len) CodesOverlap();
        t[first + i] = {static_cast<uint8_t>(len), m.kind, m.cbpc, static_cast<uint8_t>(cbpy)};
      }
    }
  // Every MCBPC code is valid; the CBPY windows 00000x after it start no
  // code and read as six bits of pattern 0.
  for (const McbpcCode& m : mcbpc) {
    const unsigned first = static_cast<unsigned>(m.bits) << (10 - m.len);
    for (unsigned i = 0; i < (1u << (10 - m.len)); ++i)
      if (!t[first + i].len) t[first + i] = {static_cast<uint8_t>(m.len + 6), m.kind, m.cbpc, 0};
  }
  return t;
}

// DC sizes 0..8: {bits, length}.
constexpr uint8_t kDcSizeBits[9][2] = {{3, 3}, {3, 2}, {2, 2}, {2, 3}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}};

constexpr std::array<DcSizeEntry, 128> BuildDcSize() {
  std::array<DcSizeEntry, 128> t{};
  for (unsigned size = 0; size < 9; ++size) {
    const unsigned len = kDcSizeBits[size][1];
    const unsigned first = static_cast<unsigned>(kDcSizeBits[size][0]) << (7 - len);
    for (unsigned i = 0; i < (1u << (7 - len)); ++i) {
      if (t[first + i].len) CodesOverlap();
      t[first + i] = {static_cast<uint8_t>(len), static_cast<uint8_t>(size)};
    }
  }
  // Seven zeros start no code: read as size 0.
  for (DcSizeEntry& e : t)
    if (!e.len) e = {7, 0};
  return t;
}

// sign(c) * trunc(64 |c| (x - offset) + 0.5), c in thousandths, exact in integers.
constexpr int16_t ColourEntry(int cMilli, int x, int offset) {
  const int magnitude = cMilli < 0 ? -cMilli : cMilli;
  const int value = (64 * magnitude * (x - offset) + 500) / 1000;  // truncates toward zero
  return static_cast<int16_t>(cMilli < 0 ? -value : value);
}

constexpr std::array<int16_t, 256> BuildLuma() {
  std::array<int16_t, 256> t{};
  for (int y = 0; y < 256; ++y) t[y] = ColourEntry(1164, y, 16);
  return t;
}

constexpr std::array<std::array<int16_t, 2>, 256> BuildChroma(int c0, int c1) {
  std::array<std::array<int16_t, 2>, 256> t{};
  for (int x = 0; x < 256; ++x) t[x] = {ColourEntry(c0, x, 128), ColourEntry(c1, x, 128)};
  return t;
}

static_assert(BuildLuma()[0] == -1191 && BuildLuma()[16] == 0 && BuildLuma()[255] == 17805, "luma table");
// Building every code table in a constant expression proves it prefix-free.
static_assert(BuildTcoef(kIntraCodes)[0x3 << 5].flags == kTcoefEscape && BuildTcoef(kInterCodes)[0x3 << 5].flags == kTcoefEscape, "escape");
constexpr bool LevelsBelow32() {
  for (const TcoefTable& t : {BuildTcoef(kIntraCodes), BuildTcoef(kInterCodes)})
    for (const TcoefEntry& e : t)
      if (e.level >= 32) return false;
  return true;
}
static_assert(LevelsBelow32(), "the frame's magnitude list covers every level of the code tables");
static_assert(TcoefRun(BuildTcoef(kInterCodes)[0x7 << 8]) == 0 && TcoefLast(BuildTcoef(kInterCodes)[0x7 << 8]) &&
                  BuildTcoef(kInterCodes)[0x7 << 8].bits == 5 && BuildTcoef(kInterCodes)[0].advance == 129,
              "coefficient entries");
static_assert(BuildMotion()[1 << 11].len == 1 && BuildDcSize()[0x3 << 4].size == 0, "motion, dc size");
static_assert(BuildMcbpcCbpy(kMcbpcI)[1023].len == 3 && BuildMcbpcCbpy(kMcbpcP)[0x3 << 3].len == 8, "mcbpc");

// Scans by position, natural indices: zigzag, alternate horizontal, alternate vertical.
constexpr uint8_t kNaturalScan[3][64] = {
    {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
     41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
     30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63},
    {0,  1,  2,  3,  8,  9,  16, 17, 10, 11, 4,  5,  6,  7,  15, 14, 13, 12, 19, 18, 24, 25,
     32, 33, 26, 27, 20, 21, 22, 23, 28, 29, 30, 31, 34, 35, 40, 41, 48, 49, 42, 43, 36, 37,
     38, 39, 44, 45, 46, 47, 50, 51, 56, 57, 58, 59, 52, 53, 54, 55, 60, 61, 62, 63},
    {0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
     4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
     52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63},
};

constexpr std::array<std::array<uint8_t, 64>, 3> StoredScans() {
  std::array<std::array<uint8_t, 64>, 3> t{};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 64; ++i) {
      const int natural = kNaturalScan[k][i];
      t[k][i] = static_cast<uint8_t>(CoefficientIndex(natural / 8, natural % 8));
    }
  return t;
}

constexpr RangeTables BuildRangeTables() {
  RangeTables t{};
  for (int i = 0; i < 256; ++i) {
    t.luma[i] = ExpandedLuma(i);
    t.chroma[i] = ExpandedChroma(i);
  }
  return t;
}

}  // namespace

const std::array<TcoefEntry, 4096> kTcoef[2] = {BuildTcoef(kIntraCodes), BuildTcoef(kInterCodes)};
const std::array<TcoefPair, 1 << kTcoefPairWindow> kTcoefPairs[2] = {BuildTcoefPairs(BuildTcoef(kIntraCodes)),
                                                                     BuildTcoefPairs(BuildTcoef(kInterCodes))};
const std::array<TcoefLevelPair, kTcoefLevelPairs> kTcoefLevelList = LevelList();
const MaxTable kMaxLevel = BuildMaxLevel();
const MaxTable kMaxRun = BuildMaxRun();
const std::array<MvEntry, 4096> kMotionCode = BuildMotion();
const std::array<McbpcCbpyEntry, 1024> kMcbpcCbpy[2] = {BuildMcbpcCbpy(kMcbpcI), BuildMcbpcCbpy(kMcbpcP)};
const std::array<DcSizeEntry, 128> kDcSize = BuildDcSize();
const std::array<std::array<uint8_t, 64>, 3> kScan = StoredScans();
const std::array<int16_t, 256> kLumaTable = BuildLuma();
const ChromaTable kUTable = BuildChroma(2018, -391);
const ChromaTable kVTable = BuildChroma(-813, 1596);



const uint8_t kLumaDcScaler[32] = {0,  8,  8,  8,  8,  10, 12, 14, 16, 17, 18, 19, 20, 21, 22, 23,
                                   24, 25, 26, 27, 28, 29, 30, 31, 32, 34, 36, 38, 40, 42, 44, 46};
const uint8_t kChromaDcScaler[32] = {0,  8,  8,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 14,
                                     14, 15, 15, 16, 16, 17, 17, 18, 18, 19, 20, 21, 22, 23, 24, 25};

// Computed at compile time, so no thread ever sees it half built.
constexpr RangeTables kRangeTables = BuildRangeTables();

}  // namespace kz::dec
