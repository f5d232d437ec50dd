// Code tables, scans and scalers of the video syntax, as lookup tables over
// fixed bit windows. Built once at compile time from the code lists in
// tables.cpp.
#pragma once
#include <array>
#include <cstdint>

namespace kz::dec {

// One transform-coefficient code, looked up with a 12-bit window (four
// bytes, one load), in the form the coefficient loop uses: the bits to skip
// (the code and the sign bit after it), the scan advance (run + 1, plus
// kTcoefLastAdvance for a last code, so that one position test ends the
// block) and the level. A window that starts no code reads as 12 bits
// ending the block with level 0; kTcoefEscape in flags marks 0000011
// (bits 8: 7 and a sign bit that the escape forms do not have).
struct TcoefEntry {
  uint8_t bits;
  uint8_t advance;
  uint8_t level;
  uint8_t flags;  // kTcoefEscape
};
constexpr uint8_t kTcoefEscape = 1;
constexpr int kTcoefLastAdvance = 128;
constexpr int TcoefRun(const TcoefEntry& e) { return (e.advance & (kTcoefLastAdvance - 1)) - 1; }
constexpr int TcoefLast(const TcoefEntry& e) { return e.advance >= kTcoefLastAdvance; }

// Up to two transform-coefficient codes that lie whole, sign bits
// included, in an 11-bit window (12 on i386): the common short codes at one
// load per pair. bits 0 marks a window whose first code is longer, an
// escape or no code; those go through the one-code table. Without a second
// code, advance2 is 0 and level2 repeats level1 (writing the same value
// again). Four bytes, so that the two tables hold 16 KB of the first-level
// cache (32 KB on i386): the two signed levels are one index into
// kTcoefLevelPairs, and the frame's Dequant holds their stored values by
// that index. i386 gains from the wider window (fewer trips through its
// loop, which has few registers); x86-64 loses a little to the larger table.
#if defined(__i386__)
constexpr int kTcoefPairWindow = 12;
#else
constexpr int kTcoefPairWindow = 11;
#endif
struct TcoefPair {
  uint8_t bits;  // of both codes
  uint8_t advance1, advance2;
  uint8_t levels;  // index into kTcoefLevelPairs
};
struct TcoefLevelPair {
  int8_t level1, level2;
};
constexpr int kTcoefLevelPairs = kTcoefPairWindow == 12 ? 250 : 174;  // the distinct pairs of both tables

// Motion-code magnitude 0..32, looked up with a 12-bit window (sign and
// residual follow the code). A window that starts no code reads as 12
// bits of motion code 0.
struct MvEntry {
  uint8_t len;
  uint8_t code;
};

// MCBPC and CBPY decoded together from a 10-bit window.
// kind: 0 inter, 1 intra. Invalid CBPY windows read as 6 bits of pattern 0.
struct McbpcCbpyEntry {
  uint8_t len;
  uint8_t kind;
  uint8_t cbpc;  // bit 1 = U, bit 0 = V
  uint8_t cbpy;  // as coded (not yet inverted for inter)
};

// Intra DC size from a 7-bit window (seven zeros read as size 0).
struct DcSizeEntry {
  uint8_t len;
  uint8_t size;
};

enum TableKind { kIntraTable = 0, kInterTable = 1 };

extern const std::array<TcoefEntry, 4096> kTcoef[2];
extern const std::array<TcoefPair, 1 << kTcoefPairWindow> kTcoefPairs[2];
extern const std::array<TcoefLevelPair, kTcoefLevelPairs> kTcoefLevelList;
// LMAX(last, run) and RMAX(last, level) of each kind (0 where undefined).
using MaxTable = std::array<std::array<std::array<uint8_t, 64>, 2>, 2>;
extern const MaxTable kMaxLevel;
extern const MaxTable kMaxRun;
extern const std::array<MvEntry, 4096> kMotionCode;
extern const std::array<McbpcCbpyEntry, 1024> kMcbpcCbpy[2];  // [isPredicted]
extern const std::array<DcSizeEntry, 128> kDcSize;
// Scans: zigzag, alternate horizontal, alternate vertical; each position's
// index in a block as the transforms keep it (CoefficientIndex).
enum ScanKind { kZigzag = 0, kAltHorizontal = 1, kAltVertical = 2 };
extern const std::array<std::array<uint8_t, 64>, 3> kScan;
// DC scalers per quantiser 0..31 (0 for 0).
extern const uint8_t kLumaDcScaler[32];
extern const uint8_t kChromaDcScaler[32];

// Colour lookup tables in 1/64 units.
extern const std::array<int16_t, 256> kLumaTable;  // 1.164 (Y - 16)
using ChromaTable = std::array<std::array<int16_t, 2>, 256>;
extern const ChromaTable kUTable;  // blue 2.018 (U - 128), green -0.391 (U - 128)
extern const ChromaTable kVTable;  // green -0.813 (V - 128), red 1.596 (V - 128)

// Range expansion by table (ExpandedLuma and ExpandedChroma in dsp.h).
struct RangeTables {
  uint8_t luma[256];
  uint8_t chroma[256];
};
extern const RangeTables kRangeTables;

}  // namespace kz::dec
