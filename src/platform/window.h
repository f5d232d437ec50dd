// Application windows as the display sees them. On Windows a handle is an
// HWND; on Linux an X11 Window id on the display named by DISPLAY. (Posting
// a message to a window: post_message.h.)
#pragma once
#include <cstdint>

namespace kz::platform {

using WindowHandle = std::uintptr_t;

// Same layout as Windows' RECT: right and bottom lie one past the area.
struct Rect {
  int32_t left, top, right, bottom;
};

// The window's client area in screen coordinates (GetClientRect, then
// ClientToScreen of (0, 0), then OffsetRect). False, with rect zeroed, when
// the window does not exist or there is no display.
bool ClientRectOnScreen(WindowHandle window, Rect* rect);

}  // namespace kz::platform
