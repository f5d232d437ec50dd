// Locks: a recursive critical section with try-enter (as Win32 gives it).
#pragma once
#include <cstdint>

namespace kz::platform {

class CriticalSection {
public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter();
  bool TryEnter();
  void Leave();
private:
  alignas(16) unsigned char storage_[64];
};

class LockGuard {
public:
  explicit LockGuard(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~LockGuard() { cs_.Leave(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
private:
  CriticalSection& cs_;
};

// Takes the lock only if it is free; Owns() says whether it did. Unlock and
// Relock let the owner step out for a call that takes the lock itself.
class TryLockGuard {
public:
  explicit TryLockGuard(CriticalSection& cs) : cs_(cs), owns_(cs.TryEnter()) {}
  ~TryLockGuard() {
    if (owns_) cs_.Leave();
  }
  TryLockGuard(const TryLockGuard&) = delete;
  TryLockGuard& operator=(const TryLockGuard&) = delete;
  bool Owns() const { return owns_; }
  void Unlock() {
    if (owns_) cs_.Leave();
    owns_ = false;
  }
  bool Relock() { return owns_ = cs_.TryEnter(); }

private:
  CriticalSection& cs_;
  bool owns_;
};

}  // namespace kz::platform
