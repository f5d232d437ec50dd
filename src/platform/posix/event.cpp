#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace kz::platform {
namespace {
struct State {
  std::mutex mutex;
  std::condition_variable cv;
  bool signalled = false;
};
static_assert(sizeof(State) <= 128, "storage too small");
State& S(unsigned char* s) { return *std::launder(reinterpret_cast<State*>(s)); }
}  // namespace

Event::Event() { new (storage_) State(); }
Event::~Event() { S(storage_).~State(); }

void Event::Signal() {
  State& s = S(storage_);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.signalled = true;
  }
  s.cv.notify_one();
}

bool Event::WaitMs(uint32_t waitMs) {
  State& s = S(storage_);
  std::unique_lock<std::mutex> lock(s.mutex);
  const bool got = s.cv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return s.signalled; });
  s.signalled = false;
  return got;
}

}  // namespace kz::platform
