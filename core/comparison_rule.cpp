/*
 * Judges whether two files count as the same under a rule, and turns the rule's parts into text
 * and back. JudgePair settles sizes and contents itself and leaves times to CompareTimes, which
 * compares stamps when there is no tolerance and real times in nanoseconds when there is one.
 * NewerOf asks CompareTimes first, so files whose times count as the same have no newer one.
 */
#include "core/comparison_rule.h"

#include <algorithm>
#include <charconv>

namespace dirtwin::core {
namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
// Times further apart than this are apart under any tolerance and shift.
constexpr int64_t kFarApartSeconds = int64_t{kMaxHourShift + 1} * 3600 + kMaxToleranceSeconds;

// Half the seconds, rounded down: an arithmetic shift, which has no overflow at either end.
int64_t FloorHalf(int64_t seconds) { return seconds >> 1; }

// a - b in nanoseconds, or nothing when they are too far apart for any rule to care.
std::optional<int64_t> NanosApart(const platform::FileIdentity& a,
                                  const platform::FileIdentity& b) {
  int64_t seconds = 0;
  if (__builtin_sub_overflow(a.mtime_sec, b.mtime_sec, &seconds)) return std::nullopt;
  // The limit is 25 * 3600 + 3600 = 93600 seconds, above the 90000 that the largest shift and
  // tolerance bridge together. It keeps the product below near 9.4e13, far inside 64 bits.
  if (seconds > kFarApartSeconds || seconds < -kFarApartSeconds) return std::nullopt;
  return seconds * kNanosPerSecond + (int64_t{a.mtime_nsec} - int64_t{b.mtime_nsec});
}

bool ParseWhole(std::string_view text, uint32_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses "12x", though value is 12 by then. Signs and leading spaces are refused
  // by from_chars, as is a number too large for 32 bits.
  return error == std::errc() && end == text.data() + text.size();
}

std::string HoursApartText(uint32_t hours) {
  return hours == 1 ? "one hour apart" : std::to_string(hours) + " hours apart";
}

}  // namespace

TimeMatch CompareTimes(const TimeRule& rule, const FileEntry& a, const FileEntry& b) {
  using Kind = TimeMatch::Kind;
  if (!rule.tolerance_seconds) {
    if (a.stamp() == b.stamp()) return {Kind::kSame};
    if (rule.hour_shifts.empty()) return {};
    // The two-second steps of the stamps, on the real times shifted by whole hours: offsets of
    // time zones are whole minutes, so the steps fall alike in local and universal time.
    const platform::FileIdentity x = a.identity(), y = b.identity();
    for (uint32_t hours : rule.hour_shifts) {
      const int64_t shift = int64_t{hours} * 3600;
      // A shift that would overflow either time is skipped.
      if (x.mtime_sec > INT64_MAX - shift || y.mtime_sec > INT64_MAX - shift) continue;
      // Tried both ways, as either file may be the earlier. With one hour, 1001 and 4600 match:
      // (1001 + 3600) >> 1 and 4600 >> 1 are both 2300.
      if (FloorHalf(x.mtime_sec + shift) == FloorHalf(y.mtime_sec) ||
          FloorHalf(x.mtime_sec) == FloorHalf(y.mtime_sec + shift)) {
        return {Kind::kHoursApart, hours};
      }
    }
    return {};
  }
  const std::optional<int64_t> apart = NanosApart(a.identity(), b.identity());
  if (!apart) return {};
  const int64_t distance = *apart < 0 ? -*apart : *apart;
  if (distance == 0) return {Kind::kSame};
  const int64_t tolerance = int64_t{*rule.tolerance_seconds} * kNanosPerSecond;
  // Tested before the shifts: with a tolerance of 3600, times exactly an hour apart are within the
  // tolerance, not an hour apart.
  if (distance <= tolerance) return {Kind::kWithinTolerance};
  for (uint32_t hours : rule.hour_shifts) {
    // With a tolerance of 2 and a shift of 1, times 3601.5 seconds apart are 1.5 off and match; at
    // 3603 they are 3 off and do not.
    const int64_t off = distance - int64_t{hours} * 3600 * kNanosPerSecond;
    if (off <= tolerance && off >= -tolerance) return {Kind::kHoursApart, hours};
  }
  return {};
}

int NewerOf(const TimeRule& rule, const FileEntry& a, const FileEntry& b) {
  if (rule.IsDefault()) {
    // The common case, on the stamps alone.
    return a.stamp() == b.stamp() ? 0 : (a.stamp() > b.stamp() ? 1 : -1);
  }
  if (CompareTimes(rule, a, b).SameTime()) return 0;
  // The stamps cannot be equal here, since CompareTimes would have called them the same.
  if (!rule.tolerance_seconds) return a.stamp() > b.stamp() ? 1 : -1;
  // Compared field by field, because NanosApart gives nothing for times far apart. If the seconds
  // are equal the nanoseconds differ, or the times would have counted as the same.
  const platform::FileIdentity x = a.identity(), y = b.identity();
  if (x.mtime_sec != y.mtime_sec) return x.mtime_sec > y.mtime_sec ? 1 : -1;
  return x.mtime_nsec > y.mtime_nsec ? 1 : -1;
}

PairVerdict JudgePair(const ComparisonRule& rule, const FileEntry& source, const FileEntry& target,
                      ContentState content, std::string_view error) {
  const bool same_size = source.size() == target.size();
  // A pair that was read is judged by its bytes: a file the kernel makes up lists a size that
  // says nothing of them.
  const bool read = rule.by == CompareBy::kContent && content != ContentState::kNotCompared;
  // Under the content rule, 10 and 12 bytes give "sizes differ" only while nothing was compared;
  // with kChanged or kFailed that state is reported instead. Past this line kSize has equal sizes.
  if (rule.by != CompareBy::kTime && !same_size && !read) return {false, "sizes differ"};
  switch (rule.by) {
    case CompareBy::kSize:
      return {true, "same size"};
    case CompareBy::kContent:
      switch (content) {
        case ContentState::kSame:
          return {true, "same content"};
        case ContentState::kDifferent:
          return {false, "content differs"};
        case ContentState::kChanged:
          return {false, "changed while compared"};
        case ContentState::kFailed:
          return {false, "not compared: " + (error.empty() ? std::string("could not be read")
                                                           : std::string(error))};
        case ContentState::kNotCompared:
          break;
      }
      return {false, "not compared"};
    case CompareBy::kTime:
    case CompareBy::kTimeAndSize:
      break;
  }
  // Reached by kTime whatever the sizes, and by kTimeAndSize once they are equal.
  const TimeMatch times = CompareTimes(rule.time, source, target);
  switch (times.kind) {
    case TimeMatch::Kind::kSame:
      return {true, "same time"};
    case TimeMatch::Kind::kWithinTolerance:
      return {true, "within the tolerance"};
    case TimeMatch::Kind::kHoursApart:
      return {true, HoursApartText(times.hours)};
    case TimeMatch::Kind::kDifferent:
      break;
  }
  return {false, "times differ"};
}

const char* CompareByName(CompareBy by) {
  switch (by) {
    case CompareBy::kTime:
      return "time";
    case CompareBy::kTimeAndSize:
      return "time-size";
    case CompareBy::kSize:
      return "size";
    case CompareBy::kContent:
      return "content";
  }
  return "time";
}

bool ParseCompareBy(std::string_view text, CompareBy& by) {
  // A new way to compare must be added to this list as well, or its name is not recognised. On
  // false, by is untouched.
  for (CompareBy each :
       {CompareBy::kTime, CompareBy::kTimeAndSize, CompareBy::kSize, CompareBy::kContent}) {
    if (text == CompareByName(each)) {
      by = each;
      return true;
    }
  }
  return false;
}

bool ParseTolerance(std::string_view text, uint32_t& seconds, std::string& why) {
  // The number is parsed straight into seconds, so "5000" returns false with 5000 left there: use
  // it only on true.
  if (!ParseWhole(text, seconds) || seconds > kMaxToleranceSeconds) {
    why = "a whole number of seconds from 0 to " + std::to_string(kMaxToleranceSeconds);
    return false;
  }
  return true;
}

bool ParseHourShifts(std::string_view text, std::vector<uint32_t>& hours, std::string& why) {
  std::vector<uint32_t> out;
  while (true) {
    const size_t comma = text.find(',');
    uint32_t value = 0;
    // An empty piece fails, so "", "1," and "1,,2" are all refused. Without a comma, substr takes
    // the rest of the text.
    if (!ParseWhole(text.substr(0, comma), value) || value < 1 || value > kMaxHourShift) {
      why = "whole hours from 1 to " + std::to_string(kMaxHourShift) + ", such as 1 or 1,2";
      return false;
    }
    out.push_back(value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // std::unique drops only equal neighbours, so sorting comes first: "2,1,2" becomes 1,2.
  // CompareTimes then tries the smallest shift first, and equal choices make equal rules.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  // The caller's list is replaced only after every piece has passed.
  hours = std::move(out);
  return true;
}

// An empty list gives an empty text, which ParseHourShifts refuses.
std::string HourShiftsText(const std::vector<uint32_t>& hours) {
  std::string text;
  for (uint32_t h : hours) {
    if (!text.empty()) text += ',';
    text += std::to_string(h);
  }
  return text;
}

}  // namespace dirtwin::core
