// Entry texts made from the facts: the date text, the size text and the detail line; the facts
// kept beside the name.
#include "core/file_entry.h"

#include <gtest/gtest.h>

#include "platform/dos_time.h"

namespace dirtwin::core {
namespace {

const platform::LocaleSeparators kUs;

TEST(FileEntryTest, WorkedExampleOfAReport) {
  uint32_t stamp = platform::PackDosDateTime(1998, 3, 7, 14, 5, 32);
  EXPECT_EQ(stamp >> 25, 18u);
  EXPECT_EQ(stamp & 0x1F, 16u);
  TextStore store;
  FileEntry entry;
  FileFacts facts;
  facts.identity = {7, 42, 12345, 889'279'532, 5};
  facts.attributes = 0x21;
  ASSERT_TRUE(store.Store("REPORT.TXT", "key", stamp, facts, entry));
  EXPECT_EQ(entry.name(), "REPORT.TXT");
  EXPECT_EQ(entry.own_key(), "key");
  EXPECT_EQ(entry.folder_key(), "");
  EXPECT_EQ(DetailLine(entry, kUs), " 03/07/1998 02:05p (12,345 bytes)");
  EXPECT_EQ(entry.size(), 12345u);
  EXPECT_EQ(entry.identity().inode, 42u);
  EXPECT_EQ(entry.identity().mtime_nsec, 5u);
  EXPECT_EQ(entry.attributes(), 0x21u);
  // A name too long for an entry is refused, nothing stored.
  EXPECT_FALSE(store.Store(std::string(70000, 'n'), "", stamp, facts, entry));
  EXPECT_EQ(entry.name(), "REPORT.TXT");
}

struct ClockCase {
  int hour, minute;
  const char* ending;
};

TEST(FileEntryTest, TwelveHourClock) {
  const ClockCase cases[] = {{0, 30, "12:30a"}, {11, 59, "11:59a"}, {12, 0, "12:00p"},
                             {13, 1, "01:01p"}, {23, 59, "11:59p"}, {1, 0, "01:00a"}};
  for (const auto& c : cases) {
    std::string date = DateText(platform::PackDosDateTime(2024, 12, 31, c.hour, c.minute, 0), kUs);
    EXPECT_EQ(date, std::string(" 12/31/2024 ") + c.ending);
  }
}

TEST(FileEntryTest, SizeTextGroupsAndHasNoDigitForZero) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, ""},
      {1, "1"},
      {999, "999"},
      {1000, "1,000"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {5368709120ULL, "5,368,709,120"},
      {18446744073709551615ULL, "18,446,744,073,709,551,615"}};
  for (const auto& [size, text] : cases) EXPECT_EQ(SizeText(size, kUs), text) << size;
  TextStore store;
  FileEntry empty;
  ASSERT_TRUE(store.Store("empty", "", platform::PackDosDateTime(1980, 1, 1, 0, 0, 0), {}, empty));
  EXPECT_EQ(DetailLine(empty, kUs), " 01/01/1980 12:00a ( bytes)");
}

TEST(FileEntryTest, OtherSeparators) {
  platform::LocaleSeparators german{".", ":", "."};
  uint32_t stamp = platform::PackDosDateTime(2007, 11, 5, 9, 8, 0);
  EXPECT_EQ(DateText(stamp, german), " 11.05.2007 09:08a");
  EXPECT_EQ(SizeText(1234567, german), "1.234.567");
  platform::LocaleSeparators narrow{"/", ":", "\xE2\x80\xAF"};  // narrow no-break space
  EXPECT_EQ(SizeText(1000, narrow),
            "1\xE2\x80\xAF"
            "000");
}

}  // namespace
}  // namespace dirtwin::core
