// Reads a recording file in chunks for the reader; a refused chunk is held
// and offered again, so no data is lost while the reader's buffer is full.
#pragma once
#include <cstdint>
#include <cstdio>

namespace kz {

class FileFeeder {
public:
  FileFeeder();
  virtual ~FileFeeder();
  FileFeeder(const FileFeeder&) = delete;
  FileFeeder& operator=(const FileFeeder&) = delete;

  // 0 when a file is already open. An empty name opens nothing but still
  // succeeds; a file that cannot be opened leaves file null.
  int32_t Open(const char* name);
  int32_t Seek(uint32_t offset);
  // The next chunk (or, after SetTakeNext(0), the same one again); null at the
  // end or without a file.
  const uint8_t* Read(uint32_t* length);
  void SetTakeNext(int32_t flag) { takeNext = flag; }
  void Reset();
  void Close();
  int32_t AtEnd() const { return atEnd; }

  std::FILE* file = nullptr;
  char name[256] = {};
  int32_t takeNext = 1;
  uint32_t chunkLength = 0;
  uint32_t chunkSize = 32768;
  uint8_t* buffer = nullptr;
  int32_t atEnd = 0;
};

}  // namespace kz
