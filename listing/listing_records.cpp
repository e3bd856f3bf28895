#include "listing/listing_records.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "base/json_text.h"
#include "core/comparison_rule.h"
#include "listing/listing_lines.h"
#include "platform/dos_time.h"

namespace dirtwin::listing {
namespace {

using base::Base64;
using base::IsValidUtf8;
using base::JsonString;
using base::ShownName;

// The offset of local time from UTC at the moment, from the C library. Past the years it can
// hold (its year is an int), the same moment of the 400-year Gregorian cycle stands in: the
// calendar repeats with it, and so do a zone's rules, which name dates.
bool ZoneOffset(int64_t seconds, long& offset) {
  struct tm local {};
  time_t t = static_cast<time_t>(seconds);
  if (localtime_r(&t, &local)) {
    offset = local.tm_gmtoff;
    return true;
  }
  constexpr int64_t kCycle = int64_t{146097} * 86400;
  // Years 3970 to 4370, or -30 to 370: well inside the library's years, on the moment's side.
  const int64_t base = seconds >= 0 ? 5 * kCycle : -5 * kCycle;
  int64_t within = (seconds - base) % kCycle;
  if (within < 0) within += kCycle;
  t = static_cast<time_t>(base + within);
  if (!localtime_r(&t, &local)) return false;
  offset = local.tm_gmtoff;
  return true;
}

// The offset of local time from UTC at the file's time. The listing already found its local
// date and time (the stamp, to two seconds): the offset is their difference rounded to the
// minute, as every zone's offset has been since 1980. Outside the stamp's years the C library
// is asked, which serialises on a lock.
bool UtcOffset(const core::FileEntry& file, long& offset) {
  const platform::FileIdentity id = file.identity();
  if (file.stamp() > platform::kDosTimeMin && file.stamp() < platform::kDosTimeMax) {
    using namespace std::chrono;
    const platform::DosFields f = platform::UnpackDosDateTime(file.stamp());
    const sys_days day{year{f.year} / f.month / f.day};
    const int64_t local =
        day.time_since_epoch().count() * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
    const int64_t difference = local - id.mtime_sec;  // the offset, or a second less
    offset = static_cast<long>((difference + (difference >= 0 ? 30 : -30)) / 60 * 60);
    return true;
  }
  return ZoneOffset(id.mtime_sec, offset);
}

int64_t FloorDivide(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

struct CivilDate {
  int64_t year;
  int month, day;
};

// The proleptic Gregorian date of a day counted from 1970-01-01, for every day a 64-bit count of
// seconds reaches (the C library's year is an int, which some file systems' times pass).
CivilDate DateOfDay(int64_t days) {
  const int64_t z = days + 719468;  // from 0000-03-01, years starting in March
  const int64_t era = FloorDivide(z, 146097);
  const int64_t day_of_era = z - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t march_month = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * march_month + 2) / 5 + 1);
  const int month = static_cast<int>(march_month < 10 ? march_month + 3 : march_month - 9);
  return {year_of_era + era * 400 + (month <= 2), month, day};
}

// The modification time in local time with its zone: 2024-03-05T14:07:09.123456789+01:00. A
// year past 9999 takes a '+' and all its digits, one before year 0 a '-' and at least four:
// the expanded years of ISO 8601, so every time a file system holds is written as it is.
std::string IsoTime(const core::FileEntry& file) {
  const platform::FileIdentity id = file.identity();
  long offset = 0;
  if (!UtcOffset(file, offset)) return {};
  // Days and seconds apart, so the offset never overflows the seconds near the 64-bit ends.
  // (The first day is found by division alone: a day's start can lie before INT64_MIN.)
  int64_t days = FloorDivide(id.mtime_sec, 86400);
  int64_t second_of_day = id.mtime_sec % 86400;
  if (second_of_day < 0) second_of_day += 86400;
  second_of_day += offset;
  const int64_t carry = FloorDivide(second_of_day, 86400);
  days += carry;
  second_of_day -= carry * 86400;
  const CivilDate date = DateOfDay(days);
  char year[32];
  if (date.year < 0) {
    std::snprintf(year, sizeof year, "-%04lld", -static_cast<long long>(date.year));
  } else if (date.year > 9999) {
    std::snprintf(year, sizeof year, "+%lld", static_cast<long long>(date.year));
  } else {
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(date.year));
  }
  char text[128];
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  const int hour = static_cast<int>(second_of_day / 3600);
  const int minute = static_cast<int>(second_of_day / 60 % 60);
  const int second = static_cast<int>(second_of_day % 60);
  std::snprintf(text, sizeof text, "%s-%02d-%02dT%02d:%02d:%02d.%09u%c%02ld:%02ld", year,
                date.month, date.day, hour, minute, second, id.mtime_nsec, offset < 0 ? '-' : '+',
                minutes / 60, minutes % 60);
  return text;
}

// What the row says of its two files.
std::string_view RowVerdict(const core::ComparisonTable& table, int row) {
  const bool source = table.HoldsFile(core::Side::kSource, row);
  const bool target = table.HoldsFile(core::Side::kTarget, row);
  if (!target) return "source only";
  if (!source) return "target only";
  const std::optional<core::Side> newer = table.NewerSide(row);
  if (!newer) return "same time";
  return *newer == core::Side::kSource ? "source newer" : "target newer";
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A spreadsheet runs a cell that begins with one of these as a formula ("=1+1.txt" shows 2,
// "=HYPERLINK(...)" is a live link); a leading tab or CR may be skipped and what follows run.
bool StartsAsFormula(std::string_view text) {
  return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

// A text field that a spreadsheet takes as text: one that would start a formula gets a leading
// quote, which is how a spreadsheet marks a cell as text.
std::string CsvText(std::string_view text) {
  if (!StartsAsFormula(text)) return CsvField(text);
  std::string quoted = "'";
  quoted.append(text);
  return CsvField(quoted);
}

void AppendCsvSide(std::string& line, const core::FileEntry* file) {
  if (!file) {
    line.append(",,,,");
    return;
  }
  thread_local std::string joined;
  const std::string_view name = file->name().Joined(joined);
  line.append(CsvText(ShownName(name))).push_back(',');
  // The exact bytes where the shown name is not them: not UTF-8, or quoted against a formula.
  if (!IsValidUtf8(name) || StartsAsFormula(name)) line.append(Base64(name));
  line.push_back(',');
  line.append(std::to_string(file->size())).push_back(',');
  line.append(IsoTime(*file)).push_back(',');
}

void AppendJsonSide(std::string& line, const char* key, const core::FileEntry* file) {
  line.append("\"").append(key).append("\":");
  if (!file) {
    line.append("null");
    return;
  }
  thread_local std::string joined;
  const std::string_view name = file->name().Joined(joined);
  line.append("{\"name\":").append(JsonString(ShownName(name)));
  if (!IsValidUtf8(name)) line.append(",\"name_base64\":\"").append(Base64(name)).append("\"");
  line.append(",\"size\":").append(std::to_string(file->size()));
  line.append(",\"mtime\":\"").append(IsoTime(*file)).append("\"}");
}

}  // namespace

bool ParseListingFormat(std::string_view text, ListingFormat& format) {
  if (text == "text") {
    format = ListingFormat::kText;
  } else if (text == "csv") {
    format = ListingFormat::kCsv;
  } else if (text == "json") {
    format = ListingFormat::kJson;
  } else {
    return false;
  }
  return true;
}

namespace {

// One row as a record, made in line (a buffer kept from row to row); in a tree's records each
// begins with its type.
void WriteRecord(ListingOutput& out, std::string& line, ListingFormat format,
                 const core::Comparison& comparison, bool by_content, int row, bool tree = false) {
  const core::ComparisonTable& table = comparison.Table();
  const core::FileEntry* source = table.File(core::Side::kSource, row);
  const core::FileEntry* target = table.File(core::Side::kTarget, row);
  if (!source && !target) return;  // the empty row of an empty table
  const std::string_view verdict = RowVerdict(table, row);
  std::string content;
  if (by_content && source && target) content = comparison.Verdict(*source, *target).text;
  line.clear();
  if (format == ListingFormat::kCsv) {
    if (tree) line.append("file,");
    AppendCsvSide(line, source);
    AppendCsvSide(line, target);
    line.append(verdict);
    if (by_content) line.append(",").append(CsvText(content));
    if (tree) line.append(",,");
  } else {
    line.push_back('{');
    if (tree) line.append("\"type\":\"file\",");
    AppendJsonSide(line, "source", source);
    line.push_back(',');
    AppendJsonSide(line, "target", target);
    line.append(",\"verdict\":\"").append(verdict).append("\"");
    if (by_content && !content.empty()) line.append(",\"content\":").append(JsonString(content));
    line.push_back('}');
  }
  line.push_back('\n');
  out.Write(line);
}

// What a folder row says of its two sides.
std::string_view FolderVerdict(const core::FolderRow& folder) {
  if (folder.facing_file) {
    return folder.FacingSide() == core::Side::kTarget ? "source folder, target file"
                                                      : "source file, target folder";
  }
  if (!folder.sides[1].exists) return "source only";
  if (!folder.sides[0].exists) return "target only";
  return folder.differs ? "different" : "same";
}

void AppendCsvFolderSide(std::string& line, const core::FolderRow& folder, int side) {
  if (!folder.sides[side].exists) {
    line.append(",,,,");
    return;
  }
  const std::string_view path = folder.sides[side].path;
  line.append(CsvText(ShownName(path))).push_back(',');
  if (!IsValidUtf8(path) || StartsAsFormula(path)) line.append(Base64(path));
  line.push_back(',');
  line.append(std::to_string(folder.sides[side].bytes)).append(",,");
}

void AppendJsonFolderSide(std::string& line, const char* key, const core::FolderRow& folder,
                          int side) {
  line.append("\"").append(key).append("\":");
  if (!folder.sides[side].exists) {
    line.append("null");
    return;
  }
  const std::string_view path = folder.sides[side].path;
  line.append("{\"name\":").append(JsonString(ShownName(path)));
  if (!IsValidUtf8(path)) line.append(",\"name_base64\":\"").append(Base64(path)).append("\"");
  line.append(",\"files\":").append(std::to_string(folder.sides[side].files));
  line.append(",\"size\":").append(std::to_string(folder.sides[side].bytes)).append("}");
}

// A folder row as a record: each side where the folder is its path, the number of files below
// it and their bytes; a file facing it on the other side as a file's side.
void WriteFolderRecord(ListingOutput& out, std::string& line, ListingFormat format,
                       const core::FolderRow& folder, bool by_content) {
  const int facing = !folder.facing_file ? -1 : folder.FacingSide() == core::Side::kSource ? 0 : 1;
  line.clear();
  if (format == ListingFormat::kCsv) {
    line.append("folder,");
    for (int side = 0; side < 2; ++side) {
      if (side == facing) {
        AppendCsvSide(line, folder.facing_file);
      } else {
        AppendCsvFolderSide(line, folder, side);
      }
    }
    line.append(CsvField(FolderVerdict(folder)));
    if (by_content) line.append(",");
    for (int side = 0; side < 2; ++side) {
      line.push_back(',');
      if (folder.sides[side].exists) line.append(std::to_string(folder.sides[side].files));
    }
  } else {
    line.append("{\"type\":\"folder\",");
    for (int side = 0; side < 2; ++side) {
      const char* key = side == 0 ? "source" : "target";
      if (side == facing) {
        AppendJsonSide(line, key, folder.facing_file);
      } else {
        AppendJsonFolderSide(line, key, folder, side);
      }
      line.push_back(',');
    }
    line.append("\"verdict\":\"").append(FolderVerdict(folder)).append("\"}");
  }
  line.push_back('\n');
  out.Write(line);
}

}  // namespace

void WriteTreeRecords(ListingOutput& out, ListingFormat format, const core::Comparison& comparison,
                      const core::TreeRows& tree) {
  const bool by_content = comparison.Rule().by == core::CompareBy::kContent;
  if (format == ListingFormat::kCsv) {
    std::string header =
        "type,source_name,source_name_base64,source_size,source_mtime,"
        "target_name,target_name_base64,target_size,target_mtime,verdict";
    header.append(by_content ? ",content" : "").append(",source_files,target_files\n");
    out.Write(header);
  }
  WriteRowsInParts(
      out, static_cast<int>(tree.Count()), [&](ListingOutput& part, int first, int last) {
        std::string buffer;
        for (int shown = first; shown < last; ++shown) {
          const size_t row = static_cast<size_t>(shown);
          if (tree.IsFolder(row)) {
            WriteFolderRecord(part, buffer, format, tree.Folder(row), by_content);
          } else {
            WriteRecord(part, buffer, format, comparison, by_content, tree.TableRow(row), true);
          }
        }
      });
}

void WriteRecords(ListingOutput& out, ListingFormat format, const core::Comparison& comparison) {
  const core::ComparisonTable& table = comparison.Table();
  const bool by_content = comparison.Rule().by == core::CompareBy::kContent;
  std::string line;
  if (format == ListingFormat::kCsv) {
    line =
        "source_name,source_name_base64,source_size,source_mtime,"
        "target_name,target_name_base64,target_size,target_mtime,verdict";
    line.append(by_content ? ",content\n" : "\n");
    out.Write(line);
  }
  // Each row's text depends on that row alone: the rows are made in parts on all cores.
  WriteRowsInParts(out, table.RowCount(), [&](ListingOutput& part, int first, int last) {
    std::string buffer;
    for (int row = first; row < last; ++row) {
      WriteRecord(part, buffer, format, comparison, by_content, row);
    }
  });
}

}  // namespace dirtwin::listing
