#include <windows.h>

#include "platform/thread.h"
#include "platform/thread_control.h"

namespace kz::platform {
namespace {

struct Win32Control : Thread::Control {
  HANDLE handle = nullptr;
  DWORD id = 0;
};

DWORD WINAPI Entry(LPVOID arg) {
  auto* holder = static_cast<std::shared_ptr<Thread::Control>*>(arg);
  std::shared_ptr<Thread::Control> control = std::move(*holder);
  delete holder;
  control->body();
  control->finished.store(1);
  return 0;
}

int NativePriority(ThreadPriority p) {
  switch (p) {
    case ThreadPriority::AboveNormal: return THREAD_PRIORITY_ABOVE_NORMAL;
    case ThreadPriority::Highest: return THREAD_PRIORITY_HIGHEST;
    case ThreadPriority::TimeCritical: return THREAD_PRIORITY_TIME_CRITICAL;
    default: return THREAD_PRIORITY_NORMAL;
  }
}

}  // namespace

Thread::Thread() = default;

Thread::~Thread() {
  if (control_) {
    auto* w = static_cast<Win32Control*>(control_.get());
    if (w->id != GetCurrentThreadId()) StopWithin(0);
    else {
      CloseHandle(w->handle);
      control_.reset();
    }
  }
}

bool Thread::Start(std::function<void()> body, ThreadPriority priority) {
  if (control_) return false;
  auto control = std::make_shared<Win32Control>();
  control->body = std::move(body);
  control->priority = priority;
  auto* holder = new std::shared_ptr<Thread::Control>(control);
  control->handle = CreateThread(nullptr, 0, Entry, holder, CREATE_SUSPENDED, &control->id);
  if (!control->handle) {
    delete holder;
    return false;
  }
  if (priority != ThreadPriority::Normal) SetThreadPriority(control->handle, NativePriority(priority));
  control_ = control;
  ResumeThread(control->handle);
  return true;
}

bool Thread::StopWithin(uint32_t waitMs) {
  if (!control_) return true;
  auto* w = static_cast<Win32Control*>(control_.get());
  bool done = WaitForSingleObject(w->handle, waitMs) == WAIT_OBJECT_0;
  // Not ended in time: the handle is closed and the thread runs to its end.
  CloseHandle(w->handle);
  control_.reset();
  return done;
}

bool Thread::Held() const { return control_ != nullptr; }

bool Thread::Finished() const { return control_ && control_->finished.load() != 0; }

bool Thread::IsCurrent() const {
  return control_ && static_cast<Win32Control*>(control_.get())->id == GetCurrentThreadId();
}

void SleepMs(uint32_t ms) { Sleep(ms); }

void YieldThread() { Sleep(0); }

}  // namespace kz::platform
