#include "play_window.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace kzplay {
namespace {

constexpr UINT kEndOfFileMessage = WM_APP + 1;
constexpr UINT kDestroyMessage = WM_APP + 2;
constexpr UINT kClosedMessage = WM_APP + 3;

void RegisterClasses(HINSTANCE instance);

Key KeyOf(WPARAM vk, int* camera) {
  switch (vk) {
    case VK_SPACE: case 'P': return Key::Pause;
    case VK_OEM_PERIOD: return Key::StepForward;
    case VK_OEM_COMMA: return Key::StepBack;
    case VK_LEFT: return Key::Back5s;
    case VK_RIGHT: return Key::Forward5s;
    case VK_DOWN: return Key::Back1m;
    case VK_UP: return Key::Forward1m;
    case VK_NEXT: return Key::Back10m;
    case VK_PRIOR: return Key::Forward10m;
    case VK_HOME: return Key::Home;
    case VK_END: return Key::End;
    case VK_OEM_4: return Key::Slower;   // [
    case VK_OEM_6: return Key::Faster;   // ]
    case VK_BACK: return Key::NormalSpeed;
    case 'F': return Key::Fullscreen;
    case 'M': return Key::Mute;
    case '9': case VK_DIVIDE: return Key::VolumeDown;
    case '0': case VK_MULTIPLY: return Key::VolumeUp;
    case 'S': return Key::Snapshot;
    case 'O': return Key::CycleOsd;
    case 'I': return Key::PrintStatus;
    case 'Q': case VK_ESCAPE: return Key::Quit;
    case 'Z': return Key::ResetZoom;
    default: break;
  }
  if (vk >= '1' && vk <= '8') {
    *camera = static_cast<int>(vk - '1') + 1;
    return Key::Camera;
  }
  return Key::Nothing;
}

COLORREF Colour(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

void Fill(HDC dc, int x, int y, int w, int h, uint32_t rgb) {
  RECT r{x, y, x + w, y + h};
  HBRUSH b = CreateSolidBrush(Colour(rgb));
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// The close box is reported as an event (Closed); the window goes when
// kzplay lets it go.
LRESULT CALLBACK TopProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_CLOSE) {
    PostMessageA(w, kClosedMessage, 0, 0);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

// What the controller shows, shared by the thread that sets it and the
// window thread that paints it.
struct SharedView {
  std::mutex lock;
  ControllerView view;
};

// The controller paints what its window's user data points at.
LRESULT CALLBACK ControllerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m != WM_PAINT) return DefWindowProcA(w, m, wp, lp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT client;
  GetClientRect(w, &client);
  const int width = client.right;
  Fill(dc, 0, 0, width, kControllerHeight, 0x202020);
  if (auto* shared = reinterpret_cast<SharedView*>(GetWindowLongPtrA(w, GWLP_USERDATA))) {
    std::lock_guard<std::mutex> guard(shared->lock);
    const ControllerView* v = &shared->view;
    HGDIOBJ font = SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, Colour(0xFFFFFF));
    TextOutA(dc, 8, 3, v->line.c_str(), static_cast<int>(v->line.size()));
    SelectObject(dc, font);
    Rect bar = SeekBar(width);
    Fill(dc, bar.x, bar.y, bar.w, bar.h, 0x505050);
    int filled = static_cast<int>(v->position * (bar.w - 1) + 0.5);
    Fill(dc, bar.x, bar.y, filled + 1, bar.h, 0x3070D0);
    for (double k : v->keys) Fill(dc, bar.x + static_cast<int>(k * (bar.w - 1) + 0.5), bar.y + bar.h - 4, 1, 4, 0xFFD000);
    Fill(dc, bar.x + filled - 1, bar.y - 2, 3, bar.h + 4, 0xFFFFFF);
  }
  EndPaint(w, &ps);
  return 0;
}

// A camera's label, shared by the thread that sets it and the window
// thread that paints it.
struct SharedLabel {
  std::mutex lock;
  std::string text;
};

// The label paints the name its window's user data points at, in the
// controller's font.
LRESULT CALLBACK LabelProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m != WM_PAINT) return DefWindowProcA(w, m, wp, lp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  RECT client;
  GetClientRect(w, &client);
  Fill(dc, 0, 0, client.right, client.bottom, kLabelBackground);
  if (auto* shared = reinterpret_cast<SharedLabel*>(GetWindowLongPtrA(w, GWLP_USERDATA))) {
    HGDIOBJ font = SelectObject(dc, GetStockObject(ANSI_FIXED_FONT));
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, Colour(0xFFFFFF));
    std::lock_guard<std::mutex> guard(shared->lock);
    const std::string text = FitText(shared->text, client.right - 8, std::max<int>(1, metrics.tmAveCharWidth));
    TextOutA(dc, 4, std::max<int>(0, (client.bottom - metrics.tmHeight) / 2), text.c_str(), static_cast<int>(text.size()));
    SelectObject(dc, font);
  }
  EndPaint(w, &ps);
  return 0;
}

class Win32PlayWindow : public PlayWindow {
public:
  // The windows live on a thread of their own that does nothing but
  // handle their messages: the ports' play threads wait on it (DirectDraw
  // hooks the window they present into) while kzplay's thread waits on the
  // ports in seeks, and one thread doing both could wait on itself.
  bool Start(int cameras, int width, int height, const std::string& title) {
    std::promise<bool> made;
    std::future<bool> ready = made.get_future();
    thread_ = std::thread([&, cameras, width, height, title] {
      made.set_value(Make(cameras, width, height, title));
      MSG msg;
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == kDestroyMessage) {
          DestroyWindow(window_);
          PostQuitMessage(0);
        }
        WindowEvent e = Translate(msg);
        if (e.type != WindowEvent::NoEvent) Push(e);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
    });
    if (ready.get()) return true;
    thread_.join();
    return false;
  }
  ~Win32PlayWindow() override {
    if (!thread_.joinable()) return;
    PostMessageA(window_, kDestroyMessage, 0, 0);
    thread_.join();
  }
  KZ_HWND Cell(int i) const override { return cells_[static_cast<size_t>(i)]; }
  KZ_HWND Handle() const override { return window_; }
  uint32_t EndMessage() const override { return kEndOfFileMessage; }
  void SetTitle(const std::string& title) override {
    if (title == title_) return;
    title_ = title;
    SetWindowTextA(window_, title.c_str());
  }
  void Size(int* width, int* height) override {
    RECT r{};
    GetClientRect(window_, &r);
    *width = r.right, *height = r.bottom;
  }
  void Layout(const std::vector<Rect>& cells, const std::vector<bool>& shown) override {
    for (size_t i = 0; i < cells_.size() && i < cells.size(); ++i) {
      const Rect& r = cells[i];
      SetWindowPos(cells_[i], HWND_BOTTOM, r.x, r.y, std::max(1, r.w), std::max(1, r.h),
                   SWP_NOACTIVATE | (shown[i] ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }
    int w, h;
    Size(&w, &h);
    Rect strip = ControllerStrip(w, h);
    SetWindowPos(controller_, HWND_TOP, strip.x, strip.y, strip.w, strip.h, SWP_NOACTIVATE);
  }
  void Label(const std::vector<Rect>& rows, const std::vector<std::string>& names) override {
    for (size_t i = 0; i < labels_.size() && i < rows.size(); ++i) {
      {
        std::lock_guard<std::mutex> guard(labelText_[i]->lock);
        labelText_[i]->text = i < names.size() ? names[i] : std::string();
      }
      const Rect& r = rows[i];
      if (r.w <= 0 || r.h <= 0) {
        ShowWindow(labels_[i], SW_HIDE);
        continue;
      }
      SetWindowPos(labels_[i], HWND_TOP, r.x, r.y, r.w, r.h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
      InvalidateRect(labels_[i], nullptr, FALSE);
    }
  }
  void ShowController(bool visible, const ControllerView& view) override {
    if (!visible) {
      if (shown_) ShowWindow(controller_, SW_HIDE);
      shown_ = false;
      return;
    }
    {
      std::lock_guard<std::mutex> guard(view_.lock);
      view_.view = view;
    }
    if (!shown_) {
      SetWindowPos(controller_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
      shown_ = true;
    }
    InvalidateRect(controller_, nullptr, FALSE);
  }
  void ToggleFullscreen() override {
    if (!fullscreen_) {
      GetWindowRect(window_, &saved_);
      style_ = GetWindowLongA(window_, GWL_STYLE);
      SetWindowLongA(window_, GWL_STYLE, static_cast<LONG>((style_ & ~WS_OVERLAPPEDWINDOW) | WS_POPUP));
      SetWindowPos(window_, HWND_TOP, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                   SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    } else {
      SetWindowLongA(window_, GWL_STYLE, style_);
      SetWindowPos(window_, nullptr, saved_.left, saved_.top, saved_.right - saved_.left, saved_.bottom - saved_.top,
                   SWP_FRAMECHANGED | SWP_NOZORDER | SWP_SHOWWINDOW);
    }
    fullscreen_ = !fullscreen_;
  }
  WindowEvent Next(int timeoutMs) override {
    std::unique_lock<std::mutex> guard(eventsLock_);
    if (!eventsReady_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !events_.empty(); })) return {};
    WindowEvent e = events_.front();
    events_.pop_front();
    return e;
  }

private:
  bool Make(int cameras, int width, int height, const std::string& title) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    RegisterClasses(instance);
    RECT r{0, 0, width, height};
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    window_ = CreateWindowA("kzplay", title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                            CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                            instance, nullptr);
    if (!window_) return false;
    for (int i = 0; i < cameras; ++i) {
      cells_.push_back(CreateWindowA("kzplaycell", "", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, width, height, window_,
                                     nullptr, instance, nullptr));
      labelText_.push_back(std::make_unique<SharedLabel>());
      labels_.push_back(CreateWindowA("kzplaylabel", "", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, 1, 1, window_, nullptr,
                                      instance, nullptr));
      SetWindowLongPtrA(labels_.back(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(labelText_.back().get()));
    }
    Rect strip = ControllerStrip(width, height);
    controller_ = CreateWindowA("kzplayosd", "", WS_CHILD | WS_CLIPSIBLINGS, strip.x, strip.y, strip.w, strip.h,
                                window_, nullptr, instance, nullptr);
    SetWindowLongPtrA(controller_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&view_));
    return true;
  }
  WindowEvent Translate(const MSG& msg) {
    WindowEvent out;
    if (msg.message == kEndOfFileMessage) {
      out.type = WindowEvent::EndOfFile;
    } else if (msg.message == kClosedMessage) {
      out.type = WindowEvent::Closed;
    } else if (msg.message == WM_KEYDOWN) {
      out.key = KeyOf(msg.wParam, &out.camera);
      if (out.key != Key::Nothing) out.type = WindowEvent::KeyPressed;
    } else if (msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONUP || msg.message == WM_MOUSEMOVE ||
               msg.message == WM_MOUSEWHEEL) {
      // Any of the child windows: in the top window's coordinates.
      POINT p = msg.pt;
      ScreenToClient(window_, &p);
      out.x = p.x, out.y = p.y;
      if (msg.message == WM_LBUTTONDOWN) {
        // A drag goes on outside the window until the button is let go.
        SetCapture(window_);
        out.type = WindowEvent::Press;
      } else if (msg.message == WM_LBUTTONUP) {
        ReleaseCapture();
        out.type = WindowEvent::Release;
      } else if (msg.message == WM_MOUSEWHEEL) {
        out.type = WindowEvent::Wheel;
        out.notches = GET_WHEEL_DELTA_WPARAM(msg.wParam) / WHEEL_DELTA;
        if (out.notches == 0) out.type = WindowEvent::NoEvent;
      } else {
        out.type = WindowEvent::MouseMoved;
      }
    }
    return out;
  }
  void Push(const WindowEvent& e) {
    {
      std::lock_guard<std::mutex> guard(eventsLock_);
      events_.push_back(e);
    }
    eventsReady_.notify_one();
  }

  HWND window_ = nullptr, controller_ = nullptr;
  std::vector<HWND> cells_, labels_;
  std::vector<std::unique_ptr<SharedLabel>> labelText_;
  SharedView view_;
  std::thread thread_;
  std::mutex eventsLock_;
  std::condition_variable eventsReady_;
  std::deque<WindowEvent> events_;
  bool shown_ = false, fullscreen_ = false;
  RECT saved_{};
  LONG style_ = 0;
  std::string title_;
};

void RegisterClasses(HINSTANCE instance) {
  WNDCLASSA wc{};
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpfnWndProc = TopProc;
  wc.lpszClassName = "kzplay";
  RegisterClassA(&wc);
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "kzplaycell";
  RegisterClassA(&wc);
  wc.lpfnWndProc = ControllerProc;
  wc.lpszClassName = "kzplayosd";
  wc.hbrBackground = nullptr;
  RegisterClassA(&wc);
  wc.lpfnWndProc = LabelProc;
  wc.lpszClassName = "kzplaylabel";
  RegisterClassA(&wc);
}

}  // namespace

std::unique_ptr<PlayWindow> CreatePlayWindow(int width, int height, int cameras, const std::string& title) {
  auto window = std::make_unique<Win32PlayWindow>();
  if (!window->Start(cameras, width, height, title)) return nullptr;
  return window;
}

}  // namespace kzplay
