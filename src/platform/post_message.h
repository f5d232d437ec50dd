// Posting a window message without waiting for it to be handled: the
// end-of-file notification of a port.
#pragma once
#include <cstdint>

namespace kz::platform {

// Windows: PostMessageA to the HWND. Linux: a ClientMessage to the X11 window
// on the display named by DISPLAY, message type atom "KZ_PLAY_MESSAGE",
// format 32, data.l[0] message, l[1] wParam, l[2] lParam, sent over a private
// connection. False when nothing was posted (no display, no such window);
// the caller carries on silently.
bool PostWindowMessage(uintptr_t window, uint32_t message, uint32_t wParam, uint32_t lParam);

}  // namespace kz::platform
