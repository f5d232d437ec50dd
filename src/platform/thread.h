// Threads of the player, readers and audio: started here, stopped cooperatively.
// A thread is never killed: StopWithin waits a bounded time and, when the
// thread has not ended, detaches it so it finishes on its own. Whatever such
// a thread still touches must be kept alive by its owner (shared ownership).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace kz::platform {

enum class ThreadPriority { Normal, AboveNormal, Highest, TimeCritical };

class Thread {
public:
  Thread();
  ~Thread();  // detaches a thread still running; never waits, never kills
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts body on a new thread. False when a thread is already held or the
  // system refused; the object is then unchanged.
  bool Start(std::function<void()> body, ThreadPriority priority = ThreadPriority::Normal);

  // Waits at most waitMs for the thread to end. True when it ended (it is
  // joined); false when it is still running (it is detached and forgotten).
  // Either way the object no longer holds a thread. True when none was held.
  bool StopWithin(uint32_t waitMs);

  bool Held() const;         // a thread was started and not yet stopped
  bool Finished() const;     // the held thread's body has returned
  bool IsCurrent() const;    // called from the held thread itself

  struct Control;
private:
  std::shared_ptr<Control> control_;
};

void SleepMs(uint32_t ms);
void YieldThread();

}  // namespace kz::platform
