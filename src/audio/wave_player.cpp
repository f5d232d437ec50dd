#include "audio/wave_player.h"

#include <algorithm>
#include <cstring>

namespace kz {

WaveHandle* WaveOpen(const WaveOutFactory& factory) {
  auto handle = std::make_unique<WaveHandle>();
  handle->device = factory ? factory() : platform::CreateWaveOut();
  if (!handle->device || !handle->device->Open(platform::WaveFormat::ALaw8)) return nullptr;
  handle->block.data = handle->buffer;
  handle->block.length = kWaveBlockBytes;
  if (!handle->device->Prepare(handle->block)) {
    handle->device->Close();
    return nullptr;
  }
  return handle.release();
}

int32_t WaveWrite(WaveHandle* handle, const uint8_t* data, int32_t length) {
  if (!handle) return 0;
  if (length < 1 || !data) return 1;
  for (uint32_t pos = 0; pos < static_cast<uint32_t>(length); pos += kWaveBlockBytes) {
    uint32_t n = std::min(kWaveBlockBytes, static_cast<uint32_t>(length) - pos);
    if (!handle->device->Done(handle->block)) continue;  // still playing: dropped
    std::memcpy(handle->buffer, data + pos, n);
    // Only the new bytes play; a short chunk does not repeat stale ones.
    handle->block.length = n;
    handle->device->Write(handle->block);
  }
  return 1;
}

int32_t WaveReset(WaveHandle* handle) {
  if (!handle) return 0;
  handle->device->Reset();
  return 1;
}

int32_t WaveClose(WaveHandle* handle) {
  if (!handle) return 0;
  handle->device->Reset();
  handle->device->Unprepare(handle->block);
  handle->device->Close();
  delete handle;
  return 1;
}

int32_t WaveSetVolume(WaveHandle* handle, uint32_t volume) {
  if (!handle) return static_cast<int32_t>(platform::kWaveInvalidHandle);
  uint32_t v = volume & 0xFFFF;
  return static_cast<int32_t>(handle->device->SetVolume(v << 16 | v));
}

uint32_t WaveGetVolume(WaveHandle* handle, uint32_t* volume) {
  uint32_t v = 0;
  if (handle) handle->device->GetVolume(&v);
  v &= 0xFFFF;
  if (volume) *volume = v;
  return v;
}

}  // namespace kz
