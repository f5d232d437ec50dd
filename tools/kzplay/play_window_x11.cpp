#include "play_window.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include "play_window.h"

namespace kzplay {
namespace {

constexpr uint32_t kEndOfFileMessage = 0x8001;

class X11PlayWindow : public PlayWindow {
public:
  X11PlayWindow(Display* d, Window w) : display_(d), window_(w) {
    deleteAtom_ = XInternAtom(d, "WM_DELETE_WINDOW", False);
    messageAtom_ = XInternAtom(d, "KZ_PLAY_MESSAGE", False);
    XSetWMProtocols(d, w, &deleteAtom_, 1);
  }
  ~X11PlayWindow() override {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  KZ_HWND Handle() const override { return window_; }
  uint32_t EndMessage() const override { return kEndOfFileMessage; }
  void SetTitle(const std::string& title) override {
    XStoreName(display_, window_, title.c_str());
    XFlush(display_);
  }
  WindowEvent Next(int timeoutMs) override {
    if (!XPending(display_)) {
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      if (poll(&p, 1, timeoutMs) <= 0 || !XPending(display_)) return {};
    }
    XEvent e;
    XNextEvent(display_, &e);
    WindowEvent out;
    if (e.type == ClientMessage) {
      if (static_cast<Atom>(e.xclient.data.l[0]) == deleteAtom_) out.type = WindowEvent::Closed;
      else if (e.xclient.message_type == messageAtom_ && e.xclient.data.l[0] == static_cast<long>(kEndOfFileMessage))
        out.type = WindowEvent::EndOfFile;
    } else if (e.type == KeyPress) {
      KeySym sym = XLookupKeysym(&e.xkey, 0);
      bool shift = e.xkey.state & ShiftMask;
      out.type = WindowEvent::KeyPressed;
      switch (sym) {
        case XK_space: out.key = Key::Space; break;
        case XK_Left: out.key = shift ? Key::SeekBack : Key::Left; break;
        case XK_Right: out.key = shift ? Key::SeekForward : Key::Right; break;
        case XK_Up: out.key = Key::Up; break;
        case XK_Down: out.key = Key::Down; break;
        case XK_Prior: out.key = Key::SeekBack; break;
        case XK_Next: out.key = Key::SeekForward; break;
        case XK_Home: out.key = Key::Home; break;
        case XK_End: out.key = Key::End; break;
        case XK_s: out.key = Key::Snapshot; break;
        case XK_q:
        case XK_Escape: out.key = Key::Quit; break;
        default: out.type = WindowEvent::NoEvent;
      }
    }
    return out;
  }

private:
  Display* display_;
  Window window_;
  Atom deleteAtom_, messageAtom_;
};

}  // namespace

std::unique_ptr<PlayWindow> CreatePlayWindow(int width, int height, const std::string& title) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  int screen = DefaultScreen(d);
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, BlackPixel(d, screen), BlackPixel(d, screen));
  XSelectInput(d, w, KeyPressMask | StructureNotifyMask | ExposureMask);
  auto window = std::make_unique<X11PlayWindow>(d, w);
  window->SetTitle(title);
  XMapWindow(d, w);
  // Wait until the window is on screen so the first picture is not lost.
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify) break;
  }
  return window;
}

}  // namespace kzplay
