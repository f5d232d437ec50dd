#include "chunk_header.h"

namespace kzplay {
namespace {

// Most significant bit first, from the byte after the chunk id.
class Bits {
public:
  Bits(const uint8_t* data, size_t length) : data_(data), length_(length) {}
  uint32_t Take(int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++at_) {
      size_t byte = at_ / 8;
      uint32_t bit = byte < length_ ? (data_[byte] >> (7 - at_ % 8)) & 1u : 0u;
      v = v << 1 | bit;
    }
    return v;
  }
  bool Inside() const { return at_ <= length_ * 8; }

private:
  const uint8_t* data_;
  size_t length_;
  size_t at_ = 0;
};

bool IsId(const uint8_t* p, const char* id) { return p[0] == id[0] && p[1] == id[1] && p[2] == id[2] && p[3] == id[3]; }

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

bool ReadVideoMark(int32_t family, const uint8_t* chunk, size_t length, VideoMark* mark) {
  if (length < 16 || !IsId(chunk, "00dc")) return false;
  if (family == 0x1501) {
    // Fixed little-endian words.
    mark->frameNumber = Le32(chunk + 8);
    mark->timeStamp = 0;
    return true;
  }
  Bits bits(chunk + 4, length - 4);
  bits.Take(4);                 // two flag pairs
  bits.Take(14 + 4);            // header length, frame type
  if (bits.Take(2)) bits.Take(32), bits.Take(32);
  bits.Take(8 + 4 + 4 + 5 + 5 + 6 + 6 + 10);  // recording date and time
  mark->timeStamp = bits.Take(32);
  mark->frameNumber = bits.Take(32);
  return bits.Inside();
}

size_t AudioChunkHeaderBytes(int32_t family) { return family == 0x1501 ? 8 : 12; }

}  // namespace kzplay
