// Ports over the stand-in source, callbacks that record what they saw.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_source.h"
#include "player/player_port.h"

namespace fake {

double NowMs();
bool WaitFor(const std::function<bool()>& done, int timeoutMs);
std::string TempPath(const std::string& name);
// FakeSource objects alive (each session owns one).
int LiveSources();

struct Shown {
  double wallMs;
  uint32_t playTimeMs;
  uint8_t value;  // the picture's first byte
  uint32_t width, height;
  int32_t bytes;
};

// What the callbacks of port numbers 0..199 recorded.
struct Recorder {
  std::mutex mutex;
  std::vector<Shown> shown;          // display callback
  std::vector<char> order;           // 'F', 'D', 'C' per callback
  std::vector<FrameInfo> decInfo;
  std::vector<int32_t> decBytes;
  std::vector<int32_t> decUser;
  std::vector<uint8_t> planarFirst;  // first luma and first Cb byte
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return shown.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    shown.clear();
    order.clear();
    decInfo.clear();
    decBytes.clear();
    decUser.clear();
    planarFirst.clear();
  }
};
Recorder& RecorderOf(int32_t port);

void KZ_CALLBACK OnFrame(int32_t port, int32_t bytes, uint8_t* picture, int32_t width, int32_t height, int32_t type);
void KZ_CALLBACK OnDisplay(int32_t port, uint8_t* picture, int32_t bytes, int32_t width, int32_t height,
                           int32_t playTime, int32_t type, int32_t reserved);
void KZ_CALLBACK OnDecode(int32_t port, uint8_t* data, int32_t bytes, FrameInfo* info, KZ_USER u1, KZ_USER u2);

class EngineTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // A port numbered n over the stand-in source.
  kz::PlayerPort& Port(int32_t number = 0);
  std::string File(const std::string& name, const std::vector<Frame>& frames);
  uint8_t ShownValue(kz::PlayerPort& port);

  Options options_;
  std::vector<std::unique_ptr<kz::PlayerPort>> ports_;
};

}  // namespace fake
