// The port-independent A-law player behind the KZ_PLAY_Wave exports: one
// device and one 1,024-byte block. A write that finds the block still
// playing is dropped, so the caller paces itself.
#pragma once
#include <cstdint>
#include <memory>

#include "audio/wave_ring.h"
#include "platform/waveout.h"

namespace kz {

constexpr uint32_t kWaveBlockBytes = 1024;

struct WaveHandle {
  std::unique_ptr<platform::WaveOut> device;
  platform::WaveBlock block;
  uint8_t buffer[kWaveBlockBytes] = {};
};

// A handle with its device open and its block prepared, or null.
WaveHandle* WaveOpen(const WaveOutFactory& factory = {});
// Plays data in chunks of at most 1,024 bytes; 1 (0 for a null handle).
int32_t WaveWrite(WaveHandle* handle, const uint8_t* data, int32_t length);
int32_t WaveReset(WaveHandle* handle);
// Resets, unprepares, closes and frees the handle; 1 (0 for a null handle).
int32_t WaveClose(WaveHandle* handle);
// The low 16 bits of volume to both channels; the device's result code.
int32_t WaveSetVolume(WaveHandle* handle, uint32_t volume);
// The device's left-channel volume, also stored in *volume when given.
uint32_t WaveGetVolume(WaveHandle* handle, uint32_t* volume);

}  // namespace kz
