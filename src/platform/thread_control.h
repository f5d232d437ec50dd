// Shared between a Thread object and the thread it started, so that a
// detached thread may still report its end after its owner is gone.
#pragma once
#include <atomic>
#include <functional>
#include "platform/thread.h"

namespace kz::platform {

struct Thread::Control {
  std::function<void()> body;
  std::atomic<int32_t> finished{0};
  ThreadPriority priority = ThreadPriority::Normal;
  void* native = nullptr;  // backend's thread object
  virtual ~Control() = default;
};

}  // namespace kz::platform
