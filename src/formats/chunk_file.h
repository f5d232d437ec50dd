// Buffered binary input with 64-bit offsets, for the readers' own scans: a
// file by name, or any source that can read at an offset (the pull API's
// callbacks, a file it opened itself).
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

namespace kz {

// Input the readers can take instead of a file name.
class ByteSource {
public:
  virtual ~ByteSource() = default;
  // Copies up to n bytes from offset into dst: the bytes copied (fewer only
  // at the end of the input), or -1 when reading failed.
  virtual int64_t ReadAt(uint64_t offset, void* dst, uint32_t n) = 0;
  virtual uint64_t Size() const = 0;
};

// A file by name as a ByteSource (any length of name).
std::shared_ptr<ByteSource> OpenFileSource(const char* path);

class ChunkFile {
public:
  static constexpr size_t kBufferBytes = 1 << 16;

  ChunkFile() = default;
  ~ChunkFile() { Close(); }
  ChunkFile(const ChunkFile&) = delete;
  ChunkFile& operator=(const ChunkFile&) = delete;

  bool Open(const char* path);  // "rb"
  bool Open(std::shared_ptr<ByteSource> source);
  void Close();
  bool IsOpen() const { return fp_ != nullptr || source_ != nullptr; }
  uint32_t Read(void* dst, uint32_t n);  // bytes read
  bool Seek(int64_t offset);             // from the start
  bool SeekBy(int64_t delta);            // from the current position
  bool SeekFromEnd(int64_t back);        // to size - back; false when before the start
  int64_t Tell() const;
  int64_t Size();
  // A read of the source failed (not the end of the input).
  bool ReadFailed() const { return readFailed_; }

private:
  uint32_t ReadSource(uint8_t* dst, uint32_t n);

  std::FILE* fp_ = nullptr;
  std::shared_ptr<ByteSource> source_;
  std::unique_ptr<uint8_t[]> buffer_;  // source mode: a window of the input
  uint64_t position_ = 0;
  uint64_t bufferStart_ = 0;
  uint32_t bufferBytes_ = 0;
  bool readFailed_ = false;
};

}  // namespace kz
