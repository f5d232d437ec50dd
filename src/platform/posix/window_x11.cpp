// Window geometry on X11.
#include <X11/Xlib.h>

#include "platform/posix/x11_connection.h"
#include "platform/window.h"

namespace kz::platform {

bool ClientRectOnScreen(WindowHandle window, Rect* rect) {
  // One connection per thread that asks, kept until the thread ends.
  thread_local std::shared_ptr<x11::Connection> connection;
  *rect = Rect{0, 0, 0, 0};
  if (!connection) connection = x11::Open();
  if (!connection) return false;
  return x11::ClientRect(*connection, static_cast<Window>(window), rect);
}

}  // namespace kz::platform
