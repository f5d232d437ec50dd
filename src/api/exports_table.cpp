// Open and close exports: the only ones that update the port table.
#include "api/export_frame.h"

using namespace kz;
using namespace kz::api;

namespace {

// The Ex opens: the first free port that takes the source becomes handle-only.
template <typename Open>
int32_t OpenOnFreePort(Open&& open, int32_t failure) {
  PortEntry* table = PortTable();
  for (int i = 0; i < kPortCount; ++i) {
    if (!table[i].isFree) continue;
    PlayerPort& port = Players()[i];
    if (!open(port)) continue;
    uint32_t handle = HandleOf(i);
    port.openedByHandle = 1;
    port.handleValue = handle;
    table[i] = PortEntry{handle, 0, 1};
    return static_cast<int32_t>(handle);
  }
  return failure;
}

void TakeByNumber(int index) { PortTable()[index] = PortEntry{HandleOf(index), 0, 0}; }

void FreeAfterClose(int32_t reference) {
  int index = ResolvePort(reference);
  if (index < 0) return;
  PortEntry& entry = PortTable()[index];
  if (entry.handle != 0) {
    entry.handle = 0;
    entry.isFree = 1;
  }
}

}  // namespace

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
  FreeAfterClose(port);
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
  FreeAfterClose(port);
  return 1;
}

KZ_API int32_t KZ_PLAY_SearchPicture(const char* fileName, int32_t arg2, int32_t, int32_t) {
  PlayerPort& spare = Players()[kSpareIndex];
  spare.OpenFile(fileName);
  spare.CloseFile();
  return arg2 != 0 ? 1 : 0;
}

}  // extern "C"
