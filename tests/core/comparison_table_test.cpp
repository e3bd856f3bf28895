// The comparison table's vocabulary: clear, append, the row count floor, marks, swap.
#include "core/comparison_table.h"

#include <gtest/gtest.h>

#include "tests/support/table_entries.h"

namespace dirtwin::core {
namespace {

// Entries for the table's cells to point at: " a\r d" (5), " a\r e" (6), " b\r d" (7).
class ComparisonTableTest : public ::testing::Test {
 protected:
  const FileEntry* a() const { return a_; }
  const FileEntry* a2() const { return a2_; }
  const FileEntry* b() const { return b_; }

 private:
  testing::TableEntries entries_;
  const FileEntry* a_ = entries_.Entry(" a\r d", 5);
  const FileEntry* a2_ = entries_.Entry(" a\r e", 6);
  const FileEntry* b_ = entries_.Entry(" b\r d", 7);
};

TEST_F(ComparisonTableTest, StartsAndClearsToOneEmptyRow) {
  ComparisonTable table;
  EXPECT_EQ(table.RowCount(), 1);
  table.AppendRow(a(), b());
  table.SetCellText(kSourceMarkCol, 0, kMarkGlyph);
  table.Clear();
  EXPECT_EQ(table.RowCount(), 1);
  for (int col = 0; col < kColumnCount; ++col) {
    EXPECT_EQ(table.CellText(col, 0), "");
    EXPECT_EQ(table.CellStamp(col, 0), 0u);
  }
  table.SetRowCount(-3);
  EXPECT_EQ(table.RowCount(), 1);
}

TEST_F(ComparisonTableTest, AppendFillsTopDownAndLoweringRemovesTheSpareRow) {
  ComparisonTable table;
  table.Clear();
  table.AppendRow(a(), a2());
  table.AppendRow(b(), nullptr);
  EXPECT_EQ(table.RowCount(), 3);  // the empty row below the last one appended
  table.LowerRowCount();
  ASSERT_EQ(table.RowCount(), 2);
  EXPECT_EQ(table.CellText(kSourceFileCol, 0), " a\r d");
  EXPECT_EQ(table.CellStamp(kTargetFileCol, 0), 6u);
  EXPECT_EQ(table.CellStamp(kSourceFileCol, 1), 0u);  // one-sided: no stamp
  EXPECT_EQ(table.CellText(kTargetFileCol, 1), " ");
  EXPECT_TRUE(table.HoldsFile(kSourceFileCol, 1));
  EXPECT_FALSE(table.HoldsFile(kTargetFileCol, 1));
  EXPECT_EQ(table.EntryNameAt(kSourceFileCol, 1), "b");
  // Nothing appended: the row count goes 1 -> 0 -> 1.
  table.Clear();
  table.LowerRowCount();
  EXPECT_EQ(table.RowCount(), 1);
  EXPECT_EQ(table.CellText(kSourceFileCol, 0), "");
}

TEST_F(ComparisonTableTest, MarksAndSwapKeepEachMarkBesideItsFile) {
  ComparisonTable table;
  table.Clear();
  table.AppendRow(a(), a2());
  table.AppendRow(b(), nullptr);
  table.LowerRowCount();
  table.SetCellText(kSourceMarkCol, 0, kMarkGlyph);
  table.SetCellText(kSourceMarkCol, 1, " ");
  EXPECT_TRUE(table.IsMarkedRow(0));
  EXPECT_FALSE(table.IsMarkedRow(1));  // unmarked by toggling
  table.SwapSides();
  EXPECT_EQ(table.CellText(kTargetMarkCol, 0), kMarkGlyph);
  EXPECT_EQ(table.CellText(kTargetFileCol, 0), " a\r d");
  EXPECT_EQ(table.CellStamp(kSourceFileCol, 0), 6u);
  EXPECT_FALSE(table.IsMarkedRow(0));
  table.SwapSides();
  EXPECT_TRUE(table.IsMarkedRow(0));
  EXPECT_EQ(table.CellStamp(kSourceFileCol, 0), 5u);
}

}  // namespace
}  // namespace dirtwin::core
