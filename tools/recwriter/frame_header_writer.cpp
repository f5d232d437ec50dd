#include "frame_header_writer.h"

#include "bit_writer.h"

namespace kz::rec {
namespace {

bool Fits(uint32_t value, uint32_t bits) { return bits >= 32 || value < (1u << bits); }

// A stored value that must be a multiple of unit and fit bits after division.
bool Scaled(uint32_t value, uint32_t unit, uint32_t bits, uint32_t* stored) {
  if (value % unit != 0) return false;
  *stored = value / unit;
  return Fits(*stored, bits);
}

bool PutItem(BitWriter& w, const OsdItemTruth& item) {
  uint32_t x = 0, boxWidth = 0, cellWidth = 0, cellHeight = 0;
  if (!Scaled(item.x, 4, 10, &x) || !Fits(item.y, 10) || !Scaled(item.boxWidth, 8, 8, &boxWidth) ||
      !Fits(item.boxHeight, 10) || !Scaled(item.cellWidth, 4, 5, &cellWidth) ||
      !Scaled(item.cellHeight, 4, 5, &cellHeight) || !Fits(item.invert, 4) || !Fits(item.background, 4))
    return false;
  // A cell width of 0 (which readers refuse) is written with no cells.
  if (item.cells.size() != (cellWidth ? item.boxWidth / item.cellWidth : 0u)) return false;
  if (item.glyphBytes.size() > 0xFFFF) return false;
  w.Put(item.textY, 8);
  w.Put(item.textU, 8);
  w.Put(item.textV, 8);
  w.Put(item.colour2Y, 8);
  w.Put(item.colour2U, 8);
  w.Put(item.colour2V, 8);
  w.Put(item.invert, 4);
  w.Put(item.background, 4);
  w.Put(x, 10);
  w.Put(item.y, 10);
  w.Put(boxWidth, 8);
  w.Put(item.boxHeight, 10);
  w.Put(cellWidth, 5);
  w.Put(cellHeight, 5);
  for (uint16_t c : item.cells) w.Put(c, 16);
  w.Put(static_cast<uint32_t>(item.glyphBytes.size()), 16);
  for (uint8_t b : item.glyphBytes) w.Put(b, 8);
  return true;
}

}  // namespace

bool EncodeVideoHeader(FrameTruth* t, uint32_t pad, std::vector<uint8_t>* out) {
  BitWriter w;
  for (char c : {'0', '0', 'd', 'c'}) w.Put(static_cast<uint8_t>(c), 8);
  if (!Fits(t->flagsA, 2) || !Fits(t->flagsB, 2) || !Fits(t->frameType, 4) || !Fits(t->extFlag, 2)) return false;
  w.Put(t->flagsA, 2);
  w.Put(t->flagsB, 2);
  const uint32_t headerLengthBit = w.Bits();
  w.Put(0, 14);  // headerLength, filled in below
  w.Put(t->frameType, 4);
  w.Put(t->extFlag, 2);
  if (t->extFlag != 0) {
    w.Put(t->ext1, 32);
    w.Put(t->ext2, 32);
  }
  const DateTime& d = t->dateTime;
  if (d.year < 2000 || !Fits(d.year - 2000u, 8) || !Fits(d.weekday, 4) || !Fits(d.month, 4) || !Fits(d.day, 5) ||
      !Fits(d.hour, 5) || !Fits(d.minute, 6) || !Fits(d.second, 6) || !Fits(d.millisecond, 10))
    return false;
  w.Put(d.year - 2000u, 8);
  w.Put(d.weekday, 4);
  w.Put(d.month, 4);
  w.Put(d.day, 5);
  w.Put(d.hour, 5);
  w.Put(d.minute, 6);
  w.Put(d.second, 6);
  w.Put(d.millisecond, 10);
  w.Put(t->timeStamp, 32);
  w.Put(t->frameNumber, 32);
  uint32_t width = 0, height = 0;
  if (!Scaled(t->width, 16, 8, &width) || !Scaled(t->height, 16, 8, &height)) return false;
  t->widthBit = w.Bits();
  w.Put(width, 8);
  w.Put(height, 8);
  if (!Fits(t->osdFlag, 2)) return false;
  w.Put(t->osdFlag, 2);
  if (t->osdFlag != 0) {
    if (!Fits(static_cast<uint32_t>(t->items.size()), 6)) return false;
    w.Put(static_cast<uint32_t>(t->items.size()), 6);
    t->itemStartBits.clear();
    for (const OsdItemTruth& item : t->items) {
      t->itemStartBits.push_back(w.Bits());
      if (!PutItem(w, item)) return false;
    }
    t->osdCount = static_cast<uint32_t>(t->items.size());
  } else {
    if (!t->items.empty()) return false;
    t->osdCount = 0;
  }
  t->payloadLengthBit = w.Bits();
  if (!Fits(t->payloadLength, 24)) return false;
  w.Put(t->payloadLength, 24);
  const uint32_t length = (w.Bits() + 7) / 8 + pad;
  if (!Fits(length, 14)) return false;
  w.PadToBytes(length);
  std::vector<uint8_t> bytes = w.Bytes();
  BitWriter::PutAt(bytes, headerLengthBit, length, 14);
  t->headerLength = length;
  out->insert(out->end(), bytes.begin(), bytes.end());
  return true;
}

void EncodeAudioHeader(const AudioTruth& t, std::vector<uint8_t>* out) {
  const uint32_t length = static_cast<uint32_t>(t.data.size());
  const uint8_t h[12] = {'0', '0', 'd', 'b', t.audioA, t.audioB,
                         static_cast<uint8_t>(t.audioC >> 24), static_cast<uint8_t>(t.audioC >> 16),
                         static_cast<uint8_t>(t.audioC >> 8), static_cast<uint8_t>(t.audioC),
                         static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  out->insert(out->end(), h, h + 12);
}

}  // namespace kz::rec
