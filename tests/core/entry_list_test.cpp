// The sorted entry lists: order, the duplicate rule, batches against one-at-a-time adds.
#include "core/entry_list.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/name_collator.h"

namespace dirtwin::core {
namespace {

// An entry's texts, held by the test until a list copies or a batch stores them.
struct Made {
  std::string text;
  uint32_t stamp;
  std::string key;
};

Made Entry(const std::string& name, uint32_t stamp, const std::string& rest = " date") {
  static const platform::NameCollator collator("C");
  return {" " + name + "\r" + rest, stamp, collator.SortKey(name)};
}

EntryBatch Batch(const std::vector<Made>& made) {
  EntryBatch batch;
  for (const Made& m : made) batch.Add(m.text, m.stamp, m.key);
  return batch;
}

void Add(EntryList& list, const Made& m) { list.Add(m.text, m.stamp, m.key); }

std::vector<std::string> Names(const EntryList& list) {
  std::vector<std::string> out;
  for (const auto& e : list.Entries()) out.emplace_back(EntryName(e.text()));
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
  // The same name with another line 2 is another entry.
  Add(list, Entry("x", 12, " other"));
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
    entries.push_back(Entry(name, static_cast<uint32_t>(i), random() % 2 ? " a" : " b"));
  }
  EntryList singles, batched;
  for (const auto& e : entries) Add(singles, e);
  batched.AddBatch(Batch({entries.begin(), entries.begin() + 150}));
  batched.AddBatch(Batch({entries.begin() + 150, entries.end()}));
  ASSERT_EQ(singles.Count(), batched.Count());
  for (size_t i = 0; i < singles.Count(); ++i) {
    EXPECT_EQ(singles[i].text(), batched[i].text());
    EXPECT_EQ(singles[i].stamp, batched[i].stamp);
    if (i > 0) {
      EXPECT_LT(EntryList::Order(batched[i - 1], batched[i]), 0);
    }
  }
}

TEST(EntryListTest, ABatchSortedOnManyThreadsKeepsOrderAndTheLastStamp) {
  // Large enough to be sorted in runs on several threads and merged; many entries come more
  // than once, in different runs, and the last of them in the batch gives the stamp.
  std::mt19937 random(11);
  std::vector<Made> entries;
  std::map<std::string, uint32_t> last_stamp;
  const char* stems[] = {"Report", "report", "photo", "IMG", "\xC3\xA9t\xC3\xA9", "a"};
  for (uint32_t i = 0; i < 120000; ++i) {
    std::string name = std::string(stems[random() % 6]) + std::to_string(random() % 40000);
    entries.push_back(Entry(name, i, random() % 4 ? " a" : " b"));
    last_stamp[entries.back().text] = i;
  }
  EntryList list;
  list.AddBatch(Batch(entries));
  ASSERT_EQ(list.Count(), last_stamp.size());
  for (size_t i = 0; i < list.Count(); ++i) {
    ASSERT_EQ(list[i].stamp, last_stamp.at(std::string(list[i].text()))) << i;
    if (i > 0) {
      ASSERT_LT(EntryList::Order(list[i - 1], list[i]), 0) << i;
    }
  }
  EXPECT_TRUE(list.HasEqualNames());  // Report1 and report1
}

}  // namespace
}  // namespace dirtwin::core
