// The player behind one port: owns what a recording needs while it is open.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/lock.h"

namespace kz {

class PlayerPort {
public:
  PlayerPort();
  virtual ~PlayerPort();
  PlayerPort(const PlayerPort&) = delete;
  PlayerPort& operator=(const PlayerPort&) = delete;

  // Behind KZ_PLAY_OpenFile, KZ_PLAY_OpenFileEx and KZ_PLAY_SearchPicture.
  int32_t OpenFile(const char* fileName);
  // Behind KZ_PLAY_CloseFile: 1 unless another open or close is under way.
  int32_t CloseFile();
  // Behind KZ_PLAY_OpenStream and KZ_PLAY_OpenStreamEx.
  int32_t OpenStream(const uint8_t* header, uint32_t headerLength, uint32_t bufferSize);
  int32_t CloseStream();

  int32_t portNumber = 0;       // written at process attach
  int32_t openedByHandle = 0;   // 1 when taken by an Ex open
  uint32_t handleValue = 0;     // the handle the Ex open returned
  std::atomic<int32_t> isOpen{0};
  std::atomic<int32_t> lastError{0};

private:
  platform::CriticalSection openLock_;
};

}  // namespace kz
