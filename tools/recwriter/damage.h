// Damage injector: spoils a written recording in chosen ways and records
// which bytes were spoiled and which frames a reader must still deliver.
//
// A reader trusts a frame only when the next chunk id follows it, so the
// chunk just before a break in the chain of chunks (junk, a cut, a spoiled
// chunk id, an inserted header block) counts as damaged too. The family
// without chunk ids (R520) cannot resynchronise: a spoiled frame length ends
// its reading, so everything from there on counts as damaged.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "recording_writer.h"

namespace kz::rec {

struct DamageSpan {
  uint64_t offset = 0;  // in the damaged bytes
  uint64_t length = 0;
  std::string what;
};

struct DamagedRecording {
  std::vector<uint8_t> bytes;
  std::vector<DamageSpan> spans;
  std::vector<uint64_t> chunkOffsets;  // where each original chunk now starts (UINT64_MAX: cut off)
  std::vector<bool> chunkAffected;     // per original chunk
  std::vector<uint32_t> intactFrames;  // indices into Recording::frames a reader must still deliver, in order
};

class DamageInjector {
public:
  explicit DamageInjector(const Recording& rec);

  // Cuts the recording at this offset (of the original bytes).
  void Truncate(uint64_t offset);
  // length junk bytes just before chunk `chunk` (an index into Recording::chunks).
  void InsertJunk(uint32_t chunk, uint32_t length, uint32_t seed);
  // A 64-byte "KZTMQFR " header block just before chunk `chunk`.
  void InsertHeaderBlock(uint32_t chunk);
  // count bytes of frame `frame`'s payload changed (never its first 8 bytes).
  void FlipPayloadBytes(uint32_t frame, uint32_t count, uint32_t seed);
  // The first byte of frame `frame`'s chunk id changed.
  void FlipChunkId(uint32_t frame);
  // The frame's payload length set to a value above 0x40000 (QFR, PALOR).
  void ImpossiblePayloadLength(uint32_t frame);
  // QFR: the frame header's width field set to 21 (336 pixels), which the
  // header parser refuses.
  void NarrowPicture(uint32_t frame);
  // R520: the frame's own length word set to a size below 4.
  void ShortFrameSize(uint32_t frame, uint16_t word);

  DamagedRecording Result() const;

private:
  struct Insert {
    uint64_t at;
    std::vector<uint8_t> bytes;
    std::string what;
  };
  struct Change {
    uint64_t at;
    uint8_t value;
  };
  void Affect(uint32_t chunk);
  void AffectFrom(uint32_t chunk);
  uint32_t ChunkOfFrame(uint32_t frame) const;

  const Recording& rec_;
  std::vector<Insert> inserts_;
  std::vector<Change> changes_;
  std::vector<std::pair<uint64_t, std::string>> changedSpans_;  // original offset, what (length in changeLengths_)
  std::vector<uint64_t> changeLengths_;
  uint64_t cut_;
  std::vector<bool> affected_;
};

// A frame as a reader delivered it.
struct SeenFrame {
  uint32_t frameNumber = 0;
  std::vector<uint8_t> payload;
};

// Empty when every intact frame appears among seen, in order (other frames
// may come between them); otherwise says which one is missing.
std::string CheckIntactDelivered(const Recording& rec, const DamagedRecording& damaged,
                                 const std::vector<SeenFrame>& seen);

}  // namespace kz::rec
