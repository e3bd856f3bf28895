// The grid as assistive technologies read it, through Qt's accessibility offscreen.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QRadioButton>
#include <QTest>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/string_grid.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

// Rows: a (source only, marked), b (pair), c (target only).
class AccessibilityTest : public WindowTest {
 protected:
  // The files are written before OpenBoth, since that call lists them. The rows come out by name,
  // so a, b and c are rows 0, 1 and 2 in each test that adds nothing. The count is asserted
  // because the tests address rows by number.
  void SetUp() override {
    WindowTest::SetUp();
    // The size and time are fixed so that the whole name of this cell can be compared: 2048 bytes
    // reads as "2,048 bytes" and 11:40 as "11:40a".
    source.File("a", std::string(2048, 'x'));
    source.SetTime("a", LocalSeconds(1998, 1, 12, 11, 40, 0));
    source.File("b");
    target.File("b");
    target.File("c");
    OpenBoth();
    ASSERT_EQ(Table().RowCount(), 3);
    grid = Grid();
    iface = QAccessible::queryAccessibleInterface(grid);
    ASSERT_NE(iface, nullptr);
    table = iface->tableInterface();
    ASSERT_NE(table, nullptr);
  }
  // Takes columns as the accessible table counts them, 0 to 2, which are not the grid's own column
  // numbers. Outside the shown rows and columns the result is null, so callers that dereference it
  // must stay in range.
  QAccessibleInterface* Cell(int row, int column) { return table->cellAt(row, column); }
  // "(none)" keeps a cell that does not exist apart from one that exists with an empty name, as
  // across from a one-sided file.
  std::string Name(int row, int column) {
    QAccessibleInterface* cell = Cell(row, column);
    return cell ? cell->text(QAccessible::Name).toStdString() : "(none)";
  }
  std::string Description(int row, int column) {
    QAccessibleInterface* cell = Cell(row, column);
    return cell ? cell->text(QAccessible::Description).toStdString() : "(none)";
  }

  app::StringGrid* grid = nullptr;
  // Owned by Qt's accessibility cache, not by the test, so it is never deleted here. The table
  // pointer below is another view of the same object and lives no longer than it.
  QAccessibleInterface* iface = nullptr;
  QAccessibleTableInterface* table = nullptr;
};

TEST_F(AccessibilityTest, TheGridIsATableOfItsShownColumns) {
  EXPECT_EQ(iface->role(), QAccessible::Table);
  EXPECT_EQ(table->rowCount(), 3);
  // The hidden target mark column is not one of them.
  ASSERT_EQ(table->columnCount(), 3);
  EXPECT_EQ(table->columnDescription(0), QStringLiteral("Mark"));
  EXPECT_EQ(table->columnDescription(1), QStringLiteral("Source"));
  EXPECT_EQ(table->columnDescription(2), QStringLiteral("Target"));
  // 3 rows of 3 shown columns make 9 children; a fourth, hidden column would make 12.
  EXPECT_EQ(iface->childCount(), 9);

  EXPECT_EQ(Name(0, 1), "a, 01/12/1998 11:40a (2,048 bytes)");
  // No time was set for b, so only the part of its name before the date can be compared.
  EXPECT_EQ(Name(1, 2).substr(0, 3), "b, ");
  EXPECT_EQ(Name(0, 2), "") << "no file across from a one-sided one";
  EXPECT_EQ(Name(2, 1), "");
  EXPECT_EQ(Name(3, 0), "(none)") << "past the last row";
  EXPECT_EQ(Name(0, 3), "(none)") << "past the last column";

  // The same object each time, found back by its index.
  QAccessibleInterface* cell = Cell(1, 2);
  EXPECT_EQ(Cell(1, 2), cell);
  // Children are numbered row by row: row 1, column 2 is 1 * 3 + 2 = 5.
  EXPECT_EQ(iface->child(1 * 3 + 2), cell);
  EXPECT_EQ(iface->indexOfChild(cell), 5);
  EXPECT_EQ(cell->parent(), iface);
  EXPECT_EQ(cell->tableCellInterface()->rowIndex(), 1);
  EXPECT_EQ(cell->tableCellInterface()->columnIndex(), 2);
}

TEST_F(AccessibilityTest, AMarkedRowsMarkIsChecked) {
  grid->SetRow(0);
  QTest::keyClick(grid, Qt::Key_Space);
  ASSERT_TRUE(Table().IsMarkedRow(0));
  for (int row = 0; row < 3; ++row) {
    const QAccessible::State state = Cell(row, 0)->state();
    EXPECT_TRUE(state.checkable) << row;
    // Row 2 is checkable as well although c has no source file to mark; that it cannot be used
    // shows in its disabled state instead.
    EXPECT_EQ(bool(state.checked), row == 0) << row;
    EXPECT_FALSE(Cell(row, 1)->state().checkable) << "a file cell is no check box";
  }
  // Unmarked by toggling leaves " ", which is not checked either.
  grid->SetRow(0);
  QTest::keyClick(grid, Qt::Key_Space);
  EXPECT_FALSE(Cell(0, 0)->state().checked);
}

TEST_F(AccessibilityTest, TheCurrentCellIsTheSelectedAndFocusedOne) {
  grid->SetRow(1);
  // Grid column 3 is the target file and accessible column 2, because the hidden mark column, grid
  // column 2, is skipped in the accessible count.
  grid->SetCol(3);
  QAccessibleInterface* current = Cell(1, 2);
  EXPECT_TRUE(current->state().selected);
  EXPECT_TRUE(current->state().focused);
  EXPECT_FALSE(Cell(1, 1)->state().selected);
  EXPECT_EQ(iface->focusChild(), current);
  // One cell is selected, not its whole row.
  EXPECT_EQ(table->selectedCells(), QList<QAccessibleInterface*>{current});
  // Focus elsewhere: still selected, no longer focused.
  Named<QRadioButton>(*form, "AllFiles")->setFocus();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !grid->hasFocus(); }, 60000));
  EXPECT_FALSE(current->state().focused);
  EXPECT_TRUE(current->state().selected);
  EXPECT_EQ(iface->focusChild(), nullptr);
}

TEST_F(AccessibilityTest, ARebuildOffersOnlyTheRowsThatAreLeft) {
  // Fetched before the rebuild and kept on purpose: the pointer is used again after its row has
  // gone, so a rebuild may make the cell invalid but must not free it at once.
  QAccessibleInterface* gone = Cell(2, 1);
  ASSERT_NE(gone, nullptr);
  Named<QRadioButton>(*form, "AlikeFiles")->click();
  ASSERT_EQ(Table().RowCount(), 1);
  EXPECT_EQ(table->rowCount(), 1);
  EXPECT_EQ(iface->childCount(), 3);
  EXPECT_EQ(Cell(2, 1), nullptr);
  EXPECT_FALSE(gone->isValid()) << "a cell kept from before knows its row has gone";
  // Only b is on both sides, so it moves up from row 1 to row 0, and the cell there must read the
  // new row.
  EXPECT_EQ(Name(0, 1).substr(0, 3), "b, ");
}

TEST_F(AccessibilityTest, MarkCellsAreNamedAfterTheFileTheyMark) {
  EXPECT_EQ(Name(0, 0), "Mark a");
  EXPECT_EQ(Name(1, 0), "Mark b");
  EXPECT_EQ(Name(2, 0), "Nothing to mark") << "c has no source file";
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(bool(Cell(row, 0)->state().disabled), row == 2) << row;
    // Holds for row 2 too: its source cell is empty, yet only the mark cell is disabled.
    EXPECT_FALSE(Cell(row, 1)->state().disabled) << row;
  }
  // The marks belong to the source side, whichever folder it holds now.
  form->OnSwap();
  EXPECT_EQ(Name(0, 0), "Nothing to mark");
  EXPECT_EQ(Name(2, 0), "Mark c");
  EXPECT_FALSE(Cell(2, 0)->state().disabled);
}

TEST_F(AccessibilityTest, EachFileCellSaysHowItStandsAgainstTheOneAcross) {
  const int64_t old_time = LocalSeconds(2020, 1, 1, 10, 0, 0);
  const int64_t new_time = LocalSeconds(2021, 6, 1, 12, 0, 0);
  source.SetTime("b", old_time);
  target.SetTime("b", old_time);
  source.File("d");
  target.File("d");
  source.SetTime("d", new_time);
  target.SetTime("d", old_time);
  // Opened again so that d is listed and the new times are read; d becomes row 3.
  OpenBoth();
  ASSERT_EQ(Table().RowCount(), 4);
  struct Case {
    int row;
    std::string source, target;
  };
  auto check = [&](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE("row " + std::to_string(c.row));
      EXPECT_EQ(Description(c.row, 1), c.source);
      EXPECT_EQ(Description(c.row, 2), c.target);
    }
  };
  check({{0, "Source, only on this side", "Target, no file on this side"},
         {1, "Source, same time", "Target, same time"},
         {2, "Source, no file on this side", "Target, only on this side"},
         {3, "Source, newer", "Target, older"}});
  EXPECT_EQ(Description(0, 0), "Mark");

  // The newer file is the same one after a swap, now on the other side.
  form->OnSwap();
  // Row 1 is left out, since equal times read the same from either side.
  check({{0, "Source, no file on this side", "Target, only on this side"},
         {3, "Source, older", "Target, newer"}});

  // Why each row of Different Files is there.
  Named<QRadioButton>(*form, "DifferentFiles")->click();
  // b has equal times and drops out, so a and c are rows 0 and 1 and d moves from row 3 to row 2.
  ASSERT_EQ(Table().RowCount(), 3);
  check({{0, "Source, no file on this side", "Target, only on this side"},
         {1, "Source, only on this side", "Target, no file on this side"},
         {2, "Source, older", "Target, newer"}});
}

// Under another rule the verdict joins what is said, once, and a highlight the rule takes away
// is not read out either.
TEST_F(AccessibilityTest, AFileCellNamesItsVerdictOnceAsTheRuleHasIt) {
  const int64_t old_time = LocalSeconds(2020, 1, 1, 10, 0, 0);
  const int64_t new_time = LocalSeconds(2021, 6, 1, 12, 0, 0);
  source.SetTime("b", old_time);  // b: empty on both sides, the same time
  target.SetTime("b", old_time);
  source.File("d", "abc");  // d: the same size, the target newer
  target.File("d", "abd");
  source.SetTime("d", old_time);
  target.SetTime("d", new_time);
  source.File("e", "abcdef");  // e: sizes differ, the same time
  target.File("e", "abc");
  source.SetTime("e", old_time);
  target.SetTime("e", old_time);
  OpenBoth();
  // The rows by name are a, b, c, d, e, so a new file sorting before one of these would shift the
  // numbers.
  const int b = 1, d = 3, e = 4;
  ASSERT_EQ(Table().RowCount(), 5);
  // Only d is read on both sides, because its wording can differ by direction; b and e have equal
  // times, and their source cell is enough.
  struct Case {
    const char* rule;
    std::string b, d_source, d_target, e;
  };
  // The verdict is added only where it says something new. For b under CompareTimeSize "same time"
  // already covers it, while d gets "times differ" and e, 6 bytes against 3, "sizes differ".
  // CompareContent also gives e "sizes differ"; d, 3 bytes on both sides, gets "content differs".
  // Under CompareSize d loses older and newer, as its time no longer counts.
  const Case cases[] = {
      {"CompareSize", "Source, same time, same size", "Source, same size", "Target, same size",
       "Source, same time, sizes differ"},
      {"CompareContent", "Source, same time, same content", "Source, older, content differs",
       "Target, newer, content differs", "Source, same time, sizes differ"},
      {"CompareTimeSize", "Source, same time", "Source, older, times differ",
       "Target, newer, times differ", "Source, same time, sizes differ"},
      {"CompareTime", "Source, same time", "Source, older", "Target, newer", "Source, same time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // The rule's text is the object name of its menu action. Triggering it must update the
    // descriptions by itself, as the sides are not opened again between cases.
    Named<QAction>(*form, c.rule)->trigger();
    EXPECT_EQ(Description(b, 1), c.b);
    EXPECT_EQ(Description(d, 1), c.d_source);
    EXPECT_EQ(Description(d, 2), c.d_target);
    EXPECT_EQ(Description(e, 1), c.e);
  }
}

TEST_F(AccessibilityTest, EachColumnHasAHeaderThatNamesIt) {
  std::vector<QAccessibleInterface*> headers;
  for (int column = 0; column < table->columnCount(); ++column) {
    SCOPED_TRACE("column " + std::to_string(column));
    // As a reader asks for it: through the column's cell in the first row.
    const QList<QAccessibleInterface*> found =
        Cell(0, column)->tableCellInterface()->columnHeaderCells();
    ASSERT_EQ(found.size(), 1);
    QAccessibleInterface* header = found.front();
    EXPECT_EQ(header->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(header->text(QAccessible::Name), table->columnDescription(column));
    EXPECT_EQ(header->parent(), iface);
    EXPECT_EQ(Cell(2, column)->tableCellInterface()->columnHeaderCells(),
              QList<QAccessibleInterface*>{header})
        << "one header for the whole column";
    // Left edge and width tie the header to its column; its height and vertical place are not
    // checked.
    EXPECT_EQ(header->rect().left(), Cell(0, column)->rect().left());
    EXPECT_EQ(header->rect().width(), Cell(0, column)->rect().width());
    headers.push_back(header);
  }
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[0]->text(QAccessible::Name), QStringLiteral("Mark"));
  EXPECT_EQ(headers[1]->text(QAccessible::Name), QStringLiteral("Source"));
  EXPECT_EQ(headers[2]->text(QAccessible::Name), QStringLiteral("Target"));
  // The cells keep their indexes: the headers are not counted among them.
  EXPECT_EQ(iface->childCount(), 9);
  // A header names the table as its parent but has no child index there, so the row * 3 + column
  // numbering of the cells stays intact.
  EXPECT_EQ(iface->indexOfChild(headers[1]), -1);
}

}  // namespace
}  // namespace dirtwin::testing
