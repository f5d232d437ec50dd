// G.722 sub-band ADPCM decoding of the 0x1802 family's sound: 48 kbit/s
// (4-bit low-band and 2-bit high-band codes), four codewords packed into
// three bytes, two 16-bit samples per codeword.
#pragma once
#include <cstdint>

namespace kz {

// One band's decoder state, as the G.722 decoder keeps it.
struct G722Band {
  int16_t s = 0;       // signal estimate
  int16_t sp = 0;      // pole part of the estimate
  int16_t sz = 0;      // zero part of the estimate
  int16_t r[3] = {};   // reconstructed signal, now and the two before
  int16_t a[3] = {};   // pole coefficients (a[1], a[2])
  int16_t ap[3] = {};  // updated pole coefficients
  int16_t p[3] = {};   // partial reconstruction, now and the two before
  int16_t d[7] = {};   // quantised differences, now and the six before
  int16_t b[7] = {};   // zero coefficients (b[1]..b[6])
  int16_t bp[7] = {};  // updated zero coefficients
  int16_t sg[7] = {};  // signs of the above
  int16_t nb = 0;      // log scale factor
  int16_t det = 0;     // scale factor (step size)
};

// Low band, high band and the 24-sample receive QMF delay line. A fresh
// state is the reset state: step sizes 32 (low) and 8 (high), the rest 0.
struct G722State {
  G722State();
  G722Band band[2];
  int16_t x[24];
};

// Output bytes per whole 3-byte input group (eight 16-bit samples).
constexpr uint32_t kG722BytesPerGroup = 16;
// The player's 16,384-byte decode buffer takes the output of this much input.
constexpr uint32_t kG722MaxInputPerCall = 3072;

// Decodes every whole 3-byte group of input (a trailing 1 or 2 bytes are not
// decoded) into output, which must hold length / 3 * 8 samples. Samples are
// in host byte order and range -16384..16383. Returns the output byte count.
uint32_t G722Decode(G722State& state, int16_t* output, const uint8_t* input, uint32_t length);

}  // namespace kz
