// Colour settings and BMP snapshots of a port.
#include "api/export_frame.h"

using namespace kz;
using namespace kz::api;

extern "C" {

KZ_API KZ_BOOL KZ_PLAY_SetVideoColor(KZ_PORT port, int32_t, int32_t, int32_t, int32_t, int32_t) {
  return WithPort(port, 0, [](PlayerPort&) { return 0; });
}
KZ_API KZ_BOOL KZ_PLAY_GetVideoColor(KZ_PORT port, int32_t*, int32_t*, int32_t*, int32_t*, int32_t) {
  return WithPort(port, 0, [](PlayerPort&) { return 0; });
}
KZ_API KZ_BOOL KZ_PLAY_SnapShot(KZ_PORT port, const char*) {
  return WithPort(port, 0, [](PlayerPort&) { return 0; });
}
KZ_API KZ_BOOL KZ_PLAY_ConvertToBMPFile(KZ_PORT port, const uint8_t*, int32_t, int32_t, int32_t, int32_t, const char*) {
  return WithPort(port, 0, [](PlayerPort&) { return 0; });
}

}  // extern "C"
