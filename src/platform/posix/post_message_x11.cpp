#include "platform/post_message.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>

#include <mutex>

namespace kz::platform {
namespace {

// Xlib's default handler ends the process on an error such as BadWindow; a
// window that has gone away must only make the post fail.
std::mutex g_errorMutex;
int g_errors = 0;
int CountError(Display*, XErrorEvent*) {
  ++g_errors;
  return 0;
}

}  // namespace

bool PostWindowMessage(uintptr_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
  if (window == 0) return false;
  // A connection of its own: no Xlib state is shared with other threads.
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = static_cast<Window>(window);
  event.xclient.message_type = XInternAtom(display, "KZ_PLAY_MESSAGE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(message);
  event.xclient.data.l[1] = static_cast<long>(wParam);
  event.xclient.data.l[2] = static_cast<long>(lParam);
  bool posted;
  {
    std::lock_guard<std::mutex> lock(g_errorMutex);
    g_errors = 0;
    XErrorHandler previous = XSetErrorHandler(CountError);
    Status status = XSendEvent(display, static_cast<Window>(window), False, NoEventMask, &event);
    XSync(display, False);
    XSetErrorHandler(previous);
    posted = status != 0 && g_errors == 0;
  }
  XCloseDisplay(display);
  return posted;
}

}  // namespace kz::platform

#else

namespace kz::platform {
bool PostWindowMessage(uintptr_t, uint32_t, uint32_t, uint32_t) { return false; }
}  // namespace kz::platform

#endif
