// What makes the two files of a pair the same: the rule the user chose (time, time and size,
// size, content), how near two times must be, the hour shifts to ignore, and whether dot names
// are listed. The default is the two-second stamps alone, with dot names left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_entry.h"

namespace dirtwin::core {

enum class CompareBy { kTime, kTimeAndSize, kSize, kContent };

// The most a tolerance may be, in seconds, and the largest hour shift that may be ignored.
inline constexpr uint32_t kMaxToleranceSeconds = 3600;
inline constexpr uint32_t kMaxHourShift = 24;

// When two modification times count as the same time.
struct TimeRule {
  // None: the two-second stamps are equal. N: the real times, to the nanosecond, are at most N
  // seconds apart.
  std::optional<uint32_t> tolerance_seconds;
  // Whole hours: times this many hours apart (within the tolerance) count as the same time, as
  // FAT and exFAT media show them after a daylight-saving change. Sorted, distinct, 1 to 24.
  std::vector<uint32_t> hour_shifts;

  bool IsDefault() const { return !tolerance_seconds && hour_shifts.empty(); }
  bool operator==(const TimeRule&) const = default;
};

// A field added here is described in core/rule_fields.cpp too, which the command line, the
// settings and the status line read.
struct ComparisonRule {
  CompareBy by = CompareBy::kTime;
  TimeRule time;
  // Names beginning with a dot are listed too.
  bool show_hidden = false;
  // The folders below each side's are listed too, their files named by their paths.
  bool recursive = false;
  // Names pair only when equal byte for byte (IMG.JPG and img.jpg are two files), not when
  // they differ in case alone.
  bool match_case = false;
  // Exclude patterns, one a line as the user wrote them (comments and blank lines kept), each
  // checked when it was taken; none by default.
  std::vector<std::string> excludes;

  // Every field as a rule made fresh has it (the table of fields decides).
  bool IsDefault() const;
  bool operator==(const ComparisonRule&) const = default;
};

// How the times of two files compare under a time rule.
struct TimeMatch {
  enum class Kind {
    kSame,             // equal stamps (no tolerance) or equal real times
    kWithinTolerance,  // apart, but within the tolerance
    kHoursApart,       // an ignored number of hours apart
    kDifferent,
  };
  Kind kind = Kind::kDifferent;
  uint32_t hours = 0;  // for kHoursApart
  bool SameTime() const { return kind != Kind::kDifferent; }
};
TimeMatch CompareTimes(const TimeRule& rule, const FileEntry& a, const FileEntry& b);

// Which of two files is the newer, if their times do not count as the same: the one with the
// greater stamp (no tolerance) or real time. The grid and the printed listing highlight it.
// 1 for a, -1 for b, 0 for neither.
int NewerOf(const TimeRule& rule, const FileEntry& a, const FileEntry& b);

// What a content comparison found of a pair of equal size. kChanged: a file changed while it
// was read (or since it was listed), so what was read is no one version of it.
enum class ContentState : uint8_t { kNotCompared, kSame, kDifferent, kFailed, kChanged };

// The verdict on a pair under a rule, and the words that say it to the user.
struct PairVerdict {
  bool same = false;
  std::string text;  // "same content", "sizes differ", "within the tolerance", ...
};
// The content state and the error (for kFailed: the system's reason, "not compared: " before
// it) only matter under the content rule.
PairVerdict JudgePair(const ComparisonRule& rule, const FileEntry& source, const FileEntry& target,
                      ContentState content = ContentState::kNotCompared,
                      std::string_view error = {});

// The rule's name for the user, as the command line spells it: "time", "time-size", "size",
// "content"; and parsed back (false for anything else).
const char* CompareByName(CompareBy by);
bool ParseCompareBy(std::string_view text, CompareBy& by);
// A tolerance in whole seconds, 0 to the maximum; false and a reason for anything else.
bool ParseTolerance(std::string_view text, uint32_t& seconds, std::string& why);
// A comma-separated list of whole hours, each 1 to 24; sorted and made distinct.
bool ParseHourShifts(std::string_view text, std::vector<uint32_t>& hours, std::string& why);
// The list as ParseHourShifts reads it: "1,2".
std::string HourShiftsText(const std::vector<uint32_t>& hours);

}  // namespace dirtwin::core
