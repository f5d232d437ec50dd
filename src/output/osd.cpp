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

void DrawOnScreenText(FrameRecord& record, uint8_t* picture, uint32_t keyOsdCount, uint32_t formatType) {
  record.osdCount = keyOsdCount;
  if (record.osdFlag == 0 || record.osdItems == nullptr || picture == nullptr) return;
  if (record.width == 0 || record.height == 0 || record.width > 0x7FFF || record.height > 0x7FFF) return;
  const int32_t width = static_cast<int32_t>(record.width);
  const int32_t height = static_cast<int32_t>(record.height);
  const OsdItem& first = record.osdItems[0];
  OsdBusyFlag::Acquire();
  if ((first.cells[0] & 0xFF) != 0) {
    if (width == 352 || width == 704) {
      const uint32_t count = std::min<uint32_t>(record.osdCount, kOsdMaxItems);
      DrawOsdItems(record.osdItems, picture, width, height, static_cast<int32_t>(count), record.dateTime);
    }
  } else if (formatType == kFormatQfrCaption || record.osdFlag == 2) {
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
