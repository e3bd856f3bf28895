// The grid as assistive technologies read it, through Qt's accessibility offscreen.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QRadioButton>
#include <QTest>
#include <string>

#include "app/main_form.h"
#include "app/string_grid.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

// Rows: a (source only, marked), b (pair), c (target only).
class AccessibilityTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    source.File("a", std::string(2048, 'x'));
    source.SetTime("a", LocalSeconds(1998, 1, 12, 11, 40, 0));
    source.File("b");
    target.File("b");
    target.File("c");
    OpenBoth();
    ASSERT_EQ(Table().RowCount(), 3);
    grid = form->StringGrid1;
    iface = QAccessible::queryAccessibleInterface(grid);
    ASSERT_NE(iface, nullptr);
    table = iface->tableInterface();
    ASSERT_NE(table, nullptr);
  }
  QAccessibleInterface* Cell(int row, int column) { return table->cellAt(row, column); }
  std::string Name(int row, int column) {
    QAccessibleInterface* cell = Cell(row, column);
    return cell ? cell->text(QAccessible::Name).toStdString() : "(none)";
  }

  app::StringGrid* grid = nullptr;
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
  EXPECT_EQ(iface->childCount(), 9);

  EXPECT_EQ(Name(0, 1), "a, 01/12/1998 11:40a (2,048 bytes)");
  EXPECT_EQ(Name(1, 2).substr(0, 3), "b, ");
  EXPECT_EQ(Name(0, 2), "") << "no file across from a one-sided one";
  EXPECT_EQ(Name(2, 1), "");
  EXPECT_EQ(Name(3, 0), "(none)") << "past the last row";
  EXPECT_EQ(Name(0, 3), "(none)") << "past the last column";

  // The same object each time, found back by its index.
  QAccessibleInterface* cell = Cell(1, 2);
  EXPECT_EQ(Cell(1, 2), cell);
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
  grid->SetCol(3);
  QAccessibleInterface* current = Cell(1, 2);
  EXPECT_TRUE(current->state().selected);
  EXPECT_TRUE(current->state().focused);
  EXPECT_FALSE(Cell(1, 1)->state().selected);
  EXPECT_EQ(iface->focusChild(), current);
  EXPECT_EQ(table->selectedCells(), QList<QAccessibleInterface*>{current});
  // Focus elsewhere: still selected, no longer focused.
  form->AllFiles->setFocus();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !grid->hasFocus(); }, 5000));
  EXPECT_FALSE(current->state().focused);
  EXPECT_TRUE(current->state().selected);
  EXPECT_EQ(iface->focusChild(), nullptr);
}

TEST_F(AccessibilityTest, ARebuildOffersOnlyTheRowsThatAreLeft) {
  QAccessibleInterface* gone = Cell(2, 1);
  ASSERT_NE(gone, nullptr);
  form->AlikeFiles->click();
  ASSERT_EQ(Table().RowCount(), 1);
  EXPECT_EQ(table->rowCount(), 1);
  EXPECT_EQ(iface->childCount(), 3);
  EXPECT_EQ(Cell(2, 1), nullptr);
  EXPECT_FALSE(gone->isValid()) << "a cell kept from before knows its row has gone";
  EXPECT_EQ(Name(0, 1).substr(0, 3), "b, ");
}

}  // namespace
}  // namespace dirtwin::testing
