// The port-independent A-law wave player.
#include "api/export_frame.h"
#include "audio/wave_player.h"

namespace {
kz::WaveHandle* H(KZ_WAVE wave) { return reinterpret_cast<kz::WaveHandle*>(wave); }
}  // namespace

extern "C" {

KZ_API KZ_WAVE KZ_PLAY_WaveOpen(void) { return reinterpret_cast<KZ_WAVE>(kz::WaveOpen()); }
KZ_API KZ_BOOL KZ_PLAY_WaveWrite(KZ_WAVE wave, const uint8_t* data, int32_t length) {
  return kz::WaveWrite(H(wave), data, length);
}
KZ_API KZ_BOOL KZ_PLAY_WaveReset(KZ_WAVE wave) { return kz::WaveReset(H(wave)); }
KZ_API KZ_BOOL KZ_PLAY_WaveClose(KZ_WAVE wave) { return kz::WaveClose(H(wave)); }
KZ_API int32_t KZ_PLAY_WaveSetVolume(KZ_WAVE wave, uint32_t volume) { return kz::WaveSetVolume(H(wave), volume); }
KZ_API uint32_t KZ_PLAY_WaveGetVolume(KZ_WAVE wave, uint32_t* volume) { return kz::WaveGetVolume(H(wave), volume); }

}  // extern "C"
