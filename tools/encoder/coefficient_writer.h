// Run/level coding of one block's coefficients with the escape forms
// shared by both syntaxes.
#pragma once

#include "bit_writer.h"
#include "code_tables.h"
#include "picture_data.h"

namespace kz {
namespace enc {

// Writes the non-zero levels from scan position `first` on; the last one
// carries last = 1. At least one level must be non-zero. Levels are
// -2047..2047. counts may be null.
template <class Writer>
void WriteCoefficients(Writer& w, CoefTable table, const int16_t levels[64], int first, EscapeCounts* counts) {
  int lastPos = -1;
  for (int p = 63; p >= first; --p)
    if (levels[p] != 0) {
      lastPos = p;
      break;
    }
  int run = 0;
  for (int p = first; p <= lastPos; ++p) {
    const int level = levels[p];
    if (level == 0) {
      ++run;
      continue;
    }
    const int last = (p == lastPos) ? 1 : 0;
    const int magnitude = level < 0 ? -level : level;
    const int sign = level < 0 ? 1 : 0;
    if (counts) ++counts->coefficients;
    const Code regular = CoefCode(table, last, run, magnitude);
    if (regular.length) {
      w.Put(regular);
      w.PutBit(sign);
    } else {
      const int levelMax = CoefLevelMax(table, last, run);
      const Code byLevel = levelMax > 0 ? CoefCode(table, last, run, magnitude - levelMax) : Code{0, 0};
      const int runMax = CoefRunMax(table, last, magnitude);
      const Code byRun = runMax >= 0 ? CoefCode(table, last, run - runMax - 1, magnitude) : Code{0, 0};
      w.Put(kCoefEscape);
      if (byLevel.length) {
        w.PutBit(0);
        w.Put(byLevel);
        w.PutBit(sign);
        if (counts) ++counts->level;
      } else if (byRun.length) {
        w.Put(2, 2);
        w.Put(byRun);
        w.PutBit(sign);
        if (counts) ++counts->run;
      } else {
        w.Put(3, 2);
        w.PutBit(last);
        w.Put(static_cast<uint32_t>(run), 6);
        w.PutBit(1);
        w.Put(static_cast<uint32_t>(level) & 0xFFFu, 12);
        w.PutBit(1);
        if (counts) ++counts->fixed;
      }
    }
    run = 0;
  }
}

// True when any level from `first` on is non-zero.
inline bool HasLevels(const int16_t levels[64], int first) {
  for (int p = first; p < 64; ++p)
    if (levels[p]) return true;
  return false;
}

// Bits of the DC differential's size code and value (luma or chroma table).
inline int DcSize(int differential) {
  int magnitude = differential < 0 ? -differential : differential;
  int size = 0;
  while (magnitude) {
    ++size;
    magnitude >>= 1;
  }
  return size;
}

template <class Writer>
void WriteDcDifferential(Writer& w, int differential) {
  const int size = DcSize(differential);
  if (size == 0) return;
  const uint32_t bits = differential > 0 ? static_cast<uint32_t>(differential)
                                         : static_cast<uint32_t>(differential + (1 << size) - 1);
  w.Put(bits, size);
}

}  // namespace enc
}  // namespace kz
