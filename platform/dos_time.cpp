#include "platform/dos_time.h"

#include <ctime>

namespace dirtwin::platform {

uint32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return kDosTimeMin;
  if (year > 2107) return kDosTimeMax;
  return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
         (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
         (static_cast<uint32_t>(minute) << 5) | static_cast<uint32_t>(second / 2);
}

uint32_t LocalDosDateTime(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  std::tm tm;
  if (localtime_r(&t, &tm) == nullptr) return unix_seconds < 0 ? kDosTimeMin : kDosTimeMax;
  // tm_sec can be 60 on a leap second; the stamp holds at most 58.
  int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  return PackDosDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                         second);
}

DosFields UnpackDosDateTime(uint32_t stamp) {
  return DosFields{static_cast<int>(stamp >> 25) + 1980, static_cast<int>((stamp >> 21) & 0x0F),
                   static_cast<int>((stamp >> 16) & 0x1F), static_cast<int>((stamp >> 11) & 0x1F),
                   static_cast<int>((stamp >> 5) & 0x3F),  static_cast<int>(stamp & 0x1F) * 2};
}

}  // namespace dirtwin::platform
