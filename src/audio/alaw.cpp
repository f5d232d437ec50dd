#include "audio/alaw.h"

namespace kz {

int16_t ALawToLinear(uint8_t code) {
  // Even bits are inverted on the line; then sign, 3-bit segment, 4-bit step.
  code ^= 0x55;
  int value = (code & 0x0F) << 4;
  const int segment = (code & 0x70) >> 4;
  if (segment == 0) value += 8;
  else value = (value + 0x108) << (segment - 1);
  return static_cast<int16_t>((code & 0x80) ? value : -value);
}

void ALawExpand(const uint8_t* input, uint32_t length, int16_t* output) {
  for (uint32_t i = 0; i < length; ++i) output[i] = ALawToLinear(input[i]);
}

}  // namespace kz
