#include "play_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>

namespace kzplay {
namespace {

constexpr uint32_t kEndOfFileMessage = 0x8001;

Key KeyOf(KeySym sym, int* camera) {
  switch (sym) {
    case XK_space: case XK_p: return Key::Pause;
    case XK_period: return Key::StepForward;
    case XK_comma: return Key::StepBack;
    case XK_Left: return Key::Back5s;
    case XK_Right: return Key::Forward5s;
    case XK_Down: return Key::Back1m;
    case XK_Up: return Key::Forward1m;
    case XK_Next: return Key::Back10m;
    case XK_Prior: return Key::Forward10m;
    case XK_Home: return Key::Home;
    case XK_End: return Key::End;
    case XK_bracketleft: return Key::Slower;
    case XK_bracketright: return Key::Faster;
    case XK_BackSpace: return Key::NormalSpeed;
    case XK_f: return Key::Fullscreen;
    case XK_m: return Key::Mute;
    case XK_9: case XK_slash: return Key::VolumeDown;
    case XK_0: case XK_asterisk: return Key::VolumeUp;
    case XK_s: return Key::Snapshot;
    case XK_o: return Key::CycleOsd;
    case XK_i: return Key::PrintStatus;
    case XK_q: case XK_Escape: return Key::Quit;
    case XK_z: return Key::ResetZoom;
    default: break;
  }
  if (sym >= XK_1 && sym <= XK_8) {
    *camera = static_cast<int>(sym - XK_1) + 1;
    return Key::Camera;
  }
  return Key::Nothing;
}

class X11PlayWindow : public PlayWindow {
public:
  X11PlayWindow(Display* d, Window w, int cameras, int width, int height) : display_(d), window_(w) {
    deleteAtom_ = XInternAtom(d, "WM_DELETE_WINDOW", False);
    messageAtom_ = XInternAtom(d, "KZ_PLAY_MESSAGE", False);
    XSetWMProtocols(d, w, &deleteAtom_, 1);
    int screen = DefaultScreen(d);
    for (int i = 0; i < cameras; ++i) {
      // Keys and clicks go up to the top window, which selects them.
      Window cell = XCreateSimpleWindow(d, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                        BlackPixel(d, screen), BlackPixel(d, screen));
      cells_.push_back(cell);
      Window label = XCreateSimpleWindow(d, w, 0, 0, 1, 1, 0, 0, Colour(kLabelBackground));
      XSelectInput(d, label, ExposureMask);
      labels_.push_back(label);
    }
    labelText_.resize(static_cast<size_t>(cameras));
    Rect strip = ControllerStrip(width, height);
    controller_ = XCreateSimpleWindow(d, w, strip.x, strip.y, static_cast<unsigned>(strip.w),
                                      static_cast<unsigned>(strip.h), 0, 0, Colour(0x202020));
    XSelectInput(d, controller_, ExposureMask);
    font_ = XLoadQueryFont(d, "fixed");
    gc_ = XCreateGC(d, controller_, 0, nullptr);
    if (font_) XSetFont(d, gc_, font_->fid);
  }
  ~X11PlayWindow() override {
    if (font_) XFreeFont(display_, font_);
    XFreeGC(display_, gc_);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  KZ_HWND Cell(int i) const override { return cells_[static_cast<size_t>(i)]; }
  KZ_HWND Handle() const override { return window_; }
  uint32_t EndMessage() const override { return kEndOfFileMessage; }
  void SetTitle(const std::string& title) override {
    if (title == title_) return;
    title_ = title;
    XStoreName(display_, window_, title.c_str());
    XFlush(display_);
  }
  void Size(int* width, int* height) override {
    Window root;
    int x, y;
    unsigned w = 0, h = 0, border, depth;
    XGetGeometry(display_, window_, &root, &x, &y, &w, &h, &border, &depth);
    *width = static_cast<int>(w), *height = static_cast<int>(h);
  }
  void Layout(const std::vector<Rect>& cells, const std::vector<bool>& shown) override {
    for (size_t i = 0; i < cells_.size() && i < cells.size(); ++i) {
      const Rect& r = cells[i];
      XMoveResizeWindow(display_, cells_[i], r.x, r.y, static_cast<unsigned>(std::max(1, r.w)),
                        static_cast<unsigned>(std::max(1, r.h)));
      if (shown[i]) XMapWindow(display_, cells_[i]);
      else XUnmapWindow(display_, cells_[i]);
    }
    if (controllerShown_) XRaiseWindow(display_, controller_);
    int w, h;
    Size(&w, &h);
    Rect strip = ControllerStrip(w, h);
    XMoveResizeWindow(display_, controller_, strip.x, strip.y, static_cast<unsigned>(strip.w),
                      static_cast<unsigned>(strip.h));
    stripWidth_ = strip.w;
    XFlush(display_);
  }
  void Label(const std::vector<Rect>& rows, const std::vector<std::string>& names) override {
    for (size_t i = 0; i < labels_.size() && i < rows.size(); ++i) {
      const Rect& r = rows[i];
      labelText_[i] = i < names.size() ? names[i] : std::string();
      if (r.w <= 0 || r.h <= 0) {
        XUnmapWindow(display_, labels_[i]);
        continue;
      }
      XMoveResizeWindow(display_, labels_[i], r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
      XMapWindow(display_, labels_[i]);
      DrawLabel(i);
    }
    XFlush(display_);
  }
  void ShowController(bool visible, const ControllerView& view) override {
    if (!visible) {
      if (controllerShown_) XUnmapWindow(display_, controller_), XFlush(display_);
      controllerShown_ = false;
      return;
    }
    if (!controllerShown_) {
      XMapRaised(display_, controller_);
      controllerShown_ = true;
    }
    view_ = view;
    Draw();
  }
  void ToggleFullscreen() override {
    // With a window manager, ask it; without one (a bare X server), cover
    // the screen ourselves.
    Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
    Atom full = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window_;
    e.xclient.message_type = state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // toggle
    e.xclient.data.l[1] = static_cast<long>(full);
    XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    int screen = DefaultScreen(display_);
    if (!fullscreen_) {
      Window root, child;
      int x, y;
      unsigned w, h, border, depth;
      XGetGeometry(display_, window_, &root, &x, &y, &w, &h, &border, &depth);
      XTranslateCoordinates(display_, window_, root, 0, 0, &x, &y, &child);
      saved_ = {x, y, static_cast<int>(w), static_cast<int>(h)};
      XMoveResizeWindow(display_, window_, 0, 0, static_cast<unsigned>(DisplayWidth(display_, screen)),
                        static_cast<unsigned>(DisplayHeight(display_, screen)));
    } else {
      XMoveResizeWindow(display_, window_, saved_.x, saved_.y, static_cast<unsigned>(saved_.w),
                        static_cast<unsigned>(saved_.h));
    }
    fullscreen_ = !fullscreen_;
    XSync(display_, False);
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
      out.key = KeyOf(XLookupKeysym(&e.xkey, 0), &out.camera);
      if (out.key != Key::Nothing) out.type = WindowEvent::KeyPressed;
    } else if (e.type == ButtonPress || e.type == ButtonRelease) {
      // Reported in the window that selected it: the top window.
      out.x = e.xbutton.x, out.y = e.xbutton.y;
      if (e.xbutton.button == Button1) out.type = e.type == ButtonPress ? WindowEvent::Press : WindowEvent::Release;
      else if (e.type == ButtonPress && (e.xbutton.button == Button4 || e.xbutton.button == Button5))
        out.type = WindowEvent::Wheel, out.notches = e.xbutton.button == Button4 ? 1 : -1;
    } else if (e.type == MotionNotify) {
      out.type = WindowEvent::MouseMoved;
      out.x = e.xmotion.x, out.y = e.xmotion.y;
    } else if (e.type == Expose && e.xexpose.window == controller_ && controllerShown_) {
      Draw();
    } else if (e.type == Expose) {
      for (size_t i = 0; i < labels_.size(); ++i)
        if (labels_[i] == e.xexpose.window) DrawLabel(i);
    }
    return out;
  }

private:
  unsigned long Colour(uint32_t rgb) const {
    // TrueColor visuals (all that Xvfb and today's servers offer).
    return rgb;
  }
  // The camera's name in the controller's font, cut to the row's width.
  void DrawLabel(size_t i) {
    Window root;
    int x, y;
    unsigned w = 0, h = 0, border, depth;
    XGetGeometry(display_, labels_[i], &root, &x, &y, &w, &h, &border, &depth);
    XSetForeground(display_, gc_, Colour(kLabelBackground));
    XFillRectangle(display_, labels_[i], gc_, 0, 0, w, h);
    const std::string text = FitText(labelText_[i], static_cast<int>(w) - 8, font_ ? font_->max_bounds.width : 6);
    XSetForeground(display_, gc_, Colour(0xFFFFFF));
    XDrawString(display_, labels_[i], gc_, 4, static_cast<int>(h) - 4, text.c_str(), static_cast<int>(text.size()));
  }
  void Draw() {
    const int w = stripWidth_;
    Rect bar = SeekBar(w);
    XSetForeground(display_, gc_, Colour(0x202020));
    XFillRectangle(display_, controller_, gc_, 0, 0, static_cast<unsigned>(w), kControllerHeight);
    XSetForeground(display_, gc_, Colour(0xFFFFFF));
    XDrawString(display_, controller_, gc_, 8, 15, view_.line.c_str(), static_cast<int>(view_.line.size()));
    XSetForeground(display_, gc_, Colour(0x505050));
    XFillRectangle(display_, controller_, gc_, bar.x, bar.y, static_cast<unsigned>(bar.w), static_cast<unsigned>(bar.h));
    int filled = static_cast<int>(view_.position * (bar.w - 1) + 0.5);
    XSetForeground(display_, gc_, Colour(0x3070D0));
    XFillRectangle(display_, controller_, gc_, bar.x, bar.y, static_cast<unsigned>(filled + 1),
                   static_cast<unsigned>(bar.h));
    XSetForeground(display_, gc_, Colour(0xFFD000));
    for (double k : view_.keys) {
      int x = bar.x + static_cast<int>(k * (bar.w - 1) + 0.5);
      XDrawLine(display_, controller_, gc_, x, bar.y + bar.h - 4, x, bar.y + bar.h - 1);
    }
    XSetForeground(display_, gc_, Colour(0xFFFFFF));
    XFillRectangle(display_, controller_, gc_, bar.x + filled - 1, bar.y - 2, 3, static_cast<unsigned>(bar.h + 4));
    XFlush(display_);
  }

  Display* display_;
  Window window_, controller_ = 0;
  std::vector<Window> cells_, labels_;
  std::vector<std::string> labelText_;
  Atom deleteAtom_, messageAtom_;
  XFontStruct* font_ = nullptr;
  GC gc_;
  bool controllerShown_ = false, fullscreen_ = false;
  int stripWidth_ = 0;
  Rect saved_;
  ControllerView view_;
  std::string title_;
};

}  // namespace

std::unique_ptr<PlayWindow> CreatePlayWindow(int width, int height, int cameras, const std::string& title) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  int screen = DefaultScreen(d);
  Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, BlackPixel(d, screen), BlackPixel(d, screen));
  XSelectInput(d, w, KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask | ExposureMask);
  auto window = std::make_unique<X11PlayWindow>(d, w, cameras, width, height);
  window->SetTitle(title);
  XMapWindow(d, w);
  // Wait until the window is on screen so the first picture is not lost.
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify && e.xmap.window == w) break;
  }
  return window;
}

}  // namespace kzplay
