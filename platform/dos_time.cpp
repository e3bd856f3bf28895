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

namespace {

// Times that no time zone brings into the stamp's range clamp at once: near the ends of the
// 64-bit range the day and year arithmetic would overflow.
bool ClampedOutOfRange(int64_t unix_seconds, uint32_t& stamp) {
  constexpr int64_t kSurelyBefore1980 = 315532800 - 2 * 86400;  // 1979-12-30 00:00 UTC
  constexpr int64_t kSurelyAfter2107 = 4354819200 + 2 * 86400;  // 2108-01-03 00:00 UTC
  if (unix_seconds < kSurelyBefore1980) {
    stamp = kDosTimeMin;
    return true;
  }
  if (unix_seconds >= kSurelyAfter2107) {
    stamp = kDosTimeMax;
    return true;
  }
  return false;
}

}  // namespace

uint32_t LocalDosDateTime(int64_t unix_seconds) {
  if (uint32_t stamp; ClampedOutOfRange(unix_seconds, stamp)) return stamp;
  time_t t = static_cast<time_t>(unix_seconds);
  std::tm tm;
  if (localtime_r(&t, &tm) == nullptr) return unix_seconds < 0 ? kDosTimeMin : kDosTimeMax;
  // tm_sec can be 60 on a leap second; the stamp holds at most 58.
  int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  return PackDosDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                         second);
}

namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool OffsetAt(int64_t unix_seconds, long& offset) {
  time_t t = static_cast<time_t>(unix_seconds);
  std::tm tm;
  if (localtime_r(&t, &tm) == nullptr) return false;
  offset = tm.tm_gmtoff;
  return true;
}

}  // namespace

uint32_t LocalTimeConverter::ToDos(int64_t unix_seconds) {
  if (uint32_t stamp; ClampedOutOfRange(unix_seconds, stamp)) return stamp;
  int64_t day = FloorDiv(unix_seconds, 86400);
  auto [it, inserted] = offset_of_day_.try_emplace(day, kTransitionDay);
  if (inserted) {
    long at_start, at_end;
    if (OffsetAt(day * 86400, at_start) && OffsetAt(day * 86400 + 86399, at_end) &&
        at_start == at_end) {
      it->second = static_cast<int32_t>(at_start);
    }
  }
  if (it->second == kTransitionDay) return LocalDosDateTime(unix_seconds);

  // The civil date of the local time, from the days since 1970-01-01.
  int64_t local = unix_seconds + it->second;
  int64_t days = FloorDiv(local, 86400);
  int64_t seconds_of_day = local - days * 86400;
  int64_t z = days + 719468;
  int64_t era = FloorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int day_of_month = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int64_t year = yoe + era * 400 + (month <= 2);
  if (year < 1980) return kDosTimeMin;
  if (year > 2107) return kDosTimeMax;
  return PackDosDateTime(
      static_cast<int>(year), month, day_of_month, static_cast<int>(seconds_of_day / 3600),
      static_cast<int>(seconds_of_day / 60 % 60), static_cast<int>(seconds_of_day % 60));
}

DosFields UnpackDosDateTime(uint32_t stamp) {
  return DosFields{static_cast<int>(stamp >> 25) + 1980,   static_cast<int>((stamp >> 21) & 0x0F),
                   static_cast<int>((stamp >> 16) & 0x1F), static_cast<int>((stamp >> 11) & 0x1F),
                   static_cast<int>((stamp >> 5) & 0x3F),  static_cast<int>(stamp & 0x1F) * 2};
}

}  // namespace dirtwin::platform
