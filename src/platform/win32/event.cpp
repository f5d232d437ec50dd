#include <windows.h>

#include <new>

#include "platform/event.h"

namespace kz::platform {
namespace {
HANDLE& H(unsigned char* s) { return *std::launder(reinterpret_cast<HANDLE*>(s)); }
}  // namespace

Event::Event() { new (storage_) HANDLE(CreateEventA(nullptr, FALSE, FALSE, nullptr)); }
Event::~Event() {
  if (H(storage_)) CloseHandle(H(storage_));
}

void Event::Signal() {
  if (H(storage_)) SetEvent(H(storage_));
}

bool Event::WaitMs(uint32_t waitMs) {
  if (!H(storage_)) {
    Sleep(waitMs);
    return false;
  }
  return WaitForSingleObject(H(storage_), waitMs) == WAIT_OBJECT_0;
}

}  // namespace kz::platform
