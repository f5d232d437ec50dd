// The standalone decoder exports; no port is involved.
#include "api/export_frame.h"

extern "C" {

KZ_API KZ_DECODER KZ_PLAY_DecInit(int32_t, int32_t) { return nullptr; }
KZ_API KZ_DECODER KZ_PLAY_DecInitEx(int32_t, int32_t, int32_t) { return nullptr; }
KZ_API int32_t KZ_PLAY_DecFrame(KZ_DECODER, const uint8_t*, uint8_t*) { return 0; }
KZ_API int32_t KZ_PLAY_DecFrameEx(KZ_DECODER, const uint8_t*, uint8_t*, int32_t) { return 0; }
KZ_API void KZ_PLAY_DecFree(KZ_DECODER) {}

}  // extern "C"
