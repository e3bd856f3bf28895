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
  EXPECT_EQ(list[0].stamp, 11u);
  // The same name with another date line (another size) is another entry.
  Add(list, Entry("x", 12, 1));
  EXPECT_EQ(list.Count(), 4u);
  Add(list, Entry("y", 21));
  EXPECT_EQ(list.Count(), 4u);
  EXPECT_EQ(list[2].stamp, 21u);
  // Within one batch, the later of two equal entries gives the stamp.
  EntryList one;
  one.AddBatch(Batch({Entry("q", 1), Entry("q", 2)}));
  ASSERT_EQ(one.Count(), 1u);
  EXPECT_EQ(one[0].stamp, 2u);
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
    EXPECT_EQ(singles[i].stamp, batched[i].stamp);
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
  std::vector<std::string_view> folders;
  for (int i = 0; i < 300; ++i) {
    std::string key;
    const size_t size = random() % 40;
    static constexpr char kBytes[] = {'\x00', '\x01', '\x02', 'a', 'b', '\xff'};
    for (size_t k = 0; k < size; ++k) key.push_back(kBytes[random() % std::size(kBytes)]);
    if (i % 7 == 0 && !keyed.empty()) key = keyed[random() % keyed.size()].first;  // equal ones
    size_t split = random() % 3 == 0 ? 0 : random() % (key.size() + 1);
    std::string_view folder = store.Keep(std::string_view(key).substr(0, split));
    if (i % 3 == 1 && !folders.empty()) {  // another file of a folder already kept
      folder = folders[random() % folders.size()];
      key = std::string(folder) + key;
      split = folder.size();
    }
    if (split > 0) folders.push_back(folder);
    FileEntry entry;
    ASSERT_TRUE(store.Store("n" + std::to_string(i), std::string_view(key).substr(split), 0, {},
                            entry, nullptr, split > 0 ? folder : std::string_view()));
    EXPECT_EQ(entry.HasFolderKey(), split > 0);
    EXPECT_EQ(std::string(entry.folder_key()) + std::string(entry.own_key()), key);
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

}  // namespace
}  // namespace dirtwin::core
