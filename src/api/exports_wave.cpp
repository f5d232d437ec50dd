// The port-independent A-law wave player.
#include "api/export_frame.h"

extern "C" {

KZ_API KZ_WAVE KZ_PLAY_WaveOpen(void) { return nullptr; }
KZ_API KZ_BOOL KZ_PLAY_WaveWrite(KZ_WAVE, const uint8_t*, int32_t) { return 0; }
KZ_API KZ_BOOL KZ_PLAY_WaveReset(KZ_WAVE) { return 0; }
KZ_API KZ_BOOL KZ_PLAY_WaveClose(KZ_WAVE) { return 0; }
KZ_API int32_t KZ_PLAY_WaveSetVolume(KZ_WAVE, uint32_t) { return 0; }
KZ_API uint32_t KZ_PLAY_WaveGetVolume(KZ_WAVE, uint32_t*) { return 0; }

}  // extern "C"
