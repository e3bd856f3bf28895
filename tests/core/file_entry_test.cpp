// Entry texts made from the facts: the date text, the size text and the detail line; the facts
// kept beside the name.
#include "core/file_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos_time.h"
#include "platform/name_collator.h"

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
  EXPECT_EQ(entry.SortKey(), "key");
  EXPECT_FALSE(entry.HasFolderKey());
  EXPECT_EQ(DetailLine(entry, kUs), " 03/07/1998 02:05p (12,345 bytes)");
  EXPECT_EQ(entry.size(), 12345u);
  EXPECT_EQ(entry.identity().inode, 42u);
  EXPECT_EQ(entry.identity().mtime_nsec, 5u);
  EXPECT_EQ(entry.attributes(), 0x21u);
  // A name too long for an entry is refused, nothing stored.
  EXPECT_FALSE(store.Store(std::string(70000, 'n'), "", stamp, facts, entry));
  EXPECT_EQ(entry.name(), "REPORT.TXT");
}

// What an entry keeps of its file, at the edges of every field's packing: each value comes
// back exactly as it went in.
TEST(FileEntryTest, FactsComeBackExactlyAtEveryEdge) {
  struct Case {
    uint64_t device, inode, size;
    int64_t sec;
    uint32_t nsec, attributes;
    size_t name_size, key_size;
    bool hash;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 1, 0, false},
      {2049, 127, 128, 1'700'000'000, 999'999'999, 0x21, 127, 127, false},
      {UINT64_MAX, UINT64_MAX, uint64_t{INT64_MAX}, INT64_C(0xFFFFFFFF), 1, 0x23, 128, 128, true},
      {1, 1u << 31, 5'000'000'000, INT64_C(0x100000000), 500, 0x20, 1024, 0x7FFF, true},
      {7, 42, 1, -1, 7, 0x3F, 65535, 0, false},
      {8, 43, 2, INT64_MIN, 0, 0x01, 2, 3, true},
  };
  TextStore store;
  for (const Case& c : cases) {
    const std::string name(c.name_size, 'n');
    const std::string key(c.key_size, 'k');
    const FileFacts facts{{c.device, c.inode, c.size, c.sec, c.nsec}, c.attributes};
    const platform::ContentHash hash{0x0123456789ABCDEFu, 0xFEDCBA9876543210u};
    FileEntry entry;
    ASSERT_TRUE(store.Store(name, key, 0x5A5A5A5Au, facts, entry, c.hash ? &hash : nullptr));
    SCOPED_TRACE(c.name_size);
    EXPECT_EQ(entry.name(), name);
    EXPECT_EQ(entry.SortKey(), key);
    EXPECT_EQ(entry.stamp(), 0x5A5A5A5Au);
    const FileFacts back = entry.facts();
    EXPECT_EQ(back.identity.device, c.device);
    EXPECT_EQ(back.identity.inode, c.inode);
    EXPECT_EQ(back.identity.size, c.size);
    EXPECT_EQ(entry.size(), c.size);
    EXPECT_EQ(back.identity.mtime_sec, c.sec);
    EXPECT_EQ(back.identity.mtime_nsec, c.nsec);
    EXPECT_EQ(back.attributes, c.attributes | (c.hash ? kAttrContentHash : 0u));
    ASSERT_EQ(entry.content_hash().has_value(), c.hash);
    if (c.hash) {
      EXPECT_EQ(entry.content_hash()->high, hash.high);
      EXPECT_EQ(entry.content_hash()->low, hash.low);
    }
  }
  // A key one byte too long for an entry is refused.
  FileEntry entry;
  EXPECT_FALSE(store.Store("n", std::string(0x8000, 'k'), 0, {}, entry));
}

// A tree's file keeps its own name and refers to its folder, whose path and key the files of
// that folder share: its name reads as the whole path and its key as the folder's and its own,
// at the edges of what an entry holds (the whole path at most 65,535 bytes), in the side's own
// folder (no folder part) and in deep ones.
TEST(FileEntryTest, ATreeFileSharesItsFoldersPathAndKey) {
  struct Case {
    size_t levels;     // of the folder's path, each a component and '/'; 0: the side's own folder
    size_t component;  // the size of each component
    size_t own;        // the size of the file's own name
    bool from_name;    // its key made again from its own name
    bool fits;
  };
  const Case cases[] = {
      {0, 0, 1, false, true},        {0, 0, 65535, false, true}, {0, 0, 65536, false, false},
      {1, 1, 1, true, true},         {1000, 1, 255, true, true},  // a thousand levels deep
      {1, 65533, 1, true, true},      // the folder's path takes all but a byte of the limit
      {1, 65534, 1, false, false},    // the whole path one byte too long
      {2, 32000, 1533, false, true},  // at the limit exactly, a key of three-byte sizes
      {2, 32000, 1534, true, false},
  };
  const platform::NameCollator& collator = platform::DefaultCollator();
  TextStore store;
  FileEntry before;
  ASSERT_TRUE(store.Store("before", "", 0, {}, before));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + " x " + std::to_string(c.component) + " + " +
                 std::to_string(c.own));
    std::string path;
    for (size_t i = 0; i < c.levels; ++i) {
      path.append(c.component, static_cast<char>('a' + i % 26)).push_back('/');
    }
    const std::string folder_key = "\x02" + path + "\x01";  // any bytes will do here
    const SharedFolder folder =
        c.levels == 0 ? TextStore::TopFolder() : store.KeepFolder(folder_key, path);
    EXPECT_EQ(folder.path(), path);
    EXPECT_EQ(folder.key(), c.levels == 0 ? TextStore::kTopFolderKey : folder_key);
    // Two files of the folder, named alike but for their last letters.
    const std::string own = std::string(c.own - 1, 'n') + "x";
    const std::string other = std::string(c.own - 1, 'n') + "y";
    const std::string own_key = c.from_name ? collator.SortKey(own) : std::string(300, '\x05');
    const FileFacts facts{{3, 77, 1234, 1'700'000'000, 5}, 0x21};
    FileEntry entry = before, second;
    ASSERT_EQ(store.Store(own, own_key, 0x5A5A5A5Au, facts, entry, nullptr, folder, c.from_name),
              c.fits);
    if (!c.fits) {
      EXPECT_EQ(entry.data, before.data);  // nothing stored
      continue;
    }
    ASSERT_TRUE(store.Store(other, own_key, 0, {}, second, nullptr, folder, c.from_name));
    const EntryName name = entry.name();
    EXPECT_TRUE(name == path + own);
    EXPECT_EQ(name.size(), path.size() + own.size());
    EXPECT_EQ(name.folder(), c.levels == 0 ? "" : path);
    EXPECT_EQ(std::string(name), path + own);
    // The folder's path text is the folder's own, not a copy of it.
    EXPECT_EQ(second.name().folder().data(), name.folder().data());
    EXPECT_TRUE(second.name() == path + other);
    EXPECT_EQ(name.compare(second.name()), -1);
    EXPECT_TRUE(entry.HasFolderKey());
    const std::string key = std::string(folder.key()) + own_key;
    EXPECT_TRUE(entry.SortKey() == key);
    uint64_t prefix = 0;
    for (size_t i = 0; i < 8; ++i) {
      prefix = prefix << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    }
    EXPECT_EQ(entry.key_prefix, prefix);
    EXPECT_EQ(entry.stamp(), 0x5A5A5A5Au);
    EXPECT_EQ(entry.identity().inode, 77u);
    EXPECT_EQ(entry.size(), 1234u);
    EXPECT_EQ(entry.attributes(), 0x21u);
  }
  EXPECT_TRUE(before.name() == "before");
  EXPECT_FALSE(before.HasFolderKey());

  // Files stored long after their folders, blocks away from them, still find them.
  const SharedFolder folders[] = {store.KeepFolder("\x02one\x01", "one/"),
                                  store.KeepFolder("\x02two\x01", "two/")};
  std::vector<FileEntry> files(20000);
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(
        store.Store("f" + std::to_string(i), "k", 0, {}, files[i], nullptr, folders[i % 2]));
  }
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(files[i].name() == (i % 2 ? "two/f" : "one/f") + std::to_string(i)) << i;
    ASSERT_EQ(files[i].SortKey(), (i % 2 ? "\x02two\x01k" : "\x02one\x01k")) << i;
  }
}

// Entries keep their device as a byte where they can: a listing that meets more devices than
// that keeps the rest whole, and every entry still gives its own.
TEST(FileEntryTest, EveryDeviceComesBackPastTheSharedTable) {
  TextStore store;
  std::vector<FileEntry> entries(600);
  for (size_t i = 0; i < entries.size(); ++i) {
    FileFacts facts;
    facts.identity.device = 0xD0000000u + i;
    ASSERT_TRUE(store.Store("f", "", 0, facts, entries[i]));
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    ASSERT_EQ(entries[i].identity().device, 0xD0000000u + i) << i;
  }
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
  // Separators of any length, none at all included, appended after what the text holds.
  platform::LocaleSeparators long_ones{". ", " h ", "'\xE2\x80\xAF"};
  std::string text = "x";
  AppendDateText(text, stamp, long_ones);
  AppendSizeText(text, 1234567, long_ones);
  EXPECT_EQ(text,
            "x 11. 05. 2007 09 h 08a1'\xE2\x80\xAF"
            "234'\xE2\x80\xAF"
            "567");
  platform::LocaleSeparators none{"", "", ""};
  EXPECT_EQ(DateText(stamp, none), " 11052007 0908a");
  EXPECT_EQ(SizeText(1234567, none), "1234567");
  EXPECT_EQ(SizeText(999, none), "999");
}

}  // namespace
}  // namespace dirtwin::core
