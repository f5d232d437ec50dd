// A wave-out device for tests: records what the players do with it and
// lets the test decide when queued blocks finish playing.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/wave_ring.h"
#include "platform/waveout.h"

namespace kz::test {

struct FakeWaveLog {
  // Set by the test.
  bool failOpen = false;
  int failPrepareAt = -1;      // the n-th Prepare of an open fails
  bool autoComplete = false;   // blocks are done again as soon as written

  // Recorded; read through the accessors below while threads may run.
  int opens = 0;
  int closes = 0;
  int resets = 0;
  int prepares = 0;
  int unprepares = 0;
  platform::WaveFormat format = platform::WaveFormat::ALaw8;
  uint32_t volume = 0xFFFFFFFFu;
  std::vector<uint32_t> volumeCalls;

  std::vector<int> TakeWrites();                      // block numbers written since the last call
  std::vector<std::vector<uint8_t>> TakeWrittenData();  // their bytes at write time
  std::vector<std::vector<uint8_t>> PlayingBytes();  // what each queued block holds now, oldest first
  void Finish(size_t count);                          // the oldest queued blocks finish
  void FinishAll() { Finish(SIZE_MAX); }
  size_t Queued();
  int Resets();
  int WriteCount();

  std::mutex m;
  std::vector<const platform::WaveBlock*> preparedOrder;  // block number = index here
  std::deque<platform::WaveBlock*> queue;
  std::vector<int> writes;
  std::vector<std::vector<uint8_t>> writtenData;
  int totalWrites = 0;
};

WaveOutFactory FakeWaveOutFactory(std::shared_ptr<FakeWaveLog> log);

}  // namespace kz::test
