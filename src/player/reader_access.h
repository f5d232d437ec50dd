// What the player reads and writes of a reader besides its calls: the port
// settings the reader calls back with, and the key-frame table.
#pragma once
#include <cstdint>

#include "KZPlaySDK.h"
#include "formats/stream_reader.h"

namespace kz::player {

// Settings of the port that the reader calls back with.
struct ReaderSettings {
  int32_t portNumber = 0;
  KZ_USER indexUser = 0;
  KZ_IndexCallback indexCallback = nullptr;
  int32_t sourceBufferArmed = 0;
  uint32_t sourceBufferThreshold = 0;
  KZ_USER sourceBufferUser1 = 0;
  KZ_USER sourceBufferUser2 = 0;
  KZ_SourceBufferCallback sourceBufferCallback = nullptr;
};
// withSourceBuffer: the low-water settings too (a stream's).
void ApplySettings(StreamReader& reader, const ReaderSettings& settings, bool withSourceBuffer);

struct IndexView {
  const KeyFrameEntry* entries = nullptr;
  int32_t count = 0;
  bool ready = false;
};
// The reader's key-frame table; entries and count only once it is ready.
IndexView IndexOf(StreamReader& reader);

}  // namespace kz::player
