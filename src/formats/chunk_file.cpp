#include "formats/chunk_file.h"

#include <cstring>
#include <new>

namespace kz {

namespace {
int SeekTo(std::FILE* fp, int64_t offset, int origin) {
#if defined(_WIN32)
  return _fseeki64(fp, offset, origin);
#else
  return std::fseek(fp, static_cast<long>(offset), origin);
#endif
}
int64_t TellOf(std::FILE* fp) {
#if defined(_WIN32)
  return _ftelli64(fp);
#else
  return std::ftell(fp);
#endif
}

class FileSource final : public ByteSource {
public:
  explicit FileSource(std::FILE* fp) : fp_(fp) {
    if (SeekTo(fp_, 0, SEEK_END) == 0) {
      const int64_t end = TellOf(fp_);
      size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
  }
  ~FileSource() override { std::fclose(fp_); }
  int64_t ReadAt(uint64_t offset, void* dst, uint32_t n) override {
    if (offset >= size_) return 0;
    if (SeekTo(fp_, static_cast<int64_t>(offset), SEEK_SET) != 0) return -1;
    const size_t got = std::fread(dst, 1, n, fp_);
    if (got < n && std::ferror(fp_)) return -1;
    return static_cast<int64_t>(got);
  }
  uint64_t Size() const override { return size_; }

private:
  std::FILE* fp_;
  uint64_t size_ = 0;
};
}  // namespace

std::shared_ptr<ByteSource> OpenFileSource(const char* path) {
  if (path == nullptr || path[0] == '\0') return nullptr;
  std::FILE* fp = std::fopen(path, "rb");
  if (fp == nullptr) return nullptr;
  // Whole blocks are read at a time; the stdio buffer would only copy them twice.
  std::setvbuf(fp, nullptr, _IONBF, 0);
  auto source = std::shared_ptr<ByteSource>(new (std::nothrow) FileSource(fp));
  if (!source) std::fclose(fp);
  return source;
}

bool ChunkFile::Open(const char* path) {
  Close();
  if (path == nullptr || path[0] == '\0') return false;
  fp_ = std::fopen(path, "rb");
  // Scans step from chunk to chunk; a seek that stays inside the buffer costs
  // no read, so a larger buffer reads a recording in few, long reads.
  if (fp_ != nullptr) std::setvbuf(fp_, nullptr, _IOFBF, kBufferBytes);
  return fp_ != nullptr;
}

bool ChunkFile::Open(std::shared_ptr<ByteSource> source) {
  Close();
  if (!source) return false;
  buffer_.reset(new (std::nothrow) uint8_t[kBufferBytes]);
  if (!buffer_) return false;
  source_ = std::move(source);
  return true;
}

void ChunkFile::Close() {
  if (fp_ != nullptr) std::fclose(fp_);
  fp_ = nullptr;
  source_.reset();
  buffer_.reset();
  position_ = bufferStart_ = 0;
  bufferBytes_ = 0;
  readFailed_ = false;
}

uint32_t ChunkFile::ReadSource(uint8_t* dst, uint32_t n) {
  uint32_t done = 0;
  while (done < n) {
    if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferBytes_) {
      const uint32_t at = static_cast<uint32_t>(position_ - bufferStart_);
      const uint32_t take = bufferBytes_ - at < n - done ? bufferBytes_ - at : n - done;
      std::memcpy(dst + done, buffer_.get() + at, take);
      done += take;
      position_ += take;
      continue;
    }
    // A read just before the window (a walk backwards from the end) takes
    // the window that ends where the last one began, so each byte is read once.
    uint64_t start = position_;
    if (bufferBytes_ != 0 && position_ < bufferStart_ && bufferStart_ - position_ < kBufferBytes)
      start = bufferStart_ > kBufferBytes ? bufferStart_ - kBufferBytes : 0;
    const int64_t got = source_->ReadAt(start, buffer_.get(), static_cast<uint32_t>(kBufferBytes));
    if (got < 0) readFailed_ = true;
    if (got <= 0 || start + static_cast<uint64_t>(got) <= position_) break;
    bufferStart_ = start;
    bufferBytes_ = static_cast<uint32_t>(got);
  }
  return done;
}

uint32_t ChunkFile::Read(void* dst, uint32_t n) {
  if (n == 0) return 0;
  if (source_) return ReadSource(static_cast<uint8_t*>(dst), n);
  if (fp_ == nullptr) return 0;
  return static_cast<uint32_t>(std::fread(dst, 1, n, fp_));
}

bool ChunkFile::Seek(int64_t offset) {
  if (offset < 0) return false;
  if (source_) {
    position_ = static_cast<uint64_t>(offset);
    return true;
  }
  if (fp_ == nullptr) return false;
  return SeekTo(fp_, offset, SEEK_SET) == 0;
}

bool ChunkFile::SeekBy(int64_t delta) {
  const int64_t target = Tell() + delta;
  if (!IsOpen() || target < 0) return false;
  return Seek(target);
}

bool ChunkFile::SeekFromEnd(int64_t back) {
  const int64_t size = Size();
  if (size < 0 || back > size) return false;
  return Seek(size - back);
}

int64_t ChunkFile::Tell() const {
  if (source_) return static_cast<int64_t>(position_);
  return fp_ == nullptr ? -1 : TellOf(fp_);
}

int64_t ChunkFile::Size() {
  if (source_) return static_cast<int64_t>(source_->Size());
  if (fp_ == nullptr) return -1;
  const int64_t here = TellOf(fp_);
  if (SeekTo(fp_, 0, SEEK_END) != 0) return -1;
  const int64_t size = TellOf(fp_);
  SeekTo(fp_, here, SEEK_SET);
  return size;
}

}  // namespace kz
