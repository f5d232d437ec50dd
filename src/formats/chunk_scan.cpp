#include "formats/chunk_scan.h"

#include <vector>

#include <memory>
#include <new>

namespace kz {

int32_t AnswerChunk(ChunkFile& f, int64_t offset, uint32_t size, uint32_t kindValue, uint32_t* position,
                    uint32_t* sizeOut, uint32_t* kind) {
  if (position != nullptr) *position = static_cast<uint32_t>(offset);
  if (sizeOut != nullptr) *sizeOut = size;
  if (kind != nullptr) *kind = kindValue;
  f.Seek(offset + size);
  return 1;
}

bool FindFirstVideoChunk(ChunkFile& f, uint32_t* offset) {
  constexpr uint32_t kFirstBlock = 5120;
  std::vector<uint8_t> block(kFirstBlock);
  int64_t from = *offset;
  for (;;) {
    if (!f.Seek(from)) return false;
    const uint32_t n = f.Read(block.data(), kFirstBlock);
    const int64_t p = FindChunkId(block.data(), n, n, true);
    if (p >= 0) {
      *offset = static_cast<uint32_t>(from + p);
      return true;
    }
    if (n < kFirstBlock || static_cast<uint64_t>(from + kFirstBlock - *offset) > kSearchBudget) return false;
    from += kFirstBlock - 4;
  }
}

bool FindNextChunkInBlocks(ChunkFile& f, int64_t from, int64_t* found) {
  uint8_t block[kResyncBlock];
  for (const int64_t start = from; static_cast<uint64_t>(from - start) <= kSearchBudget;) {
    if (!f.Seek(from)) return false;
    const uint32_t n = f.Read(block, kResyncBlock);
    if (n < 4) return false;
    const int64_t p = FindChunkId(block, n, kResyncBlock - 4);
    if (p >= 0) {
      *found = from + p;
      return true;
    }
    if (n < kResyncBlock) return false;
    from += kResyncBlock;
  }
  return false;
}

int32_t SeekNextChunkId(ChunkFile& f, int64_t from, uint32_t lookAhead, uint32_t minBytes) {
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[lookAhead]);
  if (!buf || !f.Seek(from)) return -1;
  const uint32_t n = f.Read(buf.get(), lookAhead);
  if (n < minBytes) return -1;
  const int64_t p = FindChunkId(buf.get(), n, n);
  if (p >= 0) return f.Seek(from + p) ? 1 : -1;
  if (n < lookAhead) return -1;
  // An id may straddle the window's end: look again from 3 bytes before it.
  return f.Seek(from + n - 3) ? 0 : -1;
}

bool ChunkFollows(ChunkFile& f, int64_t offset) {
  uint8_t id[4];
  if (!f.Seek(offset)) return false;
  const uint32_t n = f.Read(id, 4);
  return n < 4 || IsVideoId(id) || IsAudioId(id);
}

bool ParseUsableHeader(FrameHeader& out, const uint8_t* chunk, uint32_t length, OsdItem* items) {
  out = FrameHeader{};
  out.osdItems = items;
  if (ParseFrameHeader(&out, chunk, length) != kHeaderOk) return false;
  return DecodableSize(out.width, out.height);
}

}  // namespace kz
