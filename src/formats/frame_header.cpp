#include "formats/frame_header.h"

#include <cstring>

namespace kz {

void BitReader::Init(const uint8_t* data, uint32_t lengthBytes) {
  // Work on the aligned words around data; the first word may start before
  // data, which only shifts the starting bit, never reads outside the buffer.
  const uintptr_t misalign = reinterpret_cast<uintptr_t>(data) & 3u;
  data_ = data;
  firstValid_ = static_cast<int64_t>(misalign);
  endValid_ = firstValid_ + lengthBytes;
  wordIndex_ = 0;
  current_ = LoadWord(0);
  next_ = LoadWord(1);
  bitPos_ = static_cast<uint32_t>(misalign) * 8;
  startBit_ = bitPos_;
}

uint32_t BitReader::LoadWord(int64_t wordIndex) const {
  uint32_t word = 0;
  for (int64_t i = 0; i < 4; ++i) {
    const int64_t off = wordIndex * 4 + i;
    uint32_t byte = 0;
    if (data_ != nullptr && off >= firstValid_ && off < endValid_) byte = data_[off - firstValid_];
    word = (word << 8) | byte;
  }
  return word;
}

uint32_t BitReader::Show(uint32_t n) const {
  if (n == 0) return 0;
  if (n > 32) n = 32;
  const uint64_t both = (static_cast<uint64_t>(current_) << 32) | next_;
  return static_cast<uint32_t>((both << bitPos_) >> (64 - n));
}

void BitReader::Skip(uint32_t n) {
  bitPos_ += n;
  while (bitPos_ >= 32) {
    bitPos_ -= 32;
    ++wordIndex_;
    current_ = next_;
    next_ = LoadWord(wordIndex_ + 1);
  }
}

uint32_t BitReader::Read(uint32_t n) {
  const uint32_t v = Show(n);
  Skip(n);
  return v;
}

uint32_t BitReader::Consumed() const {
  return static_cast<uint32_t>(static_cast<int64_t>(bitPos_) + 32 * wordIndex_ - startBit_);
}

namespace {

constexpr uint32_t kVideoId = 0x30306463u;  // "00dc"
constexpr uint32_t kAudioId = 0x30306462u;  // "00db"

// Reads one item in wire order; false when cellWidth is 0.
bool ReadOsdItem(BitReader& br, uint32_t limitBits, OsdItem& item) {
  item.textY = static_cast<uint8_t>(br.Read(8));
  item.textU = static_cast<uint8_t>(br.Read(8));
  item.textV = static_cast<uint8_t>(br.Read(8));
  item.colour2Y = static_cast<uint8_t>(br.Read(8));
  item.colour2U = static_cast<uint8_t>(br.Read(8));
  item.colour2V = static_cast<uint8_t>(br.Read(8));
  item.invert = static_cast<uint8_t>(br.Read(4));
  item.background = static_cast<uint8_t>(br.Read(4));
  item.x = static_cast<uint16_t>(br.Read(10) * 4);
  item.y = static_cast<uint16_t>(br.Read(10));
  item.boxWidth = static_cast<uint16_t>(br.Read(8) * 8);
  item.boxHeight = static_cast<uint16_t>(br.Read(10));
  item.cellWidth = static_cast<uint16_t>(br.Read(5) * 4);
  item.cellHeight = static_cast<uint16_t>(br.Read(5) * 4);
  if (item.cellWidth == 0) return false;

  // Cells and glyph bytes beyond the item's room are read past, not stored,
  // so that every later field keeps its place.
  const uint32_t cellCount = item.boxWidth / item.cellWidth;
  for (uint32_t i = 0; i < cellCount; ++i) {
    const uint16_t code = static_cast<uint16_t>(br.Read(16));
    if (i < kOsdMaxCells) item.cells[i] = code;
  }
  const uint32_t glyphCount = br.Read(16);
  item.glyphByteCount = static_cast<uint16_t>(glyphCount < kOsdMaxGlyphBytes ? glyphCount : kOsdMaxGlyphBytes);
  for (uint32_t i = 0; i < glyphCount && br.Consumed() < limitBits; ++i) {
    const uint8_t b = static_cast<uint8_t>(br.Read(8));
    if (i < kOsdMaxGlyphBytes) item.glyphBytes[i] = b;
  }
  return true;
}

}  // namespace

int ParseFrameHeader(FrameHeader* out, const uint8_t* chunk, uint32_t lengthBytes) {
  if (chunk == nullptr) return kHeaderNull;
  BitReader br;
  br.Init(chunk, lengthBytes);
  if (br.Read(32) != kVideoId) return kHeaderBad;

  out->flagsA = br.Read(2);
  out->flagsB = br.Read(2);
  out->headerLength = br.Read(14);
  out->frameType = br.Read(4);
  out->extFlag = br.Read(2);
  if (out->extFlag != 0) {
    out->ext1 = br.Read(32);
    out->ext2 = br.Read(32);
  }
  FrameDateTime& dt = out->dateTime;
  dt.year = static_cast<uint16_t>(br.Read(8) + 2000);
  dt.weekday = static_cast<uint16_t>(br.Read(4));
  dt.month = static_cast<uint16_t>(br.Read(4));
  dt.day = static_cast<uint16_t>(br.Read(5));
  dt.hour = static_cast<uint16_t>(br.Read(5));
  dt.minute = static_cast<uint16_t>(br.Read(6));
  dt.second = static_cast<uint16_t>(br.Read(6));
  dt.millisecond = static_cast<uint16_t>(br.Read(10));
  out->timeStamp = br.Read(32);
  out->frameNumber = br.Read(32);
  out->width = br.Read(8) * 16;
  out->height = br.Read(8) * 16;
  if (out->width < 352 || out->height > 576) return kHeaderBad;

  out->osdFlag = br.Read(2);
  if (out->osdFlag != 0) {
    const uint32_t count = br.Read(6);
    out->osdCount = count;
    if (count > kOsdMaxItems) return kHeaderBadOsd;
    const uint32_t limitBits = lengthBytes * 8;
    for (uint32_t i = 0; i < count; ++i) {
      if (br.Consumed() >= limitBits) return kHeaderBadOsd;
      // Without an item array the fields are still read past.
      OsdItem scratchItem;
      OsdItem& item = out->osdItems != nullptr ? out->osdItems[i] : scratchItem;
      if (!ReadOsdItem(br, limitBits, item)) return kHeaderBadOsd;
    }
  }
  out->payloadLength = br.Read(24);
  return kHeaderOk;
}

int ParseAudioHeader(uint32_t out[4], const uint8_t* chunk, uint32_t lengthBytes) {
  if (chunk == nullptr) return kHeaderNull;
  BitReader br;
  br.Init(chunk, lengthBytes);
  if (br.Read(32) != kAudioId) return kHeaderBad;
  out[0] = br.Read(8);
  out[1] = br.Read(8);
  out[2] = br.Read(32);
  out[3] = br.Read(16);
  return kHeaderOk;
}

}  // namespace kz
