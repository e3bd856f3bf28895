#include "platform/dos_time.h"

#include <algorithm>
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

constexpr int64_t kSecondsPerDay = 86400;
// The first day a stamp's range can need: ClampedOutOfRange leaves no earlier time.
constexpr int64_t kFirstDay = (315532800 - 2 * kSecondsPerDay) / kSecondsPerDay;

// How far the local time of the moment is ahead of it, in seconds; false when the C library
// cannot tell or the moment is a leap second.
bool LocalDifference(int64_t unix_seconds, int64_t& difference) {
  using namespace std::chrono;
  const time_t t = static_cast<time_t>(unix_seconds);
  std::tm tm;
  if (localtime_r(&t, &tm) == nullptr || tm.tm_sec > 59) return false;
  const sys_days date = year{tm.tm_year + 1900} / (tm.tm_mon + 1) / tm.tm_mday;
  const int64_t local = date.time_since_epoch().count() * kSecondsPerDay + tm.tm_hour * 3600 +
                        tm.tm_min * 60 + tm.tm_sec;
  difference = local - unix_seconds;
  return true;
}

// The days of the stamp's range, from kFirstDay: ClampedOutOfRange leaves no later time.
constexpr size_t kRangeDays =
    static_cast<size_t>((4354819200 + 2 * kSecondsPerDay) / kSecondsPerDay - kFirstDay + 1);

}  // namespace

SharedDays::SharedDays() : days_(std::make_unique<std::atomic<int32_t>[]>(kRangeDays)) {
  for (size_t i = 0; i < kRangeDays; ++i) {
    days_[i].store(LocalTimeConverter::kUnknown, std::memory_order_relaxed);
  }
}

int32_t LocalTimeConverter::LookUpDay(int64_t day) {
  // The same at the first and the last second: the same all day, as no zone changes its
  // offset twice within one day.
  int64_t at_start = 0, at_end = 0;
  const bool same = LocalDifference(day * kSecondsPerDay, at_start) &&
                    LocalDifference(day * kSecondsPerDay + kSecondsPerDay - 1, at_end) &&
                    at_start == at_end && at_start > kVaries && at_start <= INT32_MAX;
  return same ? static_cast<int32_t>(at_start) : kVaries;
}

int32_t LocalTimeConverter::DifferenceOfDay(int64_t day) {
  const auto index = static_cast<size_t>(day - kFirstDay);
  if (shared_) {
    // Two threads that meet a new day at once both look it up, and find the same.
    std::atomic<int32_t>& shared = shared_->days_[index];
    int32_t difference = shared.load(std::memory_order_relaxed);
    if (difference == kUnknown) {
      difference = LookUpDay(day);
      shared.store(difference, std::memory_order_relaxed);
    }
    return difference;
  }
  const size_t block = index / kBlockDays;
  if (block >= blocks_.size()) blocks_.resize(block + 1);
  if (!blocks_[block]) {
    blocks_[block] = std::make_unique_for_overwrite<int32_t[]>(kBlockDays);
    std::fill_n(blocks_[block].get(), kBlockDays, kUnknown);
  }
  int32_t& slot = blocks_[block][index % kBlockDays];
  if (slot == kUnknown) slot = LookUpDay(day);
  return slot;
}

uint32_t LocalTimeConverter::ToDos(int64_t unix_seconds) {
  using std::chrono::days;
  using std::chrono::floor;
  using std::chrono::seconds;
  using std::chrono::sys_seconds;
  if (uint32_t stamp; ClampedOutOfRange(unix_seconds, stamp)) return stamp;
  const sys_seconds utc{seconds{unix_seconds}};
  const int32_t difference = DifferenceOfDay(floor<days>(utc).time_since_epoch().count());
  if (difference == kVaries) return LocalDosDateTime(unix_seconds);

  // The civil date and the time of day of the local time, on the calendar of std::chrono.
  const sys_seconds local = utc + seconds{difference};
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
