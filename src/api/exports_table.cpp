// Open and close exports: the only ones that update the port table.
#include "api/export_frame.h"
#include "api/port_open.h"

using namespace kz;
using namespace kz::api;

extern "C" {

KZ_API KZ_BOOL KZ_PLAY_OpenFile(int32_t port, const char* fileName) {
  if (port < 0 || port >= kPortCount) return 0;
  return Guarded(0, [&] { return TakeByNumber(port, [&](PlayerPort& p) { return p.OpenFile(fileName) != 0; }); });
}

KZ_API int32_t KZ_PLAY_OpenFileEx(const char* fileName) {
  return Guarded(0, [&] { return OpenOnFreePort([&](PlayerPort& p) { return p.OpenFile(fileName) != 0; }, 0); });
}

KZ_API KZ_BOOL KZ_PLAY_CloseFile(KZ_PORT port) {
  return Guarded(0, [&] { return CloseAndFree(port, [](PlayerPort& p) { p.CloseFile(); }); });
}

KZ_API KZ_BOOL KZ_PLAY_OpenStream(KZ_PORT port, const uint8_t* header, uint32_t headerLength, uint32_t bufferSize) {
  return Guarded(0, [&] {
    const int index = ResolvePort(port);
    if (index < 0) return 0;
    return TakeByNumber(index, [&](PlayerPort& p) { return p.OpenStream(header, headerLength, bufferSize) != 0; });
  });
}

KZ_API int32_t KZ_PLAY_OpenStreamEx(const uint8_t* header, uint32_t headerLength, uint32_t bufferSize) {
  // Without a header nothing is opened, so no port is claimed for it.
  if (!header) return -1;
  return Guarded(-1, [&] {
    return OpenOnFreePort([&](PlayerPort& p) { return p.OpenStream(header, headerLength, bufferSize) != 0; }, -1);
  });
}

KZ_API KZ_BOOL KZ_PLAY_CloseStream(KZ_PORT port) {
  return Guarded(0, [&] { return CloseAndFree(port, [](PlayerPort& p) { p.CloseStream(); }); });
}

KZ_API int32_t KZ_PLAY_SearchPicture(const char* fileName, int32_t arg2, int32_t, int32_t) {
  return Guarded(0, [&] {
    // The spare is shared by every caller of this export: one at a time.
    PlayerPort& spare = Players()[kSpareIndex];
    platform::LockGuard guard(SpareLock());
    spare.OpenFile(fileName);
    spare.CloseFile();
    return arg2 != 0 ? 1 : 0;
  });
}

}  // extern "C"
