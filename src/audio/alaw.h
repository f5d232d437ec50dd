// G.711 A-law expansion: the sound of the A-law families as 16-bit samples,
// for callers that take PCM (the wave-out device is given A-law itself).
#pragma once
#include <cstdint>

namespace kz {

int16_t ALawToLinear(uint8_t code);
// Expands length codes into output (length samples).
void ALawExpand(const uint8_t* input, uint32_t length, int16_t* output);

}  // namespace kz
