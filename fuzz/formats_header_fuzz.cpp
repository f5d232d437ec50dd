// ParseFrameHeader and ParseAudioHeader on arbitrary bytes: no read outside
// the given length, no item, cell or glyph written past its room.
#include <cstdint>
#include <cstring>
#include <memory>

#include "formats/frame_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  // An exact-size copy, so that any read past the end is caught.
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[size == 0 ? 1 : size]);
  if (size) std::memcpy(chunk.get(), data, size);
  static kz::OsdItem items[kz::kOsdMaxItems];

  kz::FrameHeader h;
  h.osdItems = items;
  const int r = kz::ParseFrameHeader(&h, chunk.get(), static_cast<uint32_t>(size));
  if (r == 0 && h.osdCount > kz::kOsdMaxItems) __builtin_trap();
  for (uint32_t i = 0; i < kz::kOsdMaxItems; ++i)
    if (items[i].glyphByteCount > kz::kOsdMaxGlyphBytes) __builtin_trap();

  // The length a reader would take from bytes 4-6, never beyond the data.
  if (size >= 7) {
    uint32_t hl = kz::HeaderLengthFromBytes(chunk.get());
    if (hl > size) hl = static_cast<uint32_t>(size);
    kz::FrameHeader h2;
    h2.osdItems = nullptr;  // items are read past without an array
    kz::ParseFrameHeader(&h2, chunk.get(), hl);
  }
  uint32_t words[4];
  kz::ParseAudioHeader(words, chunk.get(), static_cast<uint32_t>(size < 12 ? size : 12));
  return 0;
}
