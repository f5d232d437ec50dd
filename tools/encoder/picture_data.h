// The coding decisions of one picture, from which both syntaxes are written.
#pragma once

#include <cstdint>
#include <vector>

#include "code_tables.h"

namespace kz {
namespace enc {

enum class MbKind : uint8_t { Skipped, Inter, Intra };

struct BlockData {
  // Levels to transmit by scan position (intra: position 0 unused, the DC
  // goes as dcDifferential; AC values already have the AC prediction taken out).
  int16_t levels[64];
  Scan scan;
  bool acPred;        // intra
  int16_t dcDifferential;  // intra, -255..255
};

struct MacroblockData {
  MbKind kind;
  int8_t mvX, mvY;    // inter: vector in half samples
  int8_t mvdX, mvdY;  // inter: difference to the predicted vector
  uint8_t cbp;        // bit 5 - b belongs to block b
  BlockData blocks[6];
};

struct PictureData {
  bool predicted = false;
  int quantiser = 0;
  int mbCols = 0, mbRows = 0;
  std::vector<MacroblockData> mbs;  // raster order
};

// Statistics gathered while writing coefficients.
struct EscapeCounts {
  uint64_t level = 0, run = 0, fixed = 0, coefficients = 0;
};

}  // namespace enc
}  // namespace kz
