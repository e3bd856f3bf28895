// The listing as records: times in the zone of their own date, across a change of the clocks.
#include "listing/listing_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace dirtwin::listing
