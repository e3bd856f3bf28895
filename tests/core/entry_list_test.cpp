// The sorted entry lists: order, the duplicate rule, batches against one-at-a-time adds.
#include "core/entry_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/name_collator.h"

namespace dirtwin::core {
namespace {

// An entry's name and facts, held by the test until a batch stores them. Two entries of one
// name are the same entry when their date lines are: the same minute and size.
struct Made {
  std::string name;
  uint32_t stamp;
  uint64_t size;
  std::string key;
};

Made Entry(const std::string& name, uint32_t stamp, uint64_t size = 0) {
  static const platform::NameCollator collator("C");
  return {name, stamp, size, collator.SortKey(name)};
}

EntryBatch Batch(const std::vector<Made>& made) {
  EntryBatch batch;
  for (const Made& m : made) {
    FileFacts facts;
    facts.identity.size = m.size;
    EXPECT_TRUE(batch.store.Store(m.name, m.key, m.stamp, facts, batch.entries.emplace_back()));
  }
  return batch;
}

// What tells two entries apart: the name and the date line.
std::string Shown(const FileEntry& e) { return std::string(e.name()) + "|" + DetailLine(e); }

// A batch of one entry: the list's way of taking a single entry at its sorted place.
void Add(EntryList& list, const Made& m) { list.AddBatch(Batch({m})); }

std::vector<std::string> Names(const EntryList& list) {
  std::vector<std::string> out;
  for (const auto& e : list.Entries()) out.emplace_back(e.name());
  return out;
}

TEST(EntryListTest, OrderIgnoresCaseButKeepsCaseVariantsApart) {
  EntryList list;
  list.AddBatch(
      Batch({Entry("c.txt", 1), Entry("B.TXT", 2), Entry("a.txt", 3), Entry("b.txt", 4)}));
  // b.txt and B.TXT are two files: equal by name, apart by their bytes.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a.txt", "B.TXT", "b.txt", "c.txt"}));
}

TEST(EntryListTest, NamesThatArePrefixesOrderByNameFirst) {
  EntryList list;
  list.AddBatch(Batch({Entry("abc.txt", 1), Entry("abc", 2), Entry("ab-c", 3), Entry("abc d", 4)}));
  std::vector<std::string> names = Names(list);
  EXPECT_EQ(names.front(), "ab-c");
  EXPECT_EQ(names[1], "abc");  // the shorter name before its extensions, whatever line 2 holds
}

TEST(EntryListTest, AnEqualEntryIsNotAddedTwiceAndTakesTheNewStamp) {
  EntryList list;
  list.AddBatch(Batch({Entry("x", 10), Entry("y", 20)}));
  list.AddBatch(Batch({Entry("x", 11), Entry("z", 30)}));
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list[0].stamp(), 11u);
  // The same name with another date line (another size) is another entry.
  Add(list, Entry("x", 12, 1));
  EXPECT_EQ(list.Count(), 4u);
  Add(list, Entry("y", 21));
  EXPECT_EQ(list.Count(), 4u);
  EXPECT_EQ(list[2].stamp(), 21u);
  // Within one batch, the later of two equal entries gives the stamp.
  EntryList one;
  one.AddBatch(Batch({Entry("q", 1), Entry("q", 2)}));
  ASSERT_EQ(one.Count(), 1u);
  EXPECT_EQ(one[0].stamp(), 2u);
}

TEST(EntryListTest, KnowsWhenNamesDifferOnlyInCase) {
  // The matching looks for runs of equal names only where this says there are some.
  EntryList batch;
  batch.AddBatch(Batch({Entry("x", 1), Entry("y", 2)}));
  EXPECT_FALSE(batch.HasEqualNames());
  batch.AddBatch(Batch({Entry("x", 3)}));  // the same entry again
  EXPECT_FALSE(batch.HasEqualNames());
  batch.AddBatch(Batch({Entry("Y", 4)}));  // loaded again without clearing
  EXPECT_TRUE(batch.HasEqualNames());
  EntryList other;
  other.AddBatch(Batch({Entry("q", 1)}));
  batch.Swap(other);
  EXPECT_FALSE(batch.HasEqualNames());
  EXPECT_TRUE(other.HasEqualNames());
  other.Clear();
  EXPECT_FALSE(other.HasEqualNames());

  EntryList singles;
  Add(singles, Entry("b", 1));
  Add(singles, Entry("a", 2));
  EXPECT_FALSE(singles.HasEqualNames());
  Add(singles, Entry("A", 3));
  EXPECT_TRUE(singles.HasEqualNames());
  EntryList one_batch;
  one_batch.AddBatch(Batch({Entry("Q", 1), Entry("r", 2), Entry("q", 3)}));
  EXPECT_TRUE(one_batch.HasEqualNames());
}

TEST(EntryListTest, BatchesGiveTheSameListAsSingleAdds) {
  std::mt19937 random(7);
  std::vector<Made> entries;
  const char* stems[] = {"Alpha", "alpha", "beta", "Beta", "gamma", "delta", "\xC3\xA9t\xC3\xA9"};
  for (int i = 0; i < 400; ++i) {
    std::string name = std::string(stems[random() % 7]) + std::to_string(random() % 50);
    entries.push_back(Entry(name, static_cast<uint32_t>(i), random() % 2));
  }
  EntryList singles, batched;
  for (const auto& e : entries) Add(singles, e);
  batched.AddBatch(Batch({entries.begin(), entries.begin() + 150}));
  batched.AddBatch(Batch({entries.begin() + 150, entries.end()}));
  ASSERT_EQ(singles.Count(), batched.Count());
  for (size_t i = 0; i < singles.Count(); ++i) {
    EXPECT_EQ(Shown(singles[i]), Shown(batched[i]));
    EXPECT_EQ(singles[i].stamp(), batched[i].stamp());
    if (i > 0) {
      EXPECT_LT(EntryList::Order(batched[i - 1], batched[i]), 0);
    }
  }
}

TEST(EntryListTest, AListingSortedOnManyThreadsIsInTheListsOrder) {
  // Distinct names, as a directory has them, enough to be split over several threads; case
  // variants and names that share long beginnings, so many keys tie in their first bytes.
  std::mt19937 random(11);
  std::vector<Made> made;
  std::set<std::string> names;
  const char* stems[] = {"Report", "report", "photo_2015", "IMG", "\xC3\xA9t\xC3\xA9", "a"};
  while (names.size() < 120000) {
    std::string name = std::string(stems[random() % 6]) + std::to_string(random() % 100000);
    if (names.insert(name).second)
      made.push_back(Entry(name, static_cast<uint32_t>(random() % 1000)));
  }
  EntryBatch batch = Batch(made);
  std::vector<FileEntry> expected = batch.entries;
  std::stable_sort(expected.begin(), expected.end(), [](const FileEntry& x, const FileEntry& y) {
    return EntryList::Order(x, y) < 0;
  });
  SortDistinctEntries(batch.entries);
  ASSERT_EQ(batch.entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(Shown(batch.entries[i]), Shown(expected[i])) << i;
  }
  // Added as sorted, it is taken as it is and merged with what the list holds.
  EntryList list;
  Add(list, Entry("Report5", 7));
  batch.sorted = true;
  const size_t count = batch.entries.size();
  list.AddBatch(std::move(batch));
  EXPECT_EQ(list.Count(), count + (names.count("Report5") ? 0 : 1));
  for (size_t i = 1; i < list.Count(); ++i) {
    ASSERT_LT(EntryList::Order(list[i - 1], list[i]), 0) << i;
  }
  EXPECT_TRUE(list.HasEqualNames());  // Report1 and report1
}

// A key that begins with a shared folder key orders and pairs exactly as the same key in one
// piece, wherever it is split, against keys split elsewhere or not at all.
TEST(EntryListTest, AKeySplitIntoAFolderKeyOrdersAsTheWholeKey) {
  std::mt19937 random(19);
  TextStore store;
  std::vector<std::pair<std::string, FileEntry>> keyed;
  std::vector<SharedFolder> folders;
  for (int i = 0; i < 300; ++i) {
    std::string key;
    const size_t size = random() % 40;
    static constexpr char kBytes[] = {'\x00', '\x01', '\x02', 'a', 'b', '\xff'};
    for (size_t k = 0; k < size; ++k) key.push_back(kBytes[random() % std::size(kBytes)]);
    if (i % 7 == 0 && !keyed.empty()) key = keyed[random() % keyed.size()].first;  // equal ones
    size_t split = random() % 3 == 0 ? 0 : random() % (key.size() + 1);
    SharedFolder folder;
    if (split > 0) {
      folder =
          store.KeepFolder(std::string_view(key).substr(0, split), "f" + std::to_string(i) + "/");
    }
    if (i % 3 == 1 && !folders.empty()) {  // another file of a folder already kept
      folder = folders[random() % folders.size()];
      key = std::string(folder.key()) + key;
      split = folder.key().size();
    }
    if (split > 0) folders.push_back(folder);
    FileEntry entry;
    const std::string own = "n" + std::to_string(i);
    ASSERT_TRUE(
        store.Store(own, std::string_view(key).substr(split), 0, {}, entry, nullptr, folder));
    EXPECT_EQ(entry.HasFolderKey(), split > 0);
    EXPECT_EQ(entry.SortKey(), key);
    EXPECT_EQ(entry.name(), std::string(folder.path()) + own);
    keyed.emplace_back(key, entry);
  }
  for (const auto& [key_a, a] : keyed) {
    for (const auto& [key_b, b] : keyed) {
      const int whole = key_a.compare(key_b);
      ASSERT_EQ(EntryList::NameOrder(a, b), (whole > 0) - (whole < 0))
          << ::testing::PrintToString(key_a) << " " << ::testing::PrintToString(key_b);
      ASSERT_EQ(EntryList::EqualNames(a, b), whole == 0);
    }
  }
}

// Keys made again from the names (ASCII names the default collator weighs without ICU) order
// and pair exactly as the same keys stored, flat and in a tree, mixed with names keyed by ICU
// and with keys stored for names that could have been made.
TEST(EntryListTest, KeysMadeFromNamesOrderAsStoredKeys) {
  const platform::NameCollator& collator = platform::DefaultCollator();
  const std::vector<std::string> leaves = {"a",
                                           "A",
                                           "a.txt",
                                           "A.TXT",
                                           "a-b",
                                           "a_b",
                                           "a b",
                                           "ab",
                                           "file1",
                                           "file10",
                                           "file2",
                                           "r\xC3\xA9sum\xC3\xA9",
                                           "resume",
                                           "Resume",
                                           "stra\xC3\x9F"
                                           "e",
                                           "strasse",
                                           "x\xFFy",
                                           "zz",
                                           std::string(40, 'q'),
                                           std::string(40, 'q') + "r",
                                           "scan_2018_1.h",
                                           "scan_2018_10.h"};
  const std::vector<std::string> folders = {
      "", "sub/", "SUB/", "sub/deep/", "other/", "longfoldername_a/", "longfoldername_b/"};
  TextStore store;
  std::vector<std::pair<std::string, FileEntry>> keyed;
  for (const std::string& folder_path : folders) {
    std::string folder_key;
    if (!folder_path.empty()) {
      folder_key.push_back('\x02');
      folder_key += collator.SortKey(folder_path.substr(0, folder_path.find('/')));
      folder_key.push_back('\0');
      if (folder_path == "sub/deep/")
        folder_key += std::string("\x02") + collator.SortKey("deep") + '\0';
      folder_key.push_back('\x01');
    }
    // Each tree folder's key kept twice, so some entries share it and some only equal it.
    const SharedFolder kept[2] = {store.KeepFolder(folder_key, folder_path),
                                  store.KeepFolder(folder_key, folder_path)};
    for (size_t i = 0; i < leaves.size(); ++i) {
      const std::string& leaf = leaves[i];
      const std::string key = collator.SortKey(leaf);
      const bool from_name = collator.KeysWithoutIcu(leaf) && i % 3 != 0;
      FileEntry entry;
      // A tree's own folder goes as the top folder key; a flat list has no folder key.
      const SharedFolder shared =
          folder_path.empty() ? (i % 2 ? TextStore::TopFolder() : SharedFolder()) : kept[i % 2];
      ASSERT_TRUE(store.Store(leaf, key, 0, {}, entry, nullptr, shared, from_name));
      EXPECT_EQ(entry.SortKey(), std::string(shared.key()) + key) << folder_path + leaf;
      EXPECT_EQ(entry.name(), folder_path + leaf);
      keyed.emplace_back(std::string(shared.key()) + key, entry);
    }
  }
  for (const auto& [key_a, a] : keyed) {
    for (const auto& [key_b, b] : keyed) {
      const int whole = key_a.compare(key_b);
      ASSERT_EQ(EntryList::NameOrder(a, b), (whole > 0) - (whole < 0))
          << a.name() << " / " << b.name();
      ASSERT_EQ(EntryList::EqualNames(a, b), whole == 0);
    }
  }
}

// The sort a listing gets reads keys a few bytes at a time: names that are the starts of
// others, keys holding zeros (names with invalid bytes), keys stored and keys made from names,
// case variants (equal keys) and files of a tree's folders, in parts of every size, come out
// in the list's order, each entry with its own key prefix.
TEST(EntryListTest, SortingByPiecesOfKeysGivesTheListsOrder) {
  const platform::NameCollator& collator = platform::DefaultCollator();
  std::mt19937 random(23);
  std::set<std::string> names;
  for (size_t k = 1; k <= 60; ++k) {
    names.insert(std::string(k, 'a'));
    names.insert(std::string(k, 'a') + "b");
    names.insert(std::string(k, 'A'));
  }
  for (int n = 0; n < 10;
       ++n) {  // a run of case variants longer than the runs sorted by comparison
    names.insert("longcommonprefix_" + std::to_string(n));
    names.insert("LONGCOMMONPREFIX_" + std::to_string(n));
  }
  const char* stems[] = {"IMG_2023", "img_2023",          "IMG_20230", "x\xFF",  "x\xFE",
                         "x",        "\xC3\xA9t\xC3\xA9", "scan 1",    "scan-1", "scan_1"};
  while (names.size() < 40000) {
    names.insert(std::string(stems[random() % std::size(stems)]) +
                 std::to_string(random() % 30000));
  }
  TextStore store;
  const SharedFolder folders[] = {
      {},
      TextStore::TopFolder(),
      store.KeepFolder("\x02" + collator.SortKey("sub") + '\0' + '\x01', "sub/"),
      store.KeepFolder("\x02" + collator.SortKey("SUB") + '\0' + '\x01', "SUB/")};
  for (const SharedFolder folder : folders) {
    SCOPED_TRACE(folder.path());
    std::vector<FileEntry> entries;
    std::vector<std::string> keys;
    for (const std::string& name : names) {
      const std::string key = collator.SortKey(name);
      const bool from_name = collator.KeysWithoutIcu(name) && random() % 4 != 0;
      ASSERT_TRUE(store.Store(name, key, static_cast<uint32_t>(random() % 1000), {},
                              entries.emplace_back(), nullptr, folder, from_name));
    }
    std::shuffle(entries.begin(), entries.end(), random);
    std::vector<FileEntry> expected = entries;
    std::stable_sort(expected.begin(), expected.end(), [](const FileEntry& x, const FileEntry& y) {
      return EntryList::Order(x, y) < 0;
    });
    // Only the long run of case variants: its equal keys are found without a comparison.
    std::vector<FileEntry> variants;
    for (const FileEntry& e : entries) {
      const std::string name(e.name());
      if (name.find("ommonprefix_") != std::string::npos ||
          name.find("OMMONPREFIX_") != std::string::npos) {
        variants.push_back(e);
      }
    }
    ASSERT_EQ(variants.size(), 20u);
    EXPECT_TRUE(SortDistinctEntries(variants));
    // The list without its case variants has no equal names, in every part.
    std::vector<FileEntry> distinct;
    for (size_t i = 0; i < expected.size(); ++i) {
      if (i == 0 || !EntryList::EqualNames(expected[i - 1], expected[i])) {
        distinct.push_back(expected[i]);
      }
    }
    std::shuffle(distinct.begin(), distinct.end(), random);
    EXPECT_FALSE(SortDistinctEntries(distinct));
    for (size_t size : {size_t{1}, size_t{13}, size_t{200}, entries.size()}) {
      std::vector<FileEntry> part(entries.begin(), entries.begin() + static_cast<ptrdiff_t>(size));
      std::vector<FileEntry> want(part);
      std::stable_sort(want.begin(), want.end(), [](const FileEntry& x, const FileEntry& y) {
        return EntryList::Order(x, y) < 0;
      });
      bool equal_names = false;
      for (size_t i = 1; i < size; ++i) {
        equal_names = equal_names || EntryList::EqualNames(want[i - 1], want[i]);
      }
      EXPECT_EQ(SortDistinctEntries(part), equal_names) << size;
      for (size_t i = 0; i < size; ++i) {
        ASSERT_EQ(part[i].data, want[i].data) << size << " " << i << " " << want[i].name();
        ASSERT_EQ(part[i].key_prefix, want[i].key_prefix) << size << " " << i;
      }
    }
  }
}

}  // namespace
}  // namespace dirtwin::core
