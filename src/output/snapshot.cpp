#include <cstring>
#include <new>

#include "output/bmp.h"
#include "output/picture_state.h"

namespace kz {

int32_t SaveSnapshot(const ShownPicture& shown, const char* fileName) {
  if (fileName == nullptr || fileName[0] == '\0') return 0;
  if (std::strlen(fileName) >= 128) return 0;
  if (!shown.HasPicture()) return 0;
  uint8_t* packed = new (std::nothrow) uint8_t[ShownPicture::kMaxBytes];
  if (packed == nullptr) return 0;
  int32_t width = 0, height = 0;
  int32_t result = 0;
  // The copy is taken under the lock that presentation takes; converting and
  // writing happen outside it, so playback is held up only for the copy.
  if (shown.CopyOut(packed, width, height)) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    uint8_t* bgr = new (std::nothrow) uint8_t[bytes]();
    if (bgr != nullptr) {
      PackedToBgr24(packed, width, height, bgr, true);
      result = WriteBmp24(fileName, bgr, 24, width, height);
      delete[] bgr;
    }
  }
  delete[] packed;
  return result;
}

}  // namespace kz
