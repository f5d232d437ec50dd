// The stress run's shared state: the recordings it plays, the handles the Ex
// opens returned, and what each client thread is doing (for the watchdog).
#pragma once
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "KZPlaySDK.h"

namespace stress {

constexpr int kPorts = 128;
constexpr int kHandleSlots = 64;

struct Material {
  std::vector<std::string> files;          // recordings of every file family
  std::vector<std::vector<uint8_t>> streamHeaders;  // header of each stream kind
  std::vector<std::vector<uint8_t>> streamData;     // and the data to push after it
  std::vector<std::vector<KeyFrameEntry>> indexes;  // each file's key-frame index
};

// What one client thread is in: the call's name and when it started (0: none).
struct Activity {
  std::atomic<const char*> call{nullptr};
  std::atomic<int64_t> sinceMs{0};
  std::atomic<uint64_t> calls{0};
};

struct Shared {
  Material material;
  std::atomic<int32_t> handles[kHandleSlots];
  std::atomic<uint64_t> callbacks{0};
  Shared() {
    for (auto& h : handles) h.store(0);
  }
};

int64_t NowMs();

// One random call of a random kind on a random port (number or handle).
void RandomCall(Shared& shared, Activity& activity, std::mt19937& rng);

// Callbacks handed to the ports by the random calls.
void InstallCallbacks(Shared* shared);

}  // namespace stress
