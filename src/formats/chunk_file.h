// Buffered binary file input with 64-bit offsets, for the readers' own scans.
#pragma once
#include <cstdint>
#include <cstdio>

namespace kz {

class ChunkFile {
public:
  static constexpr size_t kBufferBytes = 1 << 16;

  ChunkFile() = default;
  ~ChunkFile() { Close(); }
  ChunkFile(const ChunkFile&) = delete;
  ChunkFile& operator=(const ChunkFile&) = delete;

  bool Open(const char* path);  // "rb"
  void Close();
  bool IsOpen() const { return fp_ != nullptr; }
  uint32_t Read(void* dst, uint32_t n);  // bytes read
  bool Seek(int64_t offset);             // from the start
  bool SeekBy(int64_t delta);            // from the current position
  bool SeekFromEnd(int64_t back);        // to size - back; false when before the start
  int64_t Tell() const;
  int64_t Size();

private:
  std::FILE* fp_ = nullptr;
};

}  // namespace kz
