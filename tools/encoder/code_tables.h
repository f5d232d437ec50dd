// Variable-length codes, scans and scalers the encoder writes with.
// Codes are given as (length, value) with the value's low `length` bits
// sent most significant first. Sign bits are not part of a code.
#pragma once

#include <cstdint>

namespace kz {
namespace enc {

struct Code {
  uint8_t length;  // 0: no code exists
  uint16_t value;
};

enum class CoefTable { Intra = 0, Inter = 1 };

// Transform-coefficient event (last, run, |level|): its regular code, or a
// zero-length Code when the event has none. level >= 1.
Code CoefCode(CoefTable table, int last, int run, int level);
// Largest level that has a regular code for (last, run); 0 when none.
int CoefLevelMax(CoefTable table, int last, int run);
// Largest run that has a regular code for (last, level); -1 when none.
int CoefRunMax(CoefTable table, int last, int level);
// Escape prefix of the coefficient codes (7 bits).
constexpr Code kCoefEscape = {7, 3};

// Luma coded-block-pattern code for a pattern value 0..15 (bit 3 = Y0).
Code CbpyCode(int value);

// Motion difference code for a motion_code magnitude 0..32 (sign not included).
Code MotionCode(int magnitude);

// Intra DC size codes, sizes 0..8.
Code LumaDcSizeCode(int size);
Code ChromaDcSizeCode(int size);

// Macroblock type and chroma pattern (cbpc: bit 1 = U, bit 0 = V).
// This system's own codes:
Code OwnIntraPictureMcbpc(int cbpc);
Code OwnPredictedMcbpc(bool intra, int cbpc);
// The standard's codes (intra and inter without quantiser change):
Code StdIntraVopMcbpc(int cbpc);
Code StdPredictedVopMcbpc(bool intra, int cbpc);

// Scans: position -> natural (row-major) coefficient index.
enum class Scan { Zigzag = 0, AlternateHorizontal = 1, AlternateVertical = 2 };
const uint8_t* ScanOrder(Scan scan);

// DC scalers for quantiser 1..31.
int LumaDcScaler(int quantiser);
int ChromaDcScaler(int quantiser);

}  // namespace enc
}  // namespace kz
