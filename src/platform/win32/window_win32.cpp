// Window geometry on Windows.
#include <windows.h>

#include "platform/window.h"

namespace kz::platform {

bool ClientRectOnScreen(WindowHandle window, Rect* rect) {
  *rect = Rect{0, 0, 0, 0};
  HWND hwnd = reinterpret_cast<HWND>(window);
  RECT client{};
  if (!GetClientRect(hwnd, &client)) return false;
  POINT origin{0, 0};
  if (!ClientToScreen(hwnd, &origin)) return false;
  OffsetRect(&client, origin.x, origin.y);
  *rect = Rect{client.left, client.top, client.right, client.bottom};
  return true;
}

}  // namespace kz::platform
