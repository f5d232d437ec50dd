// Display regions of a port and the port-independent window display.
#include "api/export_frame.h"

using namespace kz;
using namespace kz::api;

extern "C" {

KZ_API KZ_BOOL KZ_PLAY_SetDisplayRegion(KZ_PORT port, int32_t, const KZ_RECT*, KZ_HWND, int32_t) {
  return WithPort(port, 0, [](PlayerPort&) { return 0; });
}
KZ_API KZ_DISPLAY KZ_PLAY_InitDirectDraw(int32_t, int32_t) { return nullptr; }
KZ_API KZ_BOOL KZ_PLAY_AddWindow(KZ_DISPLAY, KZ_HWND, int32_t, int32_t, int32_t, int32_t) { return 0; }
KZ_API KZ_BOOL KZ_PLAY_DelWindow(KZ_DISPLAY, KZ_HWND) { return 0; }
KZ_API KZ_BOOL KZ_PLAY_ShowPicture(KZ_DISPLAY, KZ_HWND, const uint8_t*, int32_t, int32_t) { return 0; }
KZ_API KZ_BOOL KZ_PLAY_ShowPictureEx(KZ_DISPLAY, const uint8_t*, int32_t, int32_t) { return 0; }
KZ_API int32_t KZ_PLAY_RestoreSurface(KZ_DISPLAY) { return 0; }
KZ_API void KZ_PLAY_ReleaseDDraw(KZ_DISPLAY) {}

}  // extern "C"
