#include <windows.h>

#include "play_window.h"

namespace kzplay {
namespace {

constexpr UINT kEndOfFileMessage = WM_APP + 1;

class Win32PlayWindow : public PlayWindow {
public:
  explicit Win32PlayWindow(HWND w) : window_(w) {}
  ~Win32PlayWindow() override { DestroyWindow(window_); }
  KZ_HWND Handle() const override { return window_; }
  uint32_t EndMessage() const override { return kEndOfFileMessage; }
  void SetTitle(const std::string& title) override { SetWindowTextA(window_, title.c_str()); }
  WindowEvent Next(int timeoutMs) override {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(timeoutMs), QS_ALLINPUT);
      if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return {};
    }
    WindowEvent out;
    if (msg.message == kEndOfFileMessage) {
      out.type = WindowEvent::EndOfFile;
    } else if (msg.message == WM_QUIT) {
      out.type = WindowEvent::Closed;
    } else if (msg.message == WM_KEYDOWN) {
      bool shift = GetKeyState(VK_SHIFT) < 0;
      out.type = WindowEvent::KeyPressed;
      switch (msg.wParam) {
        case VK_SPACE: out.key = Key::Space; break;
        case VK_LEFT: out.key = shift ? Key::SeekBack : Key::Left; break;
        case VK_RIGHT: out.key = shift ? Key::SeekForward : Key::Right; break;
        case VK_UP: out.key = Key::Up; break;
        case VK_DOWN: out.key = Key::Down; break;
        case VK_PRIOR: out.key = Key::SeekBack; break;
        case VK_NEXT: out.key = Key::SeekForward; break;
        case VK_HOME: out.key = Key::Home; break;
        case VK_END: out.key = Key::End; break;
        case 'S': out.key = Key::Snapshot; break;
        case 'Q':
        case VK_ESCAPE: out.key = Key::Quit; break;
        default: out.type = WindowEvent::NoEvent;
      }
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return out;
  }

private:
  HWND window_;
};

LRESULT CALLBACK WindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

}  // namespace

std::unique_ptr<PlayWindow> CreatePlayWindow(int width, int height, const std::string& title) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "kzplay";
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RegisterClassA(&wc);
  RECT r{0, 0, width, height};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND w = CreateWindowA("kzplay", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                         r.right - r.left, r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
  if (!w) return nullptr;
  return std::make_unique<Win32PlayWindow>(w);
}

}  // namespace kzplay
