#include <windows.h>

#include "platform/post_message.h"

namespace kz::platform {

bool PostWindowMessage(uintptr_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
  return PostMessageA(reinterpret_cast<HWND>(window), message, static_cast<WPARAM>(wParam),
                      static_cast<LPARAM>(lParam)) != 0;
}

}  // namespace kz::platform
