// Open and close exports: the only ones that update the port table.
#include "api/export_frame.h"
#include "api/port_open.h"

using namespace kz;
using namespace kz::api;

extern "C" {

KZ_API KZ_BOOL KZ_PLAY_OpenFile(int32_t port, const char* fileName) {
  if (port < 0 || port >= kPortCount) return 0;
  if (!Players()[port].OpenFile(fileName)) return 0;
  TakeByNumber(port);
  return 1;
}

KZ_API int32_t KZ_PLAY_OpenFileEx(const char* fileName) {
  return OpenOnFreePort([&](PlayerPort& p) { return p.OpenFile(fileName) != 0; }, 0);
}

KZ_API KZ_BOOL KZ_PLAY_CloseFile(KZ_PORT port) {
  int index = ResolvePort(port);
  if (index < 0) return 0;
  Players()[index].CloseFile();
  FreeAfterClose(index);
  return 1;
}

KZ_API KZ_BOOL KZ_PLAY_OpenStream(KZ_PORT port, const uint8_t* header, uint32_t headerLength, uint32_t bufferSize) {
  int index = ResolvePort(port);
  if (index < 0) return 0;
  if (!Players()[index].OpenStream(header, headerLength, bufferSize)) return 0;
  TakeByNumber(index);
  return 1;
}

KZ_API int32_t KZ_PLAY_OpenStreamEx(const uint8_t* header, uint32_t headerLength, uint32_t bufferSize) {
  return OpenOnFreePort([&](PlayerPort& p) { return p.OpenStream(header, headerLength, bufferSize) != 0; }, -1);
}

KZ_API KZ_BOOL KZ_PLAY_CloseStream(KZ_PORT port) {
  int index = ResolvePort(port);
  if (index < 0) return 0;
  Players()[index].CloseStream();
  FreeAfterClose(index);
  return 1;
}

KZ_API int32_t KZ_PLAY_SearchPicture(const char* fileName, int32_t arg2, int32_t, int32_t) {
  PlayerPort& spare = Players()[kSpareIndex];
  spare.OpenFile(fileName);
  spare.CloseFile();
  return arg2 != 0 ? 1 : 0;
}

}  // extern "C"
