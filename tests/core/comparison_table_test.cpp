// The comparison table's vocabulary: clear, append, the row count floor, marks, swap, rows
// that index two lists.
#include "core/comparison_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/table_builder.h"
#include "tests/support/table_entries.h"

namespace dirtwin::core {
namespace {

// Entries for the table's rows to point at: a (stamp 5), another a (6), b (7).
class ComparisonTableTest : public ::testing::Test {
 protected:
  const FileEntry* a() const { return a_; }
  const FileEntry* a2() const { return a2_; }
  const FileEntry* b() const { return b_; }

 private:
  testing::TableEntries entries_;
  const FileEntry* a_ = entries_.Entry("a", 5);
  const FileEntry* a2_ = entries_.Entry("a", 6);
  const FileEntry* b_ = entries_.Entry("b", 7);
};

TEST_F(ComparisonTableTest, StartsAndClearsToOneEmptyRow) {
  ComparisonTable table;
  EXPECT_EQ(table.RowCount(), 1);
  testing::AppendRow(table, a(), b());
  table.SetMarked(Side::kSource, 0, true);
  table.Clear();
  EXPECT_EQ(table.RowCount(), 1);
  for (Side side : {Side::kSource, Side::kTarget}) {
    EXPECT_FALSE(table.HoldsFile(side, 0));
    EXPECT_FALSE(table.Marked(side, 0));
  }
  table.SetRowCount(-3);
  EXPECT_EQ(table.RowCount(), 1);
}

TEST_F(ComparisonTableTest, AppendFillsTopDownAndLoweringRemovesTheSpareRow) {
  ComparisonTable table;
  table.Clear();
  testing::AppendRow(table, a(), a2());
  testing::AppendRow(table, b(), nullptr);
  EXPECT_EQ(table.RowCount(), 3);  // the empty row below the last one appended
  testing::LowerRowCount(table);
  ASSERT_EQ(table.RowCount(), 2);
  EXPECT_EQ(table.File(Side::kSource, 0), a());
  EXPECT_EQ(table.File(Side::kTarget, 0), a2());
  EXPECT_EQ(table.NewerSide(0), Side::kTarget);
  EXPECT_EQ(table.NewerSide(1), std::nullopt);  // one-sided: no newer file
  EXPECT_TRUE(table.HoldsFile(Side::kSource, 1));
  EXPECT_FALSE(table.HoldsFile(Side::kTarget, 1));
  EXPECT_EQ(table.File(Side::kSource, 1)->name(), "b");
  // Nothing appended: the row count goes 1 -> 0 -> 1.
  table.Clear();
  testing::LowerRowCount(table);
  EXPECT_EQ(table.RowCount(), 1);
  EXPECT_FALSE(table.HoldsFile(Side::kSource, 0));
}

TEST_F(ComparisonTableTest, MarksAndSwapKeepEachMarkBesideItsFile) {
  ComparisonTable table;
  table.Clear();
  testing::AppendRow(table, a(), a2());
  testing::AppendRow(table, b(), nullptr);
  testing::AppendRow(table, nullptr, b());
  testing::LowerRowCount(table);
  table.SetMarked(Side::kSource, 0, true);
  table.SetMarked(Side::kSource, 1, false);
  table.SetMarked(Side::kSource, 2, true);  // no source file: not a row a command acts on
  EXPECT_TRUE(table.IsMarkedRow(0));
  EXPECT_FALSE(table.IsMarkedRow(1));
  EXPECT_FALSE(table.IsMarkedRow(2));
  table.SwapSides();
  EXPECT_TRUE(table.Marked(Side::kTarget, 0));
  EXPECT_EQ(table.File(Side::kTarget, 0), a());
  EXPECT_EQ(table.NewerSide(0), Side::kSource);
  EXPECT_FALSE(table.IsMarkedRow(0));
  table.SwapSides();
  EXPECT_TRUE(table.IsMarkedRow(0));
  EXPECT_EQ(table.NewerSide(0), Side::kTarget);
}

TEST_F(ComparisonTableTest, RowsIndexTheListsTheyAreBuiltFromInEightBytes) {
  std::vector<FileEntry> source{*a(), *b()}, target{*a2()};
  ComparisonTable table;
  testing::AppendRow(table, a(), nullptr);  // dropped with the rows appended before
  table.IndexLists(source, target, 3);
  ASSERT_EQ(table.RowCount(), 3);
  EXPECT_FALSE(table.HoldsFile(Side::kSource, 0));
  table.SetListRow(0, &source[0], &target[0]);
  table.SetListRow(1, &source[1], nullptr);
  table.SetListRow(2, nullptr, &target[0]);
  EXPECT_EQ(table.File(Side::kSource, 0), &source[0]);
  EXPECT_EQ(table.File(Side::kTarget, 0), &target[0]);
  EXPECT_EQ(table.File(Side::kSource, 1), &source[1]);
  EXPECT_EQ(table.File(Side::kTarget, 1), nullptr);
  EXPECT_EQ(table.File(Side::kSource, 2), nullptr);
  EXPECT_EQ(table.NewerSide(0), Side::kTarget);
  // A mark lives beside its index and leaves it as it is.
  table.MarkAll(Side::kSource);
  table.SetMarked(Side::kTarget, 2, true);
  EXPECT_TRUE(table.IsMarkedRow(0));
  EXPECT_TRUE(table.IsMarkedRow(1));
  EXPECT_FALSE(table.Marked(Side::kSource, 2));
  EXPECT_EQ(table.File(Side::kTarget, 2), &target[0]);
  table.SetMarked(Side::kSource, 1, false);
  EXPECT_EQ(table.File(Side::kSource, 1), &source[1]);
  // The owner swaps the lists' contents and then the table's sides.
  source.swap(target);
  table.SwapSides();
  EXPECT_EQ(table.File(Side::kSource, 0), &source[0]);
  EXPECT_EQ(table.File(Side::kTarget, 1), &target[1]);
  EXPECT_EQ(table.File(Side::kTarget, 1)->name(), "b");
  EXPECT_EQ(table.NewerSide(0), Side::kSource);
  EXPECT_TRUE(table.Marked(Side::kTarget, 0));
  EXPECT_FALSE(table.Marked(Side::kTarget, 1));
  EXPECT_TRUE(table.IsMarkedRow(2));
  table.UnmarkAll();
  EXPECT_FALSE(table.Marked(Side::kSource, 2));
  EXPECT_EQ(table.File(Side::kSource, 2), &source[0]);

  std::vector<FileEntry> many(1000, *a());
  ComparisonTable large;
  large.IndexLists(many, many, 1000);
  EXPECT_LE(large.FootprintBytes(), 8u * 1000);
  large.SetListRow(999, nullptr, &many[999]);
  EXPECT_EQ(large.File(Side::kTarget, 999), &many[999]);
  EXPECT_FALSE(large.HoldsFile(Side::kSource, 999));
  // Cleared, the table indexes no lists and takes appended rows again.
  table.Clear();
  testing::AppendRow(table, nullptr, b());
  testing::LowerRowCount(table);
  EXPECT_EQ(table.File(Side::kTarget, 0), b());
  EXPECT_FALSE(table.HoldsFile(Side::kSource, 0));
}

}  // namespace
}  // namespace dirtwin::core
