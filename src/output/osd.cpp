// DrawOnScreenText: which renderer a frame gets, serialised across ports.
#include "output/osd.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/thread.h"

namespace kz {
namespace {

std::atomic<int32_t> g_osdBusy{0};

}  // namespace

namespace OsdBusyFlag {
void Acquire() {
  while (g_osdBusy.exchange(1, std::memory_order_acquire) != 0) platform::YieldThread();
}
void Release() { g_osdBusy.store(0, std::memory_order_release); }
void Clear() { g_osdBusy.store(0, std::memory_order_release); }
bool Held() { return g_osdBusy.load(std::memory_order_acquire) != 0; }
}  // namespace OsdBusyFlag

namespace {

enum class TextKind { kNone, kItems, kCaption };

// Which renderer DrawOnScreenText gives the record.
TextKind KindOfText(const FrameRecord& record, uint32_t formatType) {
  if (record.osdFlag == 0 || record.osdItems == nullptr) return TextKind::kNone;
  if (record.width == 0 || record.height == 0 || record.width > 0x7FFF || record.height > 0x7FFF)
    return TextKind::kNone;
  if ((record.osdItems[0].cells[0] & 0xFF) != 0)
    return record.width == 352 || record.width == 704 ? TextKind::kItems : TextKind::kNone;
  return formatType == kFormatQfrCaption || record.osdFlag == 2 ? TextKind::kCaption : TextKind::kNone;
}

}  // namespace

bool OnScreenTextRows(const FrameRecord& record, uint32_t keyOsdCount, uint32_t formatType, uint32_t* first,
                      uint32_t* end) {
  *first = *end = 0;
  switch (KindOfText(record, formatType)) {
    case TextKind::kNone: return true;
    case TextKind::kCaption: return false;
    case TextKind::kItems: break;
  }
  const uint32_t count = std::min<uint32_t>(keyOsdCount, kOsdMaxItems);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t a, b;
    OsdItemRows(record.osdItems[i], static_cast<int32_t>(record.height), &a, &b);
    if (a >= b) continue;
    if (*first == *end) *first = a, *end = b;
    *first = std::min(*first, a), *end = std::max(*end, b);
  }
  return true;
}

void DrawOnScreenText(FrameRecord& record, uint8_t* picture, uint32_t keyOsdCount, uint32_t formatType) {
  record.osdCount = keyOsdCount;
  if (picture == nullptr) return;
  const TextKind kind = KindOfText(record, formatType);
  if (kind == TextKind::kNone) return;
  const int32_t width = static_cast<int32_t>(record.width);
  const int32_t height = static_cast<int32_t>(record.height);
  const OsdItem& first = record.osdItems[0];
  OsdBusyFlag::Acquire();
  if (kind == TextKind::kItems) {
    const uint32_t count = std::min<uint32_t>(record.osdCount, kOsdMaxItems);
    DrawOsdItems(record.osdItems, picture, width, height, static_cast<int32_t>(count), record.dateTime);
  } else {
    // The caption ends at its terminator or at the last stored glyph byte.
    char text[kOsdMaxGlyphBytes + 1];
    const uint32_t length = std::min<uint32_t>(first.glyphByteCount, kOsdMaxGlyphBytes);
    std::memcpy(text, first.glyphBytes, length);
    text[length] = '\0';
    DrawCaption(picture, text, first.x, first.y, 0, width, height, width);
  }
  OsdBusyFlag::Release();
}

}  // namespace kz
