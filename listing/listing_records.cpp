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

// The modification time in local time with its zone: 2024-03-05T14:07:09.123456789+01:00.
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
  const time_t seconds = static_cast<time_t>(id.mtime_sec);
  struct tm local {};
  if (!localtime_r(&seconds, &local)) return false;
  offset = local.tm_gmtoff;
  return true;
}

std::string IsoTime(const core::FileEntry& file) {
  const platform::FileIdentity id = file.identity();
  long offset = 0;
  if (!UtcOffset(file, offset)) return {};
  const time_t shifted = static_cast<time_t>(id.mtime_sec + offset);
  struct tm local {};
  if (!gmtime_r(&shifted, &local)) return {};
  char text[128];
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09u%c%02ld:%02ld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, id.mtime_nsec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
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

void AppendCsvSide(std::string& line, const core::FileEntry* file) {
  if (!file) {
    line.append(",,,,");
    return;
  }
  thread_local std::string joined;
  const std::string_view name = file->name().Joined(joined);
  line.append(CsvField(ShownName(name))).push_back(',');
  if (!IsValidUtf8(name)) line.append(Base64(name));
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

// One row as a record, made in line (a buffer kept from row to row).
void WriteRecord(ListingOutput& out, std::string& line, ListingFormat format,
                 const core::Comparison& comparison, bool by_content, int row) {
  const core::ComparisonTable& table = comparison.Table();
  const core::FileEntry* source = table.File(core::Side::kSource, row);
  const core::FileEntry* target = table.File(core::Side::kTarget, row);
  if (!source && !target) return;  // the empty row of an empty table
  const std::string_view verdict = RowVerdict(table, row);
  std::string content;
  if (by_content && source && target) content = comparison.Verdict(*source, *target).text;
  line.clear();
  if (format == ListingFormat::kCsv) {
    AppendCsvSide(line, source);
    AppendCsvSide(line, target);
    line.append(verdict);
    if (by_content) line.append(",").append(CsvField(content));
  } else {
    line.push_back('{');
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

}  // namespace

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
