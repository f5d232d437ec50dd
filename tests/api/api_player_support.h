// What the player's API tests need of the system, on both platforms: sleep,
// a millisecond clock, threads, a lock, a temporary directory and a window
// that counts the end-of-file messages it receives.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "KZPlaySDK.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#if __has_include(<X11/Xlib.h>) && __has_include(<dlfcn.h>)
#include <X11/Xlib.h>
#include <dlfcn.h>
// Set only where both headers are found; elsewhere MessageWindow gets empty bodies and Valid()
// stays false.
#define KZ_API_TEST_X11 1
#endif
#endif

namespace apiplay {

// Steady clock: a change of the system time cannot stretch or cut a wait. Only differences between
// two readings mean anything.
inline double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

inline void SleepMs(uint32_t ms) {
#ifdef _WIN32
  Sleep(ms);
#else
  // The nanosecond part has to stay below one second, so 1500 ms becomes 1 s and 500000000 ns.
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
#endif
}

// Polls done() on the calling thread, about once a millisecond, so the condition must be cheap and
// must not block.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const double end = NowMs() + timeoutMs;
  while (NowMs() < end) {
    if (done()) return true;
    SleepMs(1);
  }
  // One last look after the deadline: a condition met during the final sleep still counts, and a
  // timeout of 0 checks once.
  return done();
}

// The whole of a file; empty when it cannot be read.
inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
  }
  return bytes;
}

// The process id keeps suites running in parallel apart; within one process the same name gives
// the same path again. With TMPDIR=/tmp and process 42, "a.kz" becomes "/tmp/kzapi_42_a.kz". An
// unset or empty directory falls back to the current one.
inline std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
#ifdef _WIN32
  if (!dir || !*dir) dir = std::getenv("TEMP");
  const unsigned long id = GetCurrentProcessId();
#else
  const unsigned long id = static_cast<unsigned long>(getpid());
#endif
  return std::string(dir && *dir ? dir : ".") + "/kzapi_" + std::to_string(id) + "_" + name;
}

// A lock for callback records (std::mutex is not there in every toolchain).
class Lock {
public:
  // Whoever swaps out a 0 owns the lock; the others yield and try again. It is not recursive: a
  // second Enter() on the owning thread would spin forever.
  void Enter() {
    while (flag_.exchange(1, std::memory_order_acquire)) SleepMs(0);
  }
  // Release pairs with the acquire in Enter(), so the next owner sees everything written under the
  // lock.
  void Leave() { flag_.store(0, std::memory_order_release); }

private:
  std::atomic<int> flag_{0};
};
class Guard {
public:
  explicit Guard(Lock& l) : l_(l) { l_.Enter(); }
  ~Guard() { l_.Leave(); }

private:
  Lock& l_;
};

#ifdef _WIN32
inline DWORD WINAPI ThreadEntry(LPVOID arg) {
  auto* f = static_cast<std::function<void()>*>(arg);
  (*f)();
  delete f;
  return 0;
}
#endif

// Runs each body on its own thread and waits for all of them.
inline void RunThreads(const std::vector<std::function<void()>>& bodies) {
#ifdef _WIN32
  std::vector<HANDLE> handles;
  for (const auto& b : bodies) {
    // The thread owns this heap copy and deletes it after the call.
    auto* copy = new std::function<void()>(b);
    handles.push_back(CreateThread(nullptr, 0, ThreadEntry, copy, 0, nullptr));
  }
  // Waiting one by one, in start order, still ends only when the slowest is done, and has no limit
  // on the number of handles.
  for (HANDLE h : handles) {
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
  }
#else
  std::vector<pthread_t> threads;
  for (const auto& b : bodies) {
    auto* copy = new std::function<void()>(b);
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void* arg) -> void* {
          auto* f = static_cast<std::function<void()>*>(arg);
          (*f)();
          delete f;
          return nullptr;
        },
        copy);
    threads.push_back(t);
  }
  // Nothing returns before every join, so bodies may capture the caller's locals by reference.
  for (pthread_t t : threads) pthread_join(t, nullptr);
#endif
}

// A window that receives posted messages. Pump() handles what has arrived;
// Count() tells how many messages of the given number came, with which
// wParam and lParam the last one.
class MessageWindow {
public:
  MessageWindow();
  ~MessageWindow();
  bool Valid() const { return window_ != 0; }
  KZ_HWND Handle() const { return window_; }
  void Pump();
  int Count(uint32_t message, uint32_t* wParam, uint32_t* lParam);

private:
  KZ_HWND window_ = 0;
  struct Received {
    uint32_t message, wParam, lParam;
  };
  // Never cleared: Count() covers everything pumped since construction.
  std::vector<Received> received_;
#ifdef KZ_API_TEST_X11
  // Xlib is loaded at run time: the suite links nothing but the library.
  struct Xlib {
    void* lib = nullptr;
    Display* (*OpenDisplay)(const char*);
    Window (*RootOf)(Display*);
    Window (*CreateSimpleWindow)(Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long,
                                 unsigned long);
    Atom (*InternAtom)(Display*, const char*, Bool);
    int (*Flush)(Display*);
    int (*Pending)(Display*);
    int (*NextEvent)(Display*, XEvent*);
    int (*DestroyWindow)(Display*, Window);
    int (*CloseDisplay)(Display*);
  } x_{};
  Display* display_ = nullptr;
  Atom type_ = 0;
#endif
#ifdef _WIN32
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp);
  // The window procedure has no object of its own and records into this one, so keep only one
  // MessageWindow alive at a time.
  static MessageWindow* current_;
#endif
};

#ifdef _WIN32
inline MessageWindow* MessageWindow::current_ = nullptr;
inline LRESULT CALLBACK MessageWindow::Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // Numbers below WM_USER are the system's own messages and are not recorded.
  if (m >= WM_USER && current_)
    current_->received_.push_back(Received{m, static_cast<uint32_t>(wp), static_cast<uint32_t>(lp)});
  return DefWindowProcA(w, m, wp, lp);
}
inline MessageWindow::MessageWindow() {
  WNDCLASSA c{};
  c.lpfnWndProc = Proc;
  c.hInstance = GetModuleHandleA(nullptr);
  c.lpszClassName = "KzApiPlayerMessages";
  RegisterClassA(&c);
  current_ = this;
  // Created without WS_VISIBLE, so nothing appears on screen.
  window_ = CreateWindowA("KzApiPlayerMessages", "", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                          c.hInstance, nullptr);
}
inline MessageWindow::~MessageWindow() {
  if (window_) DestroyWindow(window_);
  current_ = nullptr;
}
inline void MessageWindow::Pump() {
  MSG m;
  // The null filter takes messages for every window of the calling thread, so Pump() must run on
  // the thread that created this one.
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}
#elif defined(KZ_API_TEST_X11)
inline MessageWindow::MessageWindow() {
  if (!std::getenv("DISPLAY")) return;
  x_.lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x_.lib) return;
  // fn deduces as a reference to a function pointer; decay_t strips the reference to give the type
  // to cast to.
  auto load = [&](auto& fn, const char* name) { fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dlsym(x_.lib, name)); };
  load(x_.OpenDisplay, "XOpenDisplay");
  load(x_.RootOf, "XDefaultRootWindow");
  load(x_.CreateSimpleWindow, "XCreateSimpleWindow");
  load(x_.InternAtom, "XInternAtom");
  load(x_.Flush, "XFlush");
  load(x_.Pending, "XPending");
  load(x_.NextEvent, "XNextEvent");
  load(x_.DestroyWindow, "XDestroyWindow");
  load(x_.CloseDisplay, "XCloseDisplay");
  if (!x_.OpenDisplay || !x_.CloseDisplay || !x_.NextEvent) return;
  // A server busy with many parallel suites may refuse a connection for a
  // moment: tried again for a few seconds before there is "no display".
  for (int attempt = 0; attempt < 50 && !display_; ++attempt) {
    display_ = x_.OpenDisplay(nullptr);
    if (!display_) SleepMs(100);
  }
  if (!display_) return;
  window_ = x_.CreateSimpleWindow(display_, x_.RootOf(display_), 0, 0, 64, 64, 0, 0, 0);
  // False creates the atom if it is missing, so it does not matter whether a sender names it
  // first.
  type_ = x_.InternAtom(display_, "KZ_PLAY_MESSAGE", False);
  x_.Flush(display_);
}
inline MessageWindow::~MessageWindow() {
  // The order matters: the window needs the connection, and both calls need the library still
  // loaded.
  if (display_) {
    x_.DestroyWindow(display_, window_);
    x_.CloseDisplay(display_);
  }
  if (x_.lib) dlclose(x_.lib);
}
inline void MessageWindow::Pump() {
  if (!display_) return;
  // XNextEvent blocks on an empty queue, so it is called only while XPending reports events.
  while (x_.Pending(display_)) {
    XEvent e;
    x_.NextEvent(display_, &e);
    // The first three longs carry message, wParam and lParam, each cut to 32 bits; other events
    // are dropped.
    if (e.type == ClientMessage && e.xclient.message_type == type_)
      received_.push_back(Received{static_cast<uint32_t>(e.xclient.data.l[0]),
                                   static_cast<uint32_t>(e.xclient.data.l[1]),
                                   static_cast<uint32_t>(e.xclient.data.l[2])});
  }
}
#else
inline MessageWindow::MessageWindow() {}
inline MessageWindow::~MessageWindow() {}
inline void MessageWindow::Pump() {}
#endif

// Looks only at what Pump() has already stored. After (5,1,2), (6,0,0), (5,3,4), asking for 5
// returns 2 with wParam 3 and lParam 4. Either pointer may be null, and with no match both targets
// keep their old values.
inline int MessageWindow::Count(uint32_t message, uint32_t* wParam, uint32_t* lParam) {
  int n = 0;
  for (const Received& r : received_)
    if (r.message == message) {
      ++n;
      if (wParam) *wParam = r.wParam;
      if (lParam) *lParam = r.lParam;
    }
  return n;
}

}  // namespace apiplay
