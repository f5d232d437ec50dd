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

// Bytes a search may pass without meeting a chunk id before it gives up: a
// stretch that long holds no recording (a sparse or zeroed file), and an open
// or a walk over it must cost what it reads, not the size of the file.
constexpr uint64_t kSearchBudget = uint64_t{64} << 20;

// Counts what a search passes without a chunk id.
class SearchBudget {
public:
  // False once more than kSearchBudget bytes have passed since the last id.
  bool Spend(uint64_t bytes) {
    spent_ += bytes;
    return spent_ <= kSearchBudget;
  }
  void Found() { spent_ = 0; }

private:
  uint64_t spent_ = 0;
};

// A chunk id, or the end of the file, at offset: what the stream parsers
// check before they take a chunk by its length, so that a walk which jumps by
// a wrong but possible length lands where the parser does. The position of f
// is left unspecified.
bool ChunkFollows(ChunkFile& f, int64_t offset);

// The index threads yield once every this many chunks.
constexpr uint32_t kIndexYieldChunks = 256;

// The first video chunk id at or after *offset, searched in 5120-byte steps
// that overlap by 4 bytes; *offset is moved to it. False when the file ends
// (or a seek fails) first.
bool FindFirstVideoChunk(ChunkFile& f, uint32_t* offset);

// The first-key-frame search's resynchronisation: the next chunk id in
// non-overlapping 4096-byte blocks from `from`, into *found. False when the
// file ends first.
constexpr uint32_t kResyncBlock = 4096;
bool FindNextChunkInBlocks(ChunkFile& f, int64_t from, int64_t* found);

// "00dc" with a plausible header at buf: its length fits the fixed fields
// and the parse succeeds with a picture size the decoder can take.
bool ParseUsableHeader(FrameHeader& out, const uint8_t* chunk, uint32_t length, OsdItem* items = nullptr);

// The key-frame search of FindKeyFrame: keeps the last key frame before the
// target and, at the first one at or after it, picks the nearer of the two
// (the earlier only when strictly nearer). Positions and times are relative
// values as the family measures them.
class NearestKeyFrame {
public:
  explicit NearestKeyFrame(uint32_t target) : target_(target) {}
  // A key frame met in the walk; true when it ends the search (the answer
  // is then in offset() and size()).
  bool Offer(uint32_t offset, uint32_t rel, uint32_t size) {
    if (rel < target_) {
      havePrev_ = true;
      prevOffset_ = offset;
      prevRel_ = rel;
      prevSize_ = size;
      return false;
    }
    const bool earlier = havePrev_ && target_ - prevRel_ < rel - target_;
    offset_ = earlier ? prevOffset_ : offset;
    size_ = earlier ? prevSize_ : size;
    return true;
  }
  uint32_t offset() const { return offset_; }
  uint32_t size() const { return size_; }

private:
  uint32_t target_;
  bool havePrev_ = false;
  uint32_t prevOffset_ = 0, prevRel_ = 0, prevSize_ = 0;
  uint32_t offset_ = 0, size_ = 0;
};

// The answer of FindKeyFrame and NextChunk: the chunk's offset, size and
// (when kind is not null) kind through the outputs, and the file
// positioned just after the chunk. Returns 1.
int32_t AnswerChunk(ChunkFile& f, int64_t offset, uint32_t size, uint32_t kindValue, uint32_t* position,
                    uint32_t* sizeOut, uint32_t* kind);

// ---- impossible payload lengths ----------------------------------------------
// The stream parsers' rule, which the file walks (FindKeyFrame, NextChunk and
// the index scans) apply too, so that past such damage they list the frames
// the player plays: a video chunk whose payload length is impossible is not a
// frame; the parser moves on by the family's skip and looks for the next
// chunk id from there.

constexpr uint32_t kMaxPayload = 0x40000;

// QFR: a payload above kMaxPayload is impossible; the skip is the header.
inline bool QfrPayloadPossible(uint32_t payloadLength) { return payloadLength <= kMaxPayload; }

// PALOR: the payload's own length word may exceed payloadLength by 255.
inline bool PalorLengthWordMatches(uint32_t lengthWord, uint32_t payloadLength) {
  return static_cast<int64_t>(lengthWord) - static_cast<int64_t>(payloadLength) <= 255;
}
// PALOR: a length at or above kMaxPayload, or a length word that does not
// match it, is impossible; the skip is the chunk id.
inline bool PalorPayloadPossible(uint32_t payloadLength, uint32_t lengthWord) {
  return payloadLength < kMaxPayload && PalorLengthWordMatches(lengthWord, payloadLength);
}
constexpr uint32_t kPalorImpossibleSkip = 4;

// Picture sizes a decoder can be made for.
inline bool DecodableSize(uint32_t width, uint32_t height) {
  return width >= 16 && width <= 4080 && height >= 16 && height <= 4080;
}

}  // namespace kz
