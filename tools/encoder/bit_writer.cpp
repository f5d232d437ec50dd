#include "bit_writer.h"

namespace kz {
namespace enc {

void BitWriter::Put(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    const size_t byte = bitCount_ >> 3;
    if (byte == bytes_.size()) bytes_.push_back(0);
    if ((value >> i) & 1u) bytes_[byte] |= static_cast<uint8_t>(0x80u >> (bitCount_ & 7));
    ++bitCount_;
  }
}

void BitWriter::PadWithZeros(int bits) {
  while (bitCount_ % static_cast<size_t>(bits) != 0) Put(0, 1);
}

void BitWriter::StuffToByte() {
  Put(0, 1);
  while (!ByteAligned()) Put(1, 1);
}

void BitWriter::Clear() {
  bytes_.clear();
  bitCount_ = 0;
}

}  // namespace enc
}  // namespace kz
