// Most-significant-bit-first bit packer for the frame headers.
#pragma once
#include <cstdint>
#include <vector>

namespace kz::rec {

class BitWriter {
public:
  // Appends the low n bits of value (n 0-32), most significant first.
  void Put(uint32_t value, uint32_t n) {
    for (uint32_t i = n; i > 0; --i) PutBit((value >> (i - 1)) & 1u);
  }
  void PutBit(uint32_t bit) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<uint8_t>(0x80u >> (bits_ % 8));
    ++bits_;
  }
  void PadToBytes(uint32_t totalBytes) {
    while (bytes_.size() < totalBytes) bytes_.push_back(0);
    if (bits_ < totalBytes * 8u) bits_ = totalBytes * 8u;
  }
  uint32_t Bits() const { return bits_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // Overwrites n bits at bit position pos (inside what was written).
  static void PutAt(std::vector<uint8_t>& bytes, uint32_t pos, uint32_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t bit = (value >> (n - 1 - i)) & 1u;
      const uint32_t p = pos + i;
      const uint8_t mask = static_cast<uint8_t>(0x80u >> (p % 8));
      if (bit) bytes[p / 8] |= mask; else bytes[p / 8] &= static_cast<uint8_t>(~mask);
    }
  }

private:
  std::vector<uint8_t> bytes_;
  uint32_t bits_ = 0;
};

}  // namespace kz::rec
