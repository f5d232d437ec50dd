// The date string of the on-screen text. The fields are formatted here with
// fixed English names, as strftime gives them in the classic locale, so that
// neither the process's locale nor another thread can change them.
#include <cstring>

#include "output/osd.h"

namespace kz {
namespace {

const char kWeekdays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void Put(uint8_t* out, unsigned value, int digits) {
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

void FormatOsdDate(const FrameDateTime& date, uint8_t out[kOsdDateBytes]) {
  std::memset(out, 0, kOsdDateBytes);
  Put(out + 0, date.year, 4);
  Put(out + 4, date.month, 2);
  Put(out + 6, date.day, 2);
  Put(out + 8, date.hour, 2);
  Put(out + 10, date.minute, 2);
  Put(out + 12, date.second, 2);
  const bool weekdayOk = date.weekday <= 6;
  out[14] = weekdayOk ? static_cast<uint8_t>('0' + date.weekday) : '?';
  std::memcpy(out + 15, weekdayOk ? kWeekdays[date.weekday] : "???", 3);
  std::memcpy(out + 18, date.month >= 1 && date.month <= 12 ? kMonths[date.month - 1] : "???", 3);
  if (weekdayOk) {
    out[23] = static_cast<uint8_t>(128 + 2 * date.weekday);
    out[24] = static_cast<uint8_t>(129 + 2 * date.weekday);
  }
}

}  // namespace kz
