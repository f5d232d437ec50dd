// The bit-packed header of a "00dc" video chunk, its on-screen-text items,
// the 12-byte "00db" audio chunk header, and the bit reader both use.
#pragma once
#include <cstdint>

namespace kz {

constexpr uint32_t kOsdMaxItems = 8;
constexpr uint32_t kOsdMaxCells = 44;
constexpr uint32_t kOsdMaxGlyphBytes = 2816;

// One on-screen-text box as the recorder sends it (field order is the
// in-memory order; the wire order differs, see ParseFrameHeader).
struct OsdItem {
  uint16_t x;           // left edge in pixels
  uint16_t y;           // top edge in rows
  uint8_t textY;        // text colour
  uint8_t textU;
  uint8_t textV;
  uint8_t colour2Y;     // second colour: carried, not drawn
  uint8_t colour2U;
  uint8_t colour2V;
  uint8_t invert;       // non-zero: text pixels invert the picture
  uint8_t background;   // 0 black, 1 quarter, 2 half, 3 blended, else none
  uint16_t boxWidth;    // pixels
  uint16_t boxHeight;   // rows
  uint16_t cellWidth;   // pixels, never 0 after a successful parse
  uint16_t cellHeight;  // rows
  uint16_t cells[kOsdMaxCells];           // cell codes; only the first min(boxWidth / cellWidth, 44) are stored
  uint16_t glyphByteCount;                // bytes stored in glyphBytes (at most 2816)
  uint8_t glyphBytes[kOsdMaxGlyphBytes];  // wide-character bitmaps or a GB2312 caption
};

// Recording wall-clock time of a frame. Weekday comes last in memory
// although the header carries it second.
struct FrameDateTime {
  uint16_t year;         // full year, e.g. 2007
  uint16_t month;        // 1-12
  uint16_t day;          // 1-31
  uint16_t hour;         // 0-23
  uint16_t minute;
  uint16_t second;
  uint16_t millisecond;  // 0-999
  uint16_t weekday;      // 0-6, 0 = Sunday
};

// Result of ParseFrameHeader; also the front of every FrameRecord.
struct FrameHeader {
  uint32_t flagsA = 0;      // carried, never interpreted
  uint32_t flagsB = 0;      // carried, never interpreted
  uint32_t frameType = 0;   // 0 key frame, else predicted
  uint32_t extFlag = 0;     // non-zero when ext1/ext2 were present
  uint32_t ext1 = 0;
  uint32_t ext2 = 0;
  FrameDateTime dateTime{};
  uint32_t timeStamp = 0;   // ms on the recording's clock
  uint32_t frameNumber = 0;
  uint32_t width = 0;       // pixels
  uint32_t height = 0;      // pixels
  uint32_t osdFlag = 0;     // non-zero: items follow
  uint32_t osdCount = 0;    // 0-8 items in osdItems
  OsdItem* osdItems = nullptr;  // caller-owned array of 8, filled by the parser
  uint32_t payloadLength = 0;   // bytes of compressed picture after the header
  uint32_t headerLength = 0;    // bytes from the chunk id to the first payload byte
};

// Reads a byte string most significant bit first, 32-bit words at a time.
// Never reads outside [data, data + lengthBytes): bits past the end read as 0.
class BitReader {
public:
  void Init(const uint8_t* data, uint32_t lengthBytes);
  uint32_t Show(uint32_t n) const;  // 1 <= n <= 32, right-aligned
  void Skip(uint32_t n);
  uint32_t Read(uint32_t n);
  uint32_t Consumed() const;        // bits consumed since Init

private:
  uint32_t LoadWord(int64_t wordIndex) const;
  const uint8_t* data_ = nullptr;
  int64_t firstValid_ = 0;         // offset of data from the aligned word before it
  int64_t endValid_ = 0;           // offset of data + lengthBytes from that word
  int64_t wordIndex_ = 0;          // current word, counted from that word
  uint32_t current_ = 0;
  uint32_t next_ = 0;
  uint32_t bitPos_ = 0;            // 0..31 inside current_
  uint32_t startBit_ = 0;
};

// Parser results.
constexpr int kHeaderOk = 0;
constexpr int kHeaderBad = 1;        // not "00dc", width < 352 or height > 576
constexpr int kHeaderNull = 2;       // chunk is null
constexpr int kHeaderBadOsd = 3;     // osdCount > 8, item past the header, cellWidth 0

// Parses the video chunk at chunk ("00dc" first). lengthBytes is the header
// length the caller took from bytes 4-6; the parser reads no byte past it.
// The caller zeroes out and points out->osdItems at 8 items first. Cell codes
// beyond 44 and glyph bytes beyond 2816 are skipped, so later fields stay in
// place and the stored counts never exceed the item's room.
int ParseFrameHeader(FrameHeader* out, const uint8_t* chunk, uint32_t lengthBytes);

// Reads "00db", audioA (8), audioB (8), audioC (32), audioLength (16) into
// out[0..3]. 0 parsed, 1 not "00db", 2 chunk null.
int ParseAudioHeader(uint32_t out[4], const uint8_t* chunk, uint32_t lengthBytes);

// headerLength and key-frame test straight from bytes 4-6 of a "00dc" chunk.
inline uint32_t HeaderLengthFromBytes(const uint8_t* chunk) {
  return (static_cast<uint32_t>(chunk[4] & 0x0F) << 10) | (static_cast<uint32_t>(chunk[5]) << 2) |
         (static_cast<uint32_t>(chunk[6]) >> 6);
}
inline bool IsKeyFrameFromBytes(const uint8_t* chunk) { return (chunk[6] & 0x3C) == 0; }
// audioLength of a "00db" chunk, bytes 10-11 most significant first.
inline uint32_t AudioLengthFromBytes(const uint8_t* chunk) {
  return (static_cast<uint32_t>(chunk[10]) << 8) | chunk[11];
}

// Chunk ids.
inline bool IsVideoId(const uint8_t* p) { return p[0] == '0' && p[1] == '0' && p[2] == 'd' && p[3] == 'c'; }
inline bool IsAudioId(const uint8_t* p) { return p[0] == '0' && p[1] == '0' && p[2] == 'd' && p[3] == 'b'; }

}  // namespace kz
