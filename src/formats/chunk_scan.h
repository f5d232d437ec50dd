// Small helpers the family readers share for scanning files and buffers.
#pragma once
#include <cstdint>

#include "formats/chunk_file.h"
#include "formats/frame_header.h"

namespace kz {

// First position p with p + 4 <= n and p <= lastPos holding "00dc" or
// "00db" (only "00dc" when videoOnly); -1 when there is none.
inline int64_t FindChunkId(const uint8_t* buf, uint32_t n, uint32_t lastPos, bool videoOnly = false) {
  for (uint32_t p = 0; p + 4 <= n && p <= lastPos; ++p) {
    if (IsVideoId(buf + p) || (!videoOnly && IsAudioId(buf + p))) return p;
  }
  return -1;
}

inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t LoadLe16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }

// Looks through up to lookAhead bytes from offset `from` for the next chunk
// id and seeks there. Returns 1 found, 0 searched a full window without a
// hit (file positioned at the window's end less 3 bytes), -1 end of file.
int32_t SeekNextChunkId(ChunkFile& f, int64_t from, uint32_t lookAhead, uint32_t minBytes = 4);

// "00dc" with a plausible header at buf: its length fits the fixed fields
// and the parse succeeds with a picture size the decoder can take.
bool ParseUsableHeader(FrameHeader& out, const uint8_t* chunk, uint32_t length, OsdItem* items = nullptr);

// Picture sizes a decoder can be made for.
inline bool DecodableSize(uint32_t width, uint32_t height) {
  return width >= 16 && width <= 4080 && height >= 16 && height <= 4080;
}

}  // namespace kz
