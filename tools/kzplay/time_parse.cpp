#include "time_parse.h"

#include <cstdio>
#include <cstdlib>

#include "../common/civil_date.h"

namespace kzplay {
namespace {

using kz::civil::CivilFromDays;
using kz::civil::DaysFromCivil;

// Digits only, at least one; the value in *out.
bool Number(const std::string& s, int64_t* out) {
  if (s.empty() || s.size() > 12) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

// ".mmm" with one to three digits, as a fraction of a second.
bool Fraction(const std::string& s, int64_t* ms) {
  if (s.empty() || s.size() > 3) return false;
  int64_t v;
  if (!Number(s, &v)) return false;
  for (size_t i = s.size(); i < 3; ++i) v *= 10;
  *ms = v;
  return true;
}

// [HH:]MM:SS[.mmm] as milliseconds.
bool ClockText(const std::string& text, int64_t* out, bool needHours) {
  std::string main = text;
  size_t dot = text.find('.');
  int64_t ms = 0;
  if (dot != std::string::npos) {
    main = text.substr(0, dot);
    if (!Fraction(text.substr(dot + 1), &ms)) return false;
  }
  int64_t parts[3];
  int n = 0;
  size_t start = 0;
  for (;;) {
    size_t colon = main.find(':', start);
    std::string field = main.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (n == 3 || !Number(field, &parts[n])) return false;
    ++n;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (n < 2 || (needHours && n != 3)) return false;
  int64_t h = n == 3 ? parts[0] : 0, m = parts[n - 2], s = parts[n - 1];
  if (s > 59 || (n == 3 && m > 59) || (needHours && h > 23)) return false;
  *out = ((h * 60 + m) * 60 + s) * 1000 + ms;
  return true;
}

}  // namespace

bool ParseTimeArg(const std::string& text, TimeArg* out) {
  size_t t = text.find_first_of("T ");
  if (t != std::string::npos) {
    int64_t y, mo, d, clock;
    const std::string date = text.substr(0, t);
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' || !Number(date.substr(0, 4), &y) ||
        !Number(date.substr(5, 2), &mo) || !Number(date.substr(8, 2), &d) || mo < 1 || mo > 12 || d < 1 || d > 31 ||
        !ClockText(text.substr(t + 1), &clock, true))
      return false;
    out->wall = true;
    out->ms = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400000 + clock;
    return true;
  }
  out->wall = false;
  if (text.find(':') != std::string::npos) return ClockText(text, &out->ms, false);
  return Number(text, &out->ms);
}

int64_t WallMs(const KZ_SYSTEMTIME& t) {
  return DaysFromCivil(t.wYear, t.wMonth, t.wDay) * 86400000 +
         ((int64_t{t.wHour} * 60 + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
}

bool ParseTimeZone(const std::string& text, ClockZone* out) {
  if (text == "UTC" || text == "utc" || text == "Z" || text == "z") {
    *out = {true, 0};
    return true;
  }
  if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return false;
  std::string digits = text.substr(1);
  const size_t colon = digits.find(':');
  if (colon != std::string::npos) {
    if (colon == 0 || digits.size() - colon != 3) return false;
    digits.erase(colon, 1);
  }
  if (digits.size() > 4 || (colon == std::string::npos && digits.size() == 3)) return false;
  int64_t hours, minutes = 0;
  if (digits.size() <= 2 ? !Number(digits, &hours)
                         : !Number(digits.substr(0, digits.size() - 2), &hours) ||
                               !Number(digits.substr(digits.size() - 2), &minutes))
    return false;
  // Real zones lie between -12:00 and +14:00.
  if (hours > 14 || minutes > 59 || hours * 60 + minutes > 14 * 60) return false;
  *out = {true, static_cast<int>((hours * 60 + minutes) * (text[0] == '-' ? -1 : 1))};
  return true;
}

const char* const kTimeZoneHelp =
    "the zone the recorder's clock was set to (UTC, +02:00, -05:00): printed after its times; without it the "
    "clock is printed as it is, and an MP4's creation_time (UTC) takes the clock as UTC";

namespace {

std::string ZoneSuffix(const ClockZone& zone) {
  if (!zone.known) return "";
  if (zone.minutes == 0) return "Z";
  const int m = zone.minutes < 0 ? -zone.minutes : zone.minutes;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", zone.minutes < 0 ? '-' : '+', m / 60, m % 60);
  return buffer;
}

// "2007-05-12 10:24:00.120" with sep between the date and the time, and
// extra digits after the milliseconds.
std::string WallText(int64_t wallMs, char sep, const char* extra) {
  int64_t days = wallMs >= 0 ? wallMs / 86400000 : (wallMs - 86399999) / 86400000;
  int64_t ofDay = wallMs - days * 86400000, y;
  unsigned m, d;
  CivilFromDays(days, &y, &m, &d);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u%c%02lld:%02lld:%02lld.%03lld%s", static_cast<long long>(y), m,
                d, sep, static_cast<long long>(ofDay / 3600000), static_cast<long long>(ofDay / 60000 % 60),
                static_cast<long long>(ofDay / 1000 % 60), static_cast<long long>(ofDay % 1000), extra);
  return buffer;
}

}  // namespace

std::string FormatWall(int64_t wallMs, const ClockZone& zone) { return WallText(wallMs, ' ', "") + ZoneSuffix(zone); }

std::string IsoWall(int64_t wallMs, const ClockZone& zone) { return WallText(wallMs, 'T', "000") + ZoneSuffix(zone); }

std::string IsoUtc(int64_t wallMs, const ClockZone& zone) {
  return WallText(wallMs - int64_t{zone.minutes} * 60000, 'T', "000Z");
}

std::string FileNameTime(int64_t ms) {
  if (ms < 0) ms = 0;
  int64_t ofDay = ms % 86400000;
  char buffer[80];
  std::snprintf(buffer, sizeof buffer, "%02lld-%02lld-%02lld.%03lld", static_cast<long long>(ofDay / 3600000),
                static_cast<long long>(ofDay / 60000 % 60), static_cast<long long>(ofDay / 1000 % 60),
                static_cast<long long>(ofDay % 1000));
  return buffer;
}

std::string FormatOffset(int64_t ms) {
  if (ms < 0) ms = 0;
  char buffer[80];
  long long h = ms / 3600000, m = ms / 60000 % 60, s = ms / 1000 % 60, f = ms % 1000;
  if (h) std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld.%03lld", h, m, s, f);
  else std::snprintf(buffer, sizeof buffer, "%02lld:%02lld.%03lld", m, s, f);
  return buffer;
}

}  // namespace kzplay
