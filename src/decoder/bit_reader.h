// Bit reader over one frame in byte form, most significant bit first.
// It never reads outside [base, base + length): bits past the frame's
// length read as 0, since the syntax has no end marker.
#pragma once
#include <cstdint>

namespace kz::dec {

struct BitReader {
  const uint8_t* base;
  uint32_t length;  // bytes
  uint32_t pos;     // bits consumed from base

  // 32 bits from the current position (at least 25 of them meaningful).
  uint32_t Peek32() const {
    const uint32_t byte = pos >> 3;
    uint32_t v;
    if (byte + 4 <= length) {
      const uint8_t* p = base + byte;
      v = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
          (static_cast<uint32_t>(p[2]) << 8) | p[3];
    } else {
      v = 0;
      for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t b = byte + i < length ? base[byte + i] : 0u;
        v = (v << 8) | b;
      }
    }
    return v << (pos & 7);
  }
  // The next n bits (1..24) as an unsigned number.
  uint32_t Show(unsigned n) const { return Peek32() >> (32 - n); }
  void Skip(unsigned n) {
    // Past the end the position only needs to stay past the end; keep it
    // from growing without bound on long runs of zero bits.
    pos = pos < (length + 8u) * 8u ? pos + n : pos;
  }
  uint32_t Read(unsigned n) {
    const uint32_t v = Show(n);
    Skip(n);
    return v;
  }
  uint32_t ReadBit() { return Read(1); }
};

}  // namespace kz::dec
