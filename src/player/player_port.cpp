#include "player/player_port.h"

namespace kz {

PlayerPort::PlayerPort() = default;

PlayerPort::~PlayerPort() {
  CloseFile();
  CloseStream();
}

int32_t PlayerPort::OpenFile(const char* fileName) {
  if (!openLock_.TryEnter()) return 0;
  lastError.store(0);
  if (!fileName || !*fileName) {
    lastError.store(101);
    openLock_.Leave();
    return 0;
  }
  // No reader recognises the file yet: the open fails with lastError 0.
  openLock_.Leave();
  return 0;
}

int32_t PlayerPort::CloseFile() {
  if (!openLock_.TryEnter()) return 0;
  openLock_.Leave();
  return 1;
}

int32_t PlayerPort::OpenStream(const uint8_t*, uint32_t, uint32_t) {
  if (!openLock_.TryEnter()) return 0;
  openLock_.Leave();
  return 0;
}

int32_t PlayerPort::CloseStream() {
  if (!openLock_.TryEnter()) return 0;
  openLock_.Leave();
  return 1;
}

}  // namespace kz
