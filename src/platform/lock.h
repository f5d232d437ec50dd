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

}  // namespace kz::platform
