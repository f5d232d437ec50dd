// Times a user types and the times kzplay prints: play offsets, the
// recording's wall-clock time, and the time in picture file names.
#pragma once
#include <cstdint>
#include <string>

#include "KZPlaySDK.h"

namespace kzplay {

// A time on the command line: an offset into the recording ([HH:]MM:SS[.mmm]
// or plain milliseconds), or a wall-clock time of the recording
// (YYYY-MM-DDTHH:MM:SS[.mmm], a space instead of the T also taken).
struct TimeArg {
  bool wall = false;
  int64_t ms = 0;  // the offset, or milliseconds since 1970-01-01 00:00 for a wall-clock time
};

// False for text that is neither form (or a field out of range).
bool ParseTimeArg(const std::string& text, TimeArg* out);

// Milliseconds since 1970-01-01 00:00 of a recorder's start time (no time
// zone: recorders keep local time, and kzplay only compares them).
int64_t WallMs(const KZ_SYSTEMTIME& t);

// "2007-05-12 10:24:00.120"
std::string FormatWall(int64_t wallMs);
// "HH-MM-SS.mmm" of the time of day (of a wall-clock time) or of an offset:
// the time part of snapshot and exported frame names.
std::string FileNameTime(int64_t ms);
// "MM:SS.mmm", or "H:MM:SS.mmm" from an hour on.
std::string FormatOffset(int64_t ms);

}  // namespace kzplay
