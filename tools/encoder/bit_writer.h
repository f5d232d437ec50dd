// Most-significant-bit-first bit writer over a growing byte vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "code_tables.h"

namespace kz {
namespace enc {

class BitWriter {
 public:
  // Appends the low `count` bits of `value` (count 0..32).
  void Put(uint32_t value, int count);
  void Put(Code code) { Put(code.value, code.length); }
  void PutBit(int bit) { Put(static_cast<uint32_t>(bit & 1), 1); }
  // Zero bits up to the next multiple of `bits` (8 or 32).
  void PadWithZeros(int bits);
  // The standard's stuffing: one 0, then 1s up to the next byte boundary.
  void StuffToByte();
  size_t BitCount() const { return bitCount_; }
  bool ByteAligned() const { return (bitCount_ & 7) == 0; }
  // The bytes written so far; a partial last byte is padded with zeros.
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  void Clear();

 private:
  std::vector<uint8_t> bytes_;
  size_t bitCount_ = 0;
};

// Counts bits without storing them, for rate decisions.
class BitCounter {
 public:
  void Put(uint32_t, int count) { bits_ += static_cast<size_t>(count); }
  void Put(Code code) { bits_ += code.length; }
  void PutBit(int) { ++bits_; }
  size_t BitCount() const { return bits_; }

 private:
  size_t bits_ = 0;
};

}  // namespace enc
}  // namespace kz
