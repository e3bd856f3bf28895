// Local DOS date-time packing: date in the high 16 bits, time in the low 16, 2-second steps.
#pragma once

#include <climits>
#include <cstdint>
#include <unordered_map>

namespace dirtwin::platform {

inline constexpr uint32_t kDosTimeMin =
    (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
inline constexpr uint32_t kDosTimeMax = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) |
                                        (59u << 5) | 29u;  // 2107-12-31 23:59:58

// Packs a broken-down local time; out-of-range years clamp to kDosTimeMin / kDosTimeMax.
uint32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second);

// The file time (seconds since the epoch) in local time, packed and clamped.
uint32_t LocalDosDateTime(int64_t unix_seconds);

// LocalDosDateTime for many files: the UTC offset of each day is looked up once and kept,
// so the listing does not take the C library's time-zone lock once per file. One per thread.
class LocalTimeConverter {
 public:
  uint32_t ToDos(int64_t unix_seconds);

 private:
  static constexpr int32_t kTransitionDay = INT32_MIN;  // the offset changes within the day
  std::unordered_map<int64_t, int32_t> offset_of_day_;
};

struct DosFields {
  int year, month, day, hour, minute, second;
};
DosFields UnpackDosDateTime(uint32_t stamp);

}  // namespace dirtwin::platform
