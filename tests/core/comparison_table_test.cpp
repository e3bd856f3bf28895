// The comparison table's vocabulary: clear, append, the row count floor, marks, swap.
#include "core/comparison_table.h"

#include <gtest/gtest.h>

namespace dirtwin::core {
namespace {

TEST(ComparisonTableTest, StartsAndClearsToOneEmptyRow) {
  ComparisonTable table;
  EXPECT_EQ(table.RowCount(), 1);
  table.AppendRow(" a\r d", 5, " b\r d", 6);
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

TEST(ComparisonTableTest, AppendFillsTopDownAndLoweringRemovesTheSpareRow) {
  ComparisonTable table;
  table.Clear();
  table.AppendRow(" a\r d", 1, " a\r e", 2);
  table.AppendRow(" b\r d", 0, " ", 0);
  EXPECT_EQ(table.RowCount(), 3);  // the empty row below the last one appended
  table.LowerRowCount();
  ASSERT_EQ(table.RowCount(), 2);
  EXPECT_EQ(table.CellText(kSourceFileCol, 0), " a\r d");
  EXPECT_EQ(table.CellStamp(kTargetFileCol, 0), 2u);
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

TEST(ComparisonTableTest, MarksAndSwapKeepEachMarkBesideItsFile) {
  ComparisonTable table;
  table.Clear();
  table.AppendRow(" a\r d", 3, " a\r e", 4);
  table.AppendRow(" b\r d", 0, " ", 0);
  table.LowerRowCount();
  table.SetCellText(kSourceMarkCol, 0, kMarkGlyph);
  table.SetCellText(kSourceMarkCol, 1, " ");
  EXPECT_TRUE(table.IsMarkedRow(0));
  EXPECT_FALSE(table.IsMarkedRow(1));  // unmarked by toggling
  table.SwapSides();
  EXPECT_EQ(table.CellText(kTargetMarkCol, 0), kMarkGlyph);
  EXPECT_EQ(table.CellText(kTargetFileCol, 0), " a\r d");
  EXPECT_EQ(table.CellStamp(kSourceFileCol, 0), 4u);
  EXPECT_FALSE(table.IsMarkedRow(0));
  table.SwapSides();
  EXPECT_TRUE(table.IsMarkedRow(0));
  EXPECT_EQ(table.CellStamp(kSourceFileCol, 0), 3u);
}

}  // namespace
}  // namespace dirtwin::core
