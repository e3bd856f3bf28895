#include "platform/dos_time.h"

#include <chrono>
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

bool OffsetAt(int64_t unix_seconds, long& offset) {
  time_t t = static_cast<time_t>(unix_seconds);
  std::tm tm;
  if (localtime_r(&t, &tm) == nullptr) return false;
  offset = tm.tm_gmtoff;
  return true;
}

}  // namespace

uint32_t LocalTimeConverter::ToDos(int64_t unix_seconds) {
  using std::chrono::days;
  using std::chrono::floor;
  using std::chrono::seconds;
  using std::chrono::sys_seconds;
  if (uint32_t stamp; ClampedOutOfRange(unix_seconds, stamp)) return stamp;
  const sys_seconds utc{seconds{unix_seconds}};
  const int64_t day = floor<days>(utc).time_since_epoch().count();
  auto [it, inserted] = offset_of_day_.try_emplace(day, kTransitionDay);
  if (inserted) {
    long at_start, at_end;
    if (OffsetAt(day * 86400, at_start) && OffsetAt(day * 86400 + 86399, at_end) &&
        at_start == at_end) {
      it->second = static_cast<int32_t>(at_start);
    }
  }
  if (it->second == kTransitionDay) return LocalDosDateTime(unix_seconds);

  // The civil date and the time of day of the local time, on the calendar of std::chrono.
  const sys_seconds local = utc + seconds{it->second};
  const auto local_day = floor<days>(local);
  const std::chrono::year_month_day date{local_day};
  const std::chrono::hh_mm_ss time{local - local_day};
  const int year = static_cast<int>(date.year());
  if (year < 1980) return kDosTimeMin;
  if (year > 2107) return kDosTimeMax;
  return PackDosDateTime(
      year, static_cast<int>(static_cast<unsigned>(date.month())),
      static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(time.hours().count()),
      static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
}

DosFields UnpackDosDateTime(uint32_t stamp) {
  return DosFields{static_cast<int>(stamp >> 25) + 1980,   static_cast<int>((stamp >> 21) & 0x0F),
                   static_cast<int>((stamp >> 16) & 0x1F), static_cast<int>((stamp >> 11) & 0x1F),
                   static_cast<int>((stamp >> 5) & 0x3F),  static_cast<int>(stamp & 0x1F) * 2};
}

}  // namespace dirtwin::platform
