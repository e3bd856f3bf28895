// The listing as records: times in the zone of their own date, across a change of the clocks and
// out to the ends of the 64-bit seconds; CSV text that a spreadsheet would run as a formula.
#include "listing/listing_records.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "core/comparison.h"
#include "platform/dos_time.h"
#include "platform/name_collator.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::listing {
namespace {

class StringSink : public ListingOutput {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  void SetStyle(FontStyle) override {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The records of a source side of files of the names and times given.
std::string RecordsOf(ListingFormat format, const std::vector<std::string>& names,
                      const std::vector<int64_t>& times) {
  const platform::NameCollator collator("C");
  core::Listing listing;
  for (size_t i = 0; i < names.size(); ++i) {
    core::FileFacts facts;
    facts.identity.mtime_sec = times[i];
    listing.entries.store.Store(names[i], collator.SortKey(names[i]),
                                platform::LocalDosDateTime(times[i]), facts,
                                listing.entries.entries.emplace_back());
  }
  core::Comparison comparison;
  comparison.AddListing(core::Side::kSource, std::move(listing));
  comparison.Match(core::MatchMode::kAllFiles);
  StringSink out;
  WriteRecords(out, format, comparison);
  return out.text();
}

// A source side of files named by their times, one second apart across the spring change of
// Central European time (2024-03-31 01:00 UTC), and many more on either side of it.
TEST(ListingRecordsTest, EachTimeHasTheOffsetOfItsOwnInstant) {
  const testing::ScopedTimeZone zone("Europe/Berlin");
  const platform::NameCollator collator("C");
  core::Listing listing;
  const std::vector<int64_t> times = {1'711'846'799, 1'711'846'800, 1'711'846'801, 1'700'000'000,
                                      1'720'000'000};
  for (size_t i = 0; i < times.size(); ++i) {
    const std::string name = "f" + std::to_string(i);
    core::FileFacts facts;
    facts.identity.mtime_sec = times[i];
    facts.identity.mtime_nsec = 7;
    // The stamp as a listing makes it: the offset is read from it.
    listing.entries.store.Store(name, collator.SortKey(name), platform::LocalDosDateTime(times[i]),
                                facts, listing.entries.entries.emplace_back());
  }
  core::Comparison comparison;
  comparison.AddListing(core::Side::kSource, std::move(listing));
  comparison.Match(core::MatchMode::kAllFiles);
  StringSink out;
  WriteRecords(out, ListingFormat::kCsv, comparison);
  const std::vector<std::string> expected = {
      "2024-03-31T01:59:59.000000007+01:00", "2024-03-31T03:00:00.000000007+02:00",
      "2024-03-31T03:00:01.000000007+02:00", "2023-11-14T23:13:20.000000007+01:00",
      "2024-07-03T11:46:40.000000007+02:00"};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NE(out.text().find("f" + std::to_string(i) + ",,0," + expected[i]), std::string::npos)
        << expected[i] << "\n"
        << out.text();
  }
  // West of Greenwich, and a time before the stamps' years, which the C library answers.
  const testing::ScopedTimeZone west("America/New_York");
  core::Listing more;
  for (const int64_t t : {int64_t{1'710'054'000}, int64_t{1'710'053'999}, int64_t{100'000'000}}) {
    const std::string name = "g" + std::to_string(t);
    core::FileFacts facts;
    facts.identity.mtime_sec = t;
    more.entries.store.Store(name, collator.SortKey(name), platform::LocalDosDateTime(t), facts,
                             more.entries.entries.emplace_back());
  }
  core::Comparison west_comparison;
  west_comparison.AddListing(core::Side::kSource, std::move(more));
  west_comparison.Match(core::MatchMode::kAllFiles);
  StringSink west_out;
  WriteRecords(west_out, ListingFormat::kJson, west_comparison);
  for (const char* time :
       {"2024-03-10T03:00:00.000000000-04:00", "2024-03-10T01:59:59.000000000-05:00",
        "1973-03-03T04:46:40.000000000-05:00"}) {
    EXPECT_NE(west_out.text().find(time), std::string::npos) << time << "\n" << west_out.text();
  }
  ListingFormat format;
  EXPECT_TRUE(ParseListingFormat("json", format));
  EXPECT_EQ(format, ListingFormat::kJson);
  EXPECT_FALSE(ParseListingFormat("JSON", format));
}

// Every 64-bit time is a true date: years past 9999 with a '+', before year 0 with a '-', the
// zone's offset applied without overflow at either end, and summer time far in the future.
TEST(ListingRecordsTest, FarTimesGiveTheirTrueYears) {
  constexpr int64_t kMax = INT64_MAX, kMin = INT64_MIN;
  constexpr int64_t kTmpfsLast = 67'768'036'191'676'799;  // the C library's last year
  const struct {
    const char* zone;
    int64_t seconds;
    const char* time;
  } cases[] = {
      {"UTC", kTmpfsLast, "+2147485547-12-31T23:59:59.000000000+00:00"},
      {"UTC", kMax, "+292277026596-12-04T15:30:07.000000000+00:00"},
      {"UTC", kMin, "-292277022657-01-27T08:29:52.000000000+00:00"},
      {"UTC", 253'402'300'799, "9999-12-31T23:59:59.000000000+00:00"},
      {"UTC", 253'402'300'800, "+10000-01-01T00:00:00.000000000+00:00"},
      {"UTC", -62'167'219'200, "0000-01-01T00:00:00.000000000+00:00"},
      {"UTC", -62'167'219'201, "-0001-12-31T23:59:59.000000000+00:00"},
      {"Etc/GMT-3", kMax, "+292277026596-12-04T18:30:07.000000000+03:00"},
      {"Etc/GMT-3", kTmpfsLast, "+2147485548-01-01T02:59:59.000000000+03:00"},
      {"Etc/GMT+5", kMin, "-292277022657-01-27T03:29:52.000000000-05:00"},
      {"Europe/Berlin", kMax, "+292277026596-12-04T16:30:07.000000000+01:00"},
      {"Europe/Berlin", kMax - 160 * 86400, "+292277026596-06-27T17:30:07.000000000+02:00"},
  };
  for (const auto& c : cases) {
    const testing::ScopedTimeZone zone(c.zone);
    const std::string csv = RecordsOf(ListingFormat::kCsv, {"f"}, {c.seconds});
    EXPECT_NE(csv.find("\nf,,0," + std::string(c.time) + ",,,,,source only\n"), std::string::npos)
        << c.zone << " " << c.seconds << "\n"
        << csv;
    const std::string json = RecordsOf(ListingFormat::kJson, {"f"}, {c.seconds});
    EXPECT_NE(json.find("\"mtime\":\"" + std::string(c.time) + "\""), std::string::npos)
        << c.zone << " " << c.seconds << "\n"
        << json;
  }
}

// The far times of a real folder on tmpfs, which holds them, from the listing to the record.
TEST(ListingRecordsTest, FarTimesOfARealFolder) {
  const testing::ScopedTimeZone zone("UTC");
  testing::TempTree shm("/dev/shm");
  const struct {
    const char* name;
    int64_t seconds;
    const char* time;
  } files[] = {{"late", 67'768'036'191'676'799, "+2147485547-12-31T23:59:59.000000000+00:00"},
               {"early", -67'768'040'609'740'800, "-2147481748-01-01T00:00:00.000000000+00:00"}};
  for (const auto& f : files) {
    shm.File(f.name);
    timespec times[2] = {{f.seconds, 0}, {f.seconds, 0}};
    struct stat st {};
    if (::utimensat(AT_FDCWD, (shm / f.name).c_str(), times, 0) != 0 ||
        ::stat((shm / f.name).c_str(), &st) != 0 || st.st_mtim.tv_sec != f.seconds) {
      GTEST_SKIP() << "/dev/shm does not hold the time " << f.seconds;
    }
  }
  core::Comparison comparison;
  comparison.AddListing(core::Side::kSource, core::ReadListing(shm.Spec()));
  comparison.Match(core::MatchMode::kAllFiles);
  StringSink out;
  WriteRecords(out, ListingFormat::kJson, comparison);
  for (const auto& f : files) {
    EXPECT_NE(out.text().find("{\"name\":\"" + std::string(f.name) + "\",\"size\":0,\"mtime\":\"" +
                              f.time + "\"}"),
              std::string::npos)
        << out.text();
  }
}

// A CSV name that a spreadsheet would run as a formula is quoted as text, and its exact bytes
// are in its base64 column, as they are for a name that is not UTF-8; JSON is left as it is.
TEST(ListingRecordsTest, CsvNamesNeverStartAFormula) {
  const testing::ScopedTimeZone zone("UTC");
  const struct {
    std::string name;
    std::string field;  // the name's CSV field
    bool base64;        // the exact bytes beside it
  } cases[] = {
      {"=1+1.txt", "'=1+1.txt", true},
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"", true},
      {"+1", "'+1", true},
      {"-2.txt", "'-2.txt", true},
      {"@SUM(A1)", "'@SUM(A1)", true},
      {"\tTAB", "'\tTAB", true},
      {"\rCR", "\"'\rCR\"", true},
      {"=bad\xff", "'=bad\xef\xbf\xbd", true},
      {"plain=1+1", "plain=1+1", false},
      {"a-b", "a-b", false},
      {"'quoted", "'quoted", false},
  };
  std::vector<std::string> names;
  for (const auto& c : cases) names.push_back(c.name);
  const std::string csv = RecordsOf(ListingFormat::kCsv, names, std::vector<int64_t>(names.size()));
  for (const auto& c : cases) {
    const std::string line = "\n" + c.field + "," + (c.base64 ? base::Base64(c.name) : "") +
                             ",0,1970-01-01T00:00:00.000000000+00:00,,,,,source only\n";
    EXPECT_NE(csv.find(line), std::string::npos) << line << "\n" << csv;
  }
  EXPECT_EQ(csv.rfind("source_name,source_name_base64,source_size,source_mtime,", 0), 0u);
  const std::string json = RecordsOf(ListingFormat::kJson, {"=1+1.txt"}, {0});
  EXPECT_EQ(json,
            "{\"source\":{\"name\":\"=1+1.txt\",\"size\":0,\"mtime\":\"1970-01-01T00:00:00."
            "000000000+00:00\"},\"target\":null,\"verdict\":\"source only\"}\n");
}

}  // namespace
}  // namespace dirtwin::listing
