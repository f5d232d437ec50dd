#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <condition_variable>
#include <mutex>

#include "platform/thread.h"
#include "platform/thread_control.h"

namespace kz::platform {
namespace {

struct PosixControl : Thread::Control {
  pthread_t id{};
  std::mutex m;
  std::condition_variable ended;
};

void* Entry(void* arg) {
  // The thread keeps its own reference to the control block.
  auto* holder = static_cast<std::shared_ptr<Thread::Control>*>(arg);
  std::shared_ptr<Thread::Control> control = std::move(*holder);
  delete holder;
  control->body();
  auto* posix = static_cast<PosixControl*>(control.get());
  {
    std::lock_guard<std::mutex> lock(posix->m);
    control->finished.store(1);
  }
  posix->ended.notify_all();
  return nullptr;
}

}  // namespace

Thread::Thread() = default;

Thread::~Thread() {
  if (control_) {
    auto* posix = static_cast<PosixControl*>(control_.get());
    if (!pthread_equal(posix->id, pthread_self())) StopWithin(0);
    else pthread_detach(posix->id);
  }
}

bool Thread::Start(std::function<void()> body, ThreadPriority priority) {
  if (control_) return false;
  auto control = std::make_shared<PosixControl>();
  control->body = std::move(body);
  control->priority = priority;
  auto* holder = new std::shared_ptr<Thread::Control>(control);
  // Priorities need privileges on Linux; the normal policy is kept.
  if (pthread_create(&control->id, nullptr, Entry, holder) != 0) {
    delete holder;
    return false;
  }
  control_ = control;
  return true;
}

bool Thread::StopWithin(uint32_t waitMs) {
  if (!control_) return true;
  auto* posix = static_cast<PosixControl*>(control_.get());
  bool done;
  {
    std::unique_lock<std::mutex> lock(posix->m);
    done = posix->ended.wait_for(lock, std::chrono::milliseconds(waitMs),
                                 [&] { return posix->finished.load() != 0; });
  }
  if (done) pthread_join(posix->id, nullptr);
  else pthread_detach(posix->id);
  control_.reset();
  return done;
}

bool Thread::Held() const { return control_ != nullptr; }

bool Thread::Finished() const { return control_ && control_->finished.load() != 0; }

bool Thread::IsCurrent() const {
  return control_ && pthread_equal(static_cast<PosixControl*>(control_.get())->id, pthread_self());
}

void SleepMs(uint32_t ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void YieldThread() { sched_yield(); }

}  // namespace kz::platform
