// The sorted entry lists: order, the duplicate rule, batches against one-at-a-time adds.
#include "core/entry_list.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/name_collator.h"

namespace dirtwin::core {
namespace {

FileEntry Entry(const std::string& name, uint32_t stamp, const std::string& rest = " date") {
  static const platform::NameCollator collator("C");
  FileEntry e;
  e.text = " " + name + "\r" + rest;
  e.stamp = stamp;
  e.name_key = collator.SortKey(name);
  return e;
}

std::vector<std::string> Names(const EntryList& list) {
  std::vector<std::string> out;
  for (const auto& e : list.Entries()) out.emplace_back(EntryName(e.text));
  return out;
}

TEST(EntryListTest, OrderIgnoresCaseButKeepsCaseVariantsApart) {
  EntryList list;
  list.AddBatch({Entry("c.txt", 1), Entry("B.TXT", 2), Entry("a.txt", 3), Entry("b.txt", 4)});
  // b.txt and B.TXT are two files: equal by name, apart by their bytes.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a.txt", "B.TXT", "b.txt", "c.txt"}));
}

TEST(EntryListTest, NamesThatArePrefixesOrderByNameFirst) {
  EntryList list;
  list.AddBatch({Entry("abc.txt", 1), Entry("abc", 2), Entry("ab-c", 3), Entry("abc d", 4)});
  std::vector<std::string> names = Names(list);
  EXPECT_EQ(names.front(), "ab-c");
  EXPECT_EQ(names[1], "abc");  // the shorter name before its extensions, whatever line 2 holds
}

TEST(EntryListTest, AnEqualEntryIsNotAddedTwiceAndTakesTheNewStamp) {
  EntryList list;
  list.AddBatch({Entry("x", 10), Entry("y", 20)});
  list.AddBatch({Entry("x", 11), Entry("z", 30)});
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list[0].stamp, 11u);
  // The same name with another line 2 is another entry.
  list.Add(Entry("x", 12, " other"));
  EXPECT_EQ(list.Count(), 4u);
  list.Add(Entry("y", 21));
  EXPECT_EQ(list.Count(), 4u);
  EXPECT_EQ(list[2].stamp, 21u);
  // Within one batch, the later of two equal entries gives the stamp.
  EntryList one;
  one.AddBatch({Entry("q", 1), Entry("q", 2)});
  ASSERT_EQ(one.Count(), 1u);
  EXPECT_EQ(one[0].stamp, 2u);
}

TEST(EntryListTest, KnowsWhenNamesDifferOnlyInCase) {
  // The matching looks for runs of equal names only where this says there are some.
  EntryList batch;
  batch.AddBatch({Entry("x", 1), Entry("y", 2)});
  EXPECT_FALSE(batch.HasEqualNames());
  batch.AddBatch({Entry("x", 3)});  // the same entry again
  EXPECT_FALSE(batch.HasEqualNames());
  batch.AddBatch({Entry("Y", 4)});  // loaded again without clearing
  EXPECT_TRUE(batch.HasEqualNames());
  EntryList other;
  other.AddBatch({Entry("q", 1)});
  batch.Swap(other);
  EXPECT_FALSE(batch.HasEqualNames());
  EXPECT_TRUE(other.HasEqualNames());
  other.Clear();
  EXPECT_FALSE(other.HasEqualNames());

  EntryList singles;
  singles.Add(Entry("b", 1));
  singles.Add(Entry("a", 2));
  EXPECT_FALSE(singles.HasEqualNames());
  singles.Add(Entry("A", 3));
  EXPECT_TRUE(singles.HasEqualNames());
  EntryList one_batch;
  one_batch.AddBatch({Entry("Q", 1), Entry("r", 2), Entry("q", 3)});
  EXPECT_TRUE(one_batch.HasEqualNames());
}

TEST(EntryListTest, BatchesGiveTheSameListAsSingleAdds) {
  std::mt19937 random(7);
  std::vector<FileEntry> entries;
  const char* stems[] = {"Alpha", "alpha", "beta", "Beta", "gamma", "delta", "\xC3\xA9t\xC3\xA9"};
  for (int i = 0; i < 400; ++i) {
    std::string name = std::string(stems[random() % 7]) + std::to_string(random() % 50);
    entries.push_back(Entry(name, static_cast<uint32_t>(i), random() % 2 ? " a" : " b"));
  }
  EntryList singles, batched;
  for (const auto& e : entries) singles.Add(e);
  std::vector<FileEntry> first(entries.begin(), entries.begin() + 150);
  std::vector<FileEntry> second(entries.begin() + 150, entries.end());
  batched.AddBatch(first);
  batched.AddBatch(second);
  ASSERT_EQ(singles.Count(), batched.Count());
  for (size_t i = 0; i < singles.Count(); ++i) {
    EXPECT_EQ(singles[i].text, batched[i].text);
    EXPECT_EQ(singles[i].stamp, batched[i].stamp);
    if (i > 0) {
      EXPECT_LT(EntryList::Order(batched[i - 1], batched[i]), 0);
    }
  }
}

}  // namespace
}  // namespace dirtwin::core
