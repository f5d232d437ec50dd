// On-screen text: the recorder's date, time and captions, drawn from the
// frame header into the packed 4:2:2 picture (rows of 2 x width bytes) after
// decoding, before callbacks and presentation.
//
// Every write stays inside the picture and inside the scratch bitmap, and
// every read stays inside the item's stored cells and glyph bytes and inside
// the font tables, whatever the item's fields say.
#pragma once
#include <cstdint>

#include "formats/frame_header.h"
#include "formats/frame_record.h"

namespace kz {

constexpr uint32_t kFormatQfrCaption = 0x1802;  // the family that always gets captions
constexpr uint32_t kOsdScratchBytes = 22528;
constexpr uint32_t kOsdDateBytes = 32;

// The process-wide flag that serialises on-screen text drawing across ports.
namespace OsdBusyFlag {
// Test-and-set; yields the time slice while another port holds the flag.
void Acquire();
void Release();
// Opening a file or a stream clears it.
void Clear();
bool Held();
}  // namespace OsdBusyFlag

// The frame's date as "%Y%m%d%H%M%S%w%a%b" with the classic locale's English
// names (21 characters), byte 23 = 128 + 2 x weekday and byte 24 = 129 + 2 x
// weekday, every other byte 0. The process's locale is not consulted.
// A weekday above 6 gives '?', "???" and no weekday glyph bytes; a month
// outside 1..12 gives "???".
void FormatOsdDate(const FrameDateTime& date, uint8_t out[kOsdDateBytes]);

// Lays out item's cells into bitmap (1 bit per pixel, rows of boxWidth / 8
// bytes, bitmapBytes in all). 0 when cellWidth is 0, else 1.
int32_t LayoutCells(const OsdItem& item, uint8_t* bitmap, uint32_t bitmapBytes, const uint8_t date[kOsdDateBytes]);

// Draws count items into the picture; returns 1, also when the scratch
// bitmap cannot be had (nothing is drawn then).
int32_t DrawOsdItems(const OsdItem* items, uint8_t* picture, int32_t width, int32_t height, int32_t count,
                     const FrameDateTime& date);

// The rows [*first, *end) of a picture height rows tall that the item's box
// covers: all that drawing it reads or writes.
void OsdItemRows(const OsdItem& item, int32_t height, uint32_t* first, uint32_t* end);

// A zero-terminated GB2312 text with HanziFont; pitch is the picture's row
// length in pixels. Returns the number of glyphs drawn.
int32_t DrawCaption(uint8_t* picture, const char* text, int32_t x, int32_t y, int32_t spacing, int32_t width,
                    int32_t height, int32_t pitch);

// What every play path calls after decoding: sets the record's osdCount to
// keyOsdCount (the osdCount of the port's last decoded key frame), then
// draws the items or the caption. formatType is the port's FormatType.
void DrawOnScreenText(FrameRecord& record, uint8_t* picture, uint32_t keyOsdCount, uint32_t formatType);

// The rows [*first, *end) of the record's picture that DrawOnScreenText with
// the same arguments reads or writes (first == end: none), so that a caller
// can hand it those rows alone; false for a caption, which may touch any.
bool OnScreenTextRows(const FrameRecord& record, uint32_t keyOsdCount, uint32_t formatType, uint32_t* first,
                      uint32_t* end);

}  // namespace kz
