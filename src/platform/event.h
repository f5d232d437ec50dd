// A wake-up signal for threads that would otherwise poll: a thread waits a
// bounded time or until another thread signals. Auto-reset: one wait
// consumes a signal; a signal given while nobody waits is kept for the next.
#pragma once
#include <cstdint>

namespace kz::platform {

class Event {
public:
  Event();
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Signal();
  // True when signalled, false when waitMs passed first.
  bool WaitMs(uint32_t waitMs);

private:
  alignas(16) unsigned char storage_[128];
};

}  // namespace kz::platform
