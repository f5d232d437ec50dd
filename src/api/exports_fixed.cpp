// Exports kept for compatibility that do no work of their own, and the
// version and error queries.
#include "api/export_frame.h"

using namespace kz;
using namespace kz::api;

extern "C" {

KZ_API int32_t KZ_PLAY_GetSdkVersion(KZ_PORT port) { return Valid(port) ? 85262624 : 0; }

KZ_API int32_t KZ_PLAY_GetLastError(KZ_PORT port) {
  return WithPort(port, 0, [](PlayerPort& p) { return p.LastError(); });
}

KZ_API KZ_BOOL KZ_PLAY_SetFilePos(KZ_PORT port, int32_t) { return Valid(port); }
KZ_API int32_t KZ_PLAY_GetDisplayBuf(int32_t) { return 20; }
KZ_API int32_t KZ_PLAY_SetDisplayRate(KZ_PORT port, int32_t) { return Valid(port) ? 25 : 0; }
KZ_API int32_t KZ_PLAY_GetFileHeadLength(KZ_PORT port) { return Valid(port) ? 64 : 0; }
KZ_API KZ_BOOL KZ_PLAY_RigisterDrawFun(KZ_PORT port, KZ_DrawCallback, int32_t) { return Valid(port); }
KZ_API int32_t KZ_PLAY_GetPicQuality(KZ_PORT, int32_t) { return 0; }
KZ_EXPORT_ALIAS(KZ_PLAY_SetPicQuality, KZ_PLAY_GetPicQuality)
KZ_API int32_t KZ_PLAY_GetBufferValue(int32_t, int32_t) { return 1; }
KZ_EXPORT_ALIAS(KZ_PLAY_SetDisplayBuf, KZ_PLAY_GetBufferValue)
KZ_API void KZ_PLAY_SetSDKThreadPriority(int32_t, int32_t) {}
KZ_API int32_t KZ_PLAY_ShowKeyFrame(int32_t, int32_t, int32_t, int32_t) { return 1; }
KZ_API int32_t KZ_PLAY_ShowKeyFrameEx(int32_t, int32_t, int32_t) { return 1; }

// Display settings without effect: presentation always goes through an
// off-screen surface, so there is no overlay and no colour key.
KZ_API KZ_BOOL KZ_PLAY_SetOverlayMode(KZ_PORT port, int32_t, uint32_t) { return Valid(port); }
KZ_API int32_t KZ_PLAY_GetOverlayMode(KZ_PORT) { return 0; }
KZ_API uint32_t KZ_PLAY_GetColorKey(KZ_PORT) { return 0; }
KZ_API KZ_BOOL KZ_PLAY_SetWindowEdge(int32_t, int32_t, int32_t, int32_t, int32_t) { return 1; }
KZ_API KZ_BOOL KZ_PLAY_UpdateDisplay(KZ_PORT port, int32_t, int32_t, int32_t, int32_t) { return Valid(port); }
KZ_API KZ_BOOL KZ_PLAY_GetAudioType(KZ_PORT port) { return Valid(port); }
KZ_EXPORT_ALIAS(KZ_PLAY_RefreshPlay, KZ_PLAY_GetAudioType)
KZ_API KZ_BOOL KZ_PLAY_RealtimeRefreshPlay(KZ_PORT) { return 0; }
KZ_API KZ_BOOL KZ_PLAY_InitDDraw(int32_t) { return 1; }
KZ_API KZ_BOOL KZ_PLAY_GetCaps(void) { return 1; }
KZ_EXPORT_ALIAS(KZ_PLAY_RealeseDDraw, KZ_PLAY_GetCaps)

}  // extern "C"
