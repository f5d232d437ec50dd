#include "code_tables.h"

#include <cstddef>

namespace kz {
namespace enc {
namespace {

// One regular coefficient code: events of the same run are listed with
// levels 1, 2, 3, ... in order.
struct CoefEntry {
  uint8_t run;
  uint8_t length;
  uint16_t value;
};

// Intra coefficients, last = 0.
constexpr CoefEntry kIntraLast0[] = {
    {0, 2, 2},   {0, 3, 6},   {0, 4, 15},  {0, 5, 13},  {0, 5, 12},  {0, 6, 21},  {0, 6, 19},
    {0, 6, 18},  {0, 7, 23},  {0, 8, 31},  {0, 8, 30},  {0, 8, 29},  {0, 9, 37},  {0, 9, 36},
    {0, 9, 35},  {0, 9, 33},  {0, 10, 33}, {0, 10, 32}, {0, 10, 15}, {0, 10, 14}, {0, 11, 7},
    {0, 11, 6},  {0, 11, 32}, {0, 11, 33}, {0, 12, 80}, {0, 12, 81}, {0, 12, 82},
    {1, 4, 14},  {1, 6, 20},  {1, 7, 22},  {1, 8, 28},  {1, 9, 32},  {1, 9, 31},  {1, 10, 13},
    {1, 11, 34}, {1, 12, 83}, {1, 12, 85},
    {2, 5, 11},  {2, 7, 21},  {2, 9, 30},  {2, 10, 12}, {2, 12, 86},
    {3, 6, 17},  {3, 8, 27},  {3, 9, 29},  {3, 10, 11},
    {4, 6, 16},  {4, 9, 34},  {4, 10, 10},
    {5, 6, 13},  {5, 9, 28},  {5, 10, 8},
    {6, 7, 18},  {6, 9, 27},  {6, 12, 84},
    {7, 7, 20},  {7, 9, 26},  {7, 12, 87},
    {8, 8, 25},  {8, 10, 9},
    {9, 8, 24},  {9, 11, 35},
    {10, 8, 23}, {11, 9, 25}, {12, 9, 24}, {13, 10, 7}, {14, 12, 88},
};

// Intra coefficients, last = 1.
constexpr CoefEntry kIntraLast1[] = {
    {0, 4, 7},   {0, 6, 12},  {0, 8, 22},  {0, 9, 23},  {0, 10, 6},  {0, 11, 5},  {0, 11, 4},
    {0, 12, 89},
    {1, 6, 15},  {1, 9, 22},  {1, 10, 5},
    {2, 6, 14},  {2, 10, 4},
    {3, 7, 17},  {3, 11, 36},
    {4, 7, 16},  {4, 11, 37},
    {5, 7, 19},  {5, 12, 90},
    {6, 8, 21},  {6, 12, 91},
    {7, 8, 20},  {8, 8, 19},  {9, 8, 26},  {10, 9, 21}, {11, 9, 20}, {12, 9, 19}, {13, 9, 18},
    {14, 9, 17}, {15, 11, 38}, {16, 11, 39}, {17, 12, 92}, {18, 12, 93}, {19, 12, 94},
    {20, 12, 95},
};

// Inter coefficients, last = 0.
constexpr CoefEntry kInterLast0[] = {
    {0, 2, 2},   {0, 4, 15},  {0, 6, 21},  {0, 7, 23},  {0, 8, 31},  {0, 9, 37},  {0, 9, 36},
    {0, 10, 33}, {0, 10, 32}, {0, 11, 7},  {0, 11, 6},  {0, 11, 32},
    {1, 3, 6},   {1, 6, 20},  {1, 8, 30},  {1, 10, 15}, {1, 11, 33}, {1, 12, 80},
    {2, 4, 14},  {2, 8, 29},  {2, 10, 14}, {2, 12, 81},
    {3, 5, 13},  {3, 9, 35},  {3, 10, 13},
    {4, 5, 12},  {4, 9, 34},  {4, 12, 82},
    {5, 5, 11},  {5, 10, 12}, {5, 12, 83},
    {6, 6, 19},  {6, 10, 11}, {6, 12, 84},
    {7, 6, 18},  {7, 10, 10},
    {8, 6, 17},  {8, 10, 9},
    {9, 6, 16},  {9, 10, 8},
    {10, 7, 22}, {10, 12, 85},
    {11, 7, 21}, {12, 7, 20}, {13, 8, 28}, {14, 8, 27}, {15, 9, 33}, {16, 9, 32}, {17, 9, 31},
    {18, 9, 30}, {19, 9, 29}, {20, 9, 28}, {21, 9, 27}, {22, 9, 26}, {23, 11, 34}, {24, 11, 35},
    {25, 12, 86}, {26, 12, 87},
};

// Inter coefficients, last = 1.
constexpr CoefEntry kInterLast1[] = {
    {0, 4, 7},   {0, 9, 25},  {0, 11, 5},
    {1, 6, 15},  {1, 11, 4},
    {2, 6, 14},  {3, 6, 13},  {4, 6, 12},  {5, 7, 19},  {6, 7, 18},  {7, 7, 17},  {8, 7, 16},
    {9, 8, 26},  {10, 8, 25}, {11, 8, 24}, {12, 8, 23}, {13, 8, 22}, {14, 8, 21}, {15, 8, 20},
    {16, 8, 19}, {17, 9, 24}, {18, 9, 23}, {19, 9, 22}, {20, 9, 21}, {21, 9, 20}, {22, 9, 19},
    {23, 9, 18}, {24, 9, 17}, {25, 10, 7}, {26, 10, 6}, {27, 10, 5}, {28, 10, 4}, {29, 11, 36},
    {30, 11, 37}, {31, 11, 38}, {32, 11, 39}, {33, 12, 88}, {34, 12, 89}, {35, 12, 90},
    {36, 12, 91}, {37, 12, 92}, {38, 12, 93}, {39, 12, 94}, {40, 12, 95},
};

constexpr int kMaxLevel = 28;  // levels 1..27 have codes

struct CoefLookup {
  Code code[2][2][64][kMaxLevel];
  int8_t levelMax[2][2][64];
  int8_t runMax[2][2][kMaxLevel];
};

template <std::size_t N>
constexpr void Fill(CoefLookup& t, int table, int last, const CoefEntry (&entries)[N]) {
  int previousRun = -1;
  int level = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const CoefEntry& e = entries[i];
    level = (e.run == previousRun) ? level + 1 : 1;
    previousRun = e.run;
    t.code[table][last][e.run][level] = Code{e.length, e.value};
    if (level > t.levelMax[table][last][e.run]) t.levelMax[table][last][e.run] = static_cast<int8_t>(level);
    if (e.run > t.runMax[table][last][level]) t.runMax[table][last][level] = static_cast<int8_t>(e.run);
  }
}

constexpr CoefLookup BuildCoefLookup() {
  CoefLookup t{};
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int l = 0; l < kMaxLevel; ++l) t.runMax[a][b][l] = -1;
  Fill(t, 0, 0, kIntraLast0);
  Fill(t, 0, 1, kIntraLast1);
  Fill(t, 1, 0, kInterLast0);
  Fill(t, 1, 1, kInterLast1);
  return t;
}

constexpr CoefLookup kCoef = BuildCoefLookup();

// Luma pattern value 0..15.
constexpr Code kCbpy[16] = {{4, 3}, {5, 5}, {5, 4}, {4, 9}, {5, 3}, {4, 7}, {6, 2}, {4, 11},
                            {5, 2}, {6, 3}, {4, 5}, {4, 10}, {4, 4}, {4, 8}, {4, 6}, {2, 3}};

// motion_code magnitude 0..32.
constexpr Code kMotion[33] = {
    {1, 1},  {2, 1},  {3, 1},  {4, 1},  {6, 3},  {7, 5},  {7, 4},  {7, 3},  {9, 11},
    {9, 10}, {9, 9},  {10, 17}, {10, 16}, {10, 15}, {10, 14}, {10, 13}, {10, 12}, {10, 11},
    {10, 10}, {10, 9}, {10, 8}, {10, 7}, {10, 6}, {10, 5}, {10, 4}, {11, 7}, {11, 6},
    {11, 5}, {11, 4}, {11, 3}, {11, 2}, {12, 3}, {12, 2}};

constexpr Code kLumaDcSize[9] = {{3, 3}, {2, 3}, {2, 2}, {3, 2}, {3, 1},
                                 {4, 1}, {5, 1}, {6, 1}, {7, 1}};
constexpr Code kChromaDcSize[9] = {{2, 3}, {2, 2}, {2, 1}, {3, 1}, {4, 1},
                                   {5, 1}, {6, 1}, {7, 1}, {8, 1}};

// This system's intra-picture codes, by cbpc: 00 -> 1, 01 -> 000, 10 -> 001, 11 -> 01.
constexpr Code kOwnIntraMcbpc[4] = {{1, 1}, {3, 0}, {3, 1}, {2, 1}};
// Predicted pictures: inter by cbpc, then intra by cbpc.
constexpr Code kOwnInterMcbpc[4] = {{1, 1}, {4, 0}, {4, 1}, {4, 2}};
constexpr Code kOwnIntraInPMcbpc[4] = {{3, 3}, {4, 3}, {4, 4}, {4, 5}};

constexpr Code kStdIntraVopMcbpc[4] = {{1, 1}, {3, 1}, {3, 2}, {3, 3}};
constexpr Code kStdInterMcbpc[4] = {{1, 1}, {4, 3}, {4, 2}, {6, 5}};
constexpr Code kStdIntraInPMcbpc[4] = {{5, 3}, {8, 4}, {8, 3}, {7, 3}};

constexpr uint8_t kScans[3][64] = {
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

}  // namespace

Code CoefCode(CoefTable table, int last, int run, int level) {
  if (run < 0 || run > 63 || level < 1 || level >= kMaxLevel) return Code{0, 0};
  return kCoef.code[static_cast<int>(table)][last & 1][run][level];
}

int CoefLevelMax(CoefTable table, int last, int run) {
  if (run < 0 || run > 63) return 0;
  return kCoef.levelMax[static_cast<int>(table)][last & 1][run];
}

int CoefRunMax(CoefTable table, int last, int level) {
  if (level < 1 || level >= kMaxLevel) return -1;
  return kCoef.runMax[static_cast<int>(table)][last & 1][level];
}

Code CbpyCode(int value) { return kCbpy[value & 15]; }
Code MotionCode(int magnitude) { return (magnitude >= 0 && magnitude <= 32) ? kMotion[magnitude] : Code{0, 0}; }
Code LumaDcSizeCode(int size) { return (size >= 0 && size <= 8) ? kLumaDcSize[size] : Code{0, 0}; }
Code ChromaDcSizeCode(int size) { return (size >= 0 && size <= 8) ? kChromaDcSize[size] : Code{0, 0}; }
Code OwnIntraPictureMcbpc(int cbpc) { return kOwnIntraMcbpc[cbpc & 3]; }
Code OwnPredictedMcbpc(bool intra, int cbpc) { return intra ? kOwnIntraInPMcbpc[cbpc & 3] : kOwnInterMcbpc[cbpc & 3]; }
Code StdIntraVopMcbpc(int cbpc) { return kStdIntraVopMcbpc[cbpc & 3]; }
Code StdPredictedVopMcbpc(bool intra, int cbpc) { return intra ? kStdIntraInPMcbpc[cbpc & 3] : kStdInterMcbpc[cbpc & 3]; }
const uint8_t* ScanOrder(Scan scan) { return kScans[static_cast<int>(scan)]; }

int LumaDcScaler(int q) {
  if (q <= 4) return 8;
  if (q <= 8) return 2 * q;
  if (q <= 24) return q + 8;
  return 2 * q - 16;
}

int ChromaDcScaler(int q) {
  if (q <= 4) return 8;
  if (q <= 24) return (q + 13) / 2;
  return q - 6;
}

}  // namespace enc
}  // namespace kz
