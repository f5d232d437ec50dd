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

// The zone the recorder's clock was set to, when the user names it
// (--timezone): recordings do not say.
struct ClockZone {
  bool known = false;
  int minutes = 0;  // east of UTC
};
// "UTC", "Z", or an offset "+02:00", "-0530", "+2". False for anything else.
bool ParseTimeZone(const std::string& text, ClockZone* out);
// What --timezone says in every command's help.
extern const char* const kTimeZoneHelp;

// "2007-05-12 10:24:00.120": the recorder's clock as it was, with the zone
// after it ("+02:00", "Z") only when the user named it.
std::string FormatWall(int64_t wallMs, const ClockZone& zone = {});
// ffprobe's form of the same, "2007-05-12T10:24:00.120000", zone as above.
std::string IsoWall(int64_t wallMs, const ClockZone& zone = {});
// As UTC, "2007-05-12T08:24:00.120000Z", for files that store UTC (MP4):
// the clock less the zone's offset, or the clock itself taken as UTC when
// the zone is not known.
std::string IsoUtc(int64_t wallMs, const ClockZone& zone);
// "HH-MM-SS.mmm" of the time of day (of a wall-clock time) or of an offset:
// the time part of snapshot and exported frame names.
std::string FileNameTime(int64_t ms);
// "MM:SS.mmm", or "H:MM:SS.mmm" from an hour on.
std::string FormatOffset(int64_t ms);

}  // namespace kzplay
