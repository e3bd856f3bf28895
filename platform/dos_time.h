// Local DOS date-time packing: date in the high 16 bits, time in the low 16, 2-second steps.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace dirtwin::platform {

inline constexpr uint32_t kDosTimeMin =
    (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
inline constexpr uint32_t kDosTimeMax = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) |
                                        (59u << 5) | 29u;  // 2107-12-31 23:59:58

// Packs a broken-down local time; out-of-range years clamp to kDosTimeMin / kDosTimeMax.
uint32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second);

// The file time (seconds since the epoch) in local time, packed and clamped.
uint32_t LocalDosDateTime(int64_t unix_seconds);

// How far local time is ahead of the file time on each day of a stamp's range, found once for
// all the threads of one listing: a day is looked up by the first converter that meets it, so
// workers that see the same days do not each take the C library's time-zone lock for them.
// For one time zone; safe on any thread.
class SharedDays {
 public:
  SharedDays();

 private:
  friend class LocalTimeConverter;
  std::unique_ptr<std::atomic<int32_t>[]> days_;
};

// LocalDosDateTime for many files: how far local time is ahead of the file time all through a
// day is looked up once and kept, so the listing does not take the C library's time-zone lock
// once per file. The difference is read from the local time itself, so zones that count leap
// seconds convert as the C library does too. One per thread; converters given the same shared
// days keep them there, else each keeps its own.
class LocalTimeConverter {
 public:
  LocalTimeConverter() = default;
  explicit LocalTimeConverter(std::shared_ptr<SharedDays> shared) : shared_(std::move(shared)) {}
  uint32_t ToDos(int64_t unix_seconds);

 private:
  friend class SharedDays;
  static constexpr int32_t kUnknown = INT32_MIN;
  static constexpr int32_t kVaries = INT32_MIN + 1;  // within the day (a transition, a leap second)
  static constexpr int64_t kBlockDays = 512;
  // The difference for a day since the epoch (UTC), in seconds, or kVaries.
  int32_t DifferenceOfDay(int64_t day);
  static int32_t LookUpDay(int64_t day);
  std::shared_ptr<SharedDays> shared_;
  // By day, in blocks made as days of them come up: the days of a stamp's range are few
  // (47,000), and a listing's files fall on a small part of them.
  std::vector<std::unique_ptr<int32_t[]>> blocks_;
};

struct DosFields {
  int year, month, day, hour, minute, second;
};
DosFields UnpackDosDateTime(uint32_t stamp);

}  // namespace dirtwin::platform
