#include "formats/chunk_file.h"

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
}  // namespace

bool ChunkFile::Open(const char* path) {
  Close();
  if (path == nullptr || path[0] == '\0') return false;
  fp_ = std::fopen(path, "rb");
  // Scans step from chunk to chunk; a seek that stays inside the buffer costs
  // no read, so a larger buffer reads a recording in few, long reads.
  if (fp_ != nullptr) std::setvbuf(fp_, nullptr, _IOFBF, kBufferBytes);
  return fp_ != nullptr;
}

void ChunkFile::Close() {
  if (fp_ != nullptr) std::fclose(fp_);
  fp_ = nullptr;
}

uint32_t ChunkFile::Read(void* dst, uint32_t n) {
  if (fp_ == nullptr || n == 0) return 0;
  return static_cast<uint32_t>(std::fread(dst, 1, n, fp_));
}

bool ChunkFile::Seek(int64_t offset) {
  if (fp_ == nullptr || offset < 0) return false;
  return SeekTo(fp_, offset, SEEK_SET) == 0;
}

bool ChunkFile::SeekBy(int64_t delta) {
  if (fp_ == nullptr) return false;
  const int64_t target = TellOf(fp_) + delta;
  if (target < 0) return false;
  return SeekTo(fp_, target, SEEK_SET) == 0;
}

bool ChunkFile::SeekFromEnd(int64_t back) {
  const int64_t size = Size();
  if (size < 0 || back > size) return false;
  return SeekTo(fp_, size - back, SEEK_SET) == 0;
}

int64_t ChunkFile::Tell() const { return fp_ == nullptr ? -1 : TellOf(fp_); }

int64_t ChunkFile::Size() {
  if (fp_ == nullptr) return -1;
  const int64_t here = TellOf(fp_);
  if (SeekTo(fp_, 0, SEEK_END) != 0) return -1;
  const int64_t size = TellOf(fp_);
  SeekTo(fp_, here, SEEK_SET);
  return size;
}

}  // namespace kz
