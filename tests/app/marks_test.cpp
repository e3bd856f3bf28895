// Marks, the grid's keys and the side swap, driven with real clicks and keys.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QRadioButton>
#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "app/grid_columns.h"
#include "app/main_window.h"
#include "app/panel.h"
#include "app/settings_file.h"
#include "app/speed_button.h"
#include "app/string_grid.h"
#include "tests/support/table_entries.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

// A marked cell in the lists of marks below; an unmarked one is "".
const std::string kMark("x");

// Rows: a (source only), b (pair), c (target only), d (source only).
class MarksTest : public WindowTest {
 protected:
  // Five files make four rows because b exists on both sides. The files are created before
  // OpenBoth so that the listing it makes already holds them. The target's b is a year newer than
  // the source's, so that pair differs in time.
  void SetUp() override {
    WindowTest::SetUp();
    source.File("a");
    source.File("b");
    target.File("b");
    target.File("c");
    source.File("d");
    source.SetTime("b", LocalSeconds(2020, 1, 1, 10, 0, 0));
    target.SetTime("b", LocalSeconds(2021, 1, 1, 10, 0, 0));
    OpenBoth();
    // The vectors expected below have one entry for each of four rows. If this assertion fails,
    // googletest skips the test body, so grid is not used while it is still null.
    ASSERT_EQ(Table().RowCount(), 4);
    grid = Grid();
  }

  std::vector<std::string> Marks(int col = app::kSourceMarkCol) {
    std::vector<std::string> out;
    for (int row = 0; row < Table().RowCount(); ++row) {
      out.emplace_back(Table().Marked(app::ColumnAt(col).side, row) ? kMark : "");
    }
    return out;
  }
  void Put(int col, int row) {
    grid->SetRow(row);
    grid->SetCol(col);
  }
  QPoint Centre(int col, int row) const { return CellArea(col, row).center(); }

  // Borrowed from the window and set once in SetUp; the tests must not delete it.
  app::StringGrid* grid = nullptr;
};

TEST_F(MarksTest, DoubleClickTogglesTheRowOfTheClickedCell) {
  // On the target file of row 1: its source mark toggles, since the row decides.
  QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier, Centre(3, 1));
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_EQ(grid->Col(), 3);
  EXPECT_EQ(Marks(), (std::vector<std::string>{"", kMark, "", ""}));
  QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier, Centre(1, 1));
  EXPECT_EQ(Marks(), (std::vector<std::string>{"", "", "", ""})) << "unmarked by toggling";
  EXPECT_FALSE(Table().IsMarkedRow(1));
  // Row 2 has no source file: nothing changes.
  QTest::mouseDClick(grid, Qt::LeftButton, Qt::NoModifier, Centre(1, 2));
  EXPECT_EQ(Marks(), (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(Marks(app::kTargetMarkCol), (std::vector<std::string>{"", "", "", ""}));
}

TEST_F(MarksTest, SpaceTogglesAndMovesDownShiftSpaceMovesUp) {
  struct Step {
    Qt::KeyboardModifiers modifiers;
    int row_after;
  };
  Put(1, 0);
  // Down over every row, toggling each; row 2 (no source file) moves on unchanged.
  for (const Step& s : std::vector<Step>{{Qt::NoModifier, 1},
                                         {Qt::ControlModifier, 2},
                                         {Qt::NoModifier, 3},
                                         {Qt::NoModifier, 3}}) {
    // From row 0 the four presses act on rows 0, 1, 2 and 3 and leave the cursor on 1, 2, 3 and 3.
    // Ctrl on the second press makes no difference, and the column stays at 1 throughout.
    QTest::keyClick(grid, Qt::Key_Space, s.modifiers);
    EXPECT_EQ(grid->Row(), s.row_after);
    EXPECT_EQ(grid->Col(), 1);
  }
  // On the last row the space bar toggles and the cursor stays.
  EXPECT_EQ(Marks(), (std::vector<std::string>{kMark, kMark, "", kMark}));
  // Up with Shift alone; Shift with Ctrl or Alt goes down again.
  QTest::keyClick(grid, Qt::Key_Space, Qt::ShiftModifier);
  // The press acted on row 3 before moving, which took away the mark set by the last step of the
  // loop.
  EXPECT_EQ(grid->Row(), 2);
  QTest::keyClick(grid, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(grid->Row(), 1);
  // The second Shift press started on row 2, where there is nothing to toggle, so only the mark of
  // row 3 has gone.
  EXPECT_EQ(Marks(), (std::vector<std::string>{kMark, kMark, "", ""}));
  QTest::keyClick(grid, Qt::Key_Space, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(grid->Row(), 2);
  // The press started on row 1 and unmarked it, then moved down. The modifiers must therefore be
  // compared as a whole: testing for the Shift bit alone would send the cursor up to row 0.
  EXPECT_EQ(Marks(), (std::vector<std::string>{kMark, "", "", ""}));
  QTest::keyClick(grid, Qt::Key_Space, Qt::ShiftModifier | Qt::AltModifier);
  EXPECT_EQ(grid->Row(), 3);
  Put(1, 0);
  QTest::keyClick(grid, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(grid->Row(), 0) << "the first row with Shift stays";
  EXPECT_EQ(Marks()[0], "");
}

TEST_F(MarksTest, HeldSpaceBarTogglesARunOfRows) {
  Put(0, 0);
  // Imitates the keyboard's auto-repeat: three presses, the second and third flagged as repeats,
  // and a single release at the end. QTest::keyClick would send a release after each press.
  for (int i = 0; i < 3; ++i) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "),
                    /*autorep=*/i > 0);
    // sendEvent delivers at once and does not take ownership, so an event on the stack is fine
    // here; postEvent would need one on the heap.
    QApplication::sendEvent(grid, &press);
  }
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
  QApplication::sendEvent(grid, &release);
  // The presses acted on rows 0, 1 and 2. Row 2 has no source file, and row 3 was reached by the
  // last move but not toggled.
  EXPECT_EQ(Marks(), (std::vector<std::string>{kMark, kMark, "", ""}));
  EXPECT_EQ(grid->Row(), 3);
}

TEST_F(MarksTest, ArrowsStepOverTheHiddenColumn) {
  struct Case {
    int from;
    Qt::Key key;
    int to;
  };
  for (const Case& c : std::vector<Case>{{0, Qt::Key_Right, 1},
                                         {1, Qt::Key_Right, 3},
                                         {3, Qt::Key_Right, 3},
                                         {3, Qt::Key_Left, 1},
                                         {1, Qt::Key_Left, 0},
                                         {0, Qt::Key_Left, 0}}) {
    // Shift must neither change the step nor stop it, so each case runs both with and without it
    // and expects the same cell.
    for (Qt::KeyboardModifiers m :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
      // The previous key moved the cursor, so each round starts again from its own column. Row 2
      // has a neighbour above and below, which would show a stray vertical move.
      Put(c.from, 2);
      QTest::keyClick(grid, c.key, m);
      EXPECT_EQ(grid->Col(), c.to) << "from " << c.from << " key " << c.key << " mods " << m;
      EXPECT_EQ(grid->Row(), 2);
    }
  }
  // Up and down move the row and keep the column.
  Put(3, 2);
  QTest::keyClick(grid, Qt::Key_Up);
  EXPECT_EQ(grid->Row(), 1);
  QTest::keyClick(grid, Qt::Key_Down);
  QTest::keyClick(grid, Qt::Key_Down);
  // From row 1 the first two presses reach rows 2 and 3; this third one is the press that has
  // nowhere to go.
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(grid->Row(), 3) << "no further than the last row";
  EXPECT_EQ(grid->Col(), 3);
  EXPECT_EQ(Marks(), (std::vector<std::string>{"", "", "", ""})) << "arrows mark nothing";
  // Ctrl+Home and Ctrl+End go to the first and the last cell; Home and End keep the row.
  QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(std::pair(grid->Col(), grid->Row()), std::pair(0, 0));
  QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(std::pair(grid->Col(), grid->Row()), std::pair(3, 3));
  QTest::keyClick(grid, Qt::Key_Up);
  QTest::keyClick(grid, Qt::Key_Home);
  // Up went from row 3 to row 2, and Home then changed only the column.
  EXPECT_EQ(std::pair(grid->Col(), grid->Row()), std::pair(0, 2));
}

TEST_F(MarksTest, MouseClickMovesTheCurrentCell) {
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, Centre(3, 2));
  EXPECT_EQ(grid->Col(), 3);
  EXPECT_EQ(grid->Row(), 2);
  // Below the last row there is no cell: the cursor stays.
  QTest::mouseClick(grid, Qt::LeftButton, Qt::NoModifier, QPoint(30, 4 * 37 + 20));
  // The cursor was left on row 2, not on the last row, so a click that was clamped to the nearest
  // row would show up here as row 3.
  EXPECT_EQ(grid->Row(), 2);
}

TEST_F(MarksTest, MarkAllAndUnMarkAllFromButtonAndMenu) {
  QTest::mouseClick(Named<app::SpeedButton>(*form, "SpeedMarkBtn"), Qt::LeftButton);
  EXPECT_EQ(Marks(), (std::vector<std::string>{kMark, kMark, "", kMark}));
  EXPECT_EQ(Marks(app::kTargetMarkCol), (std::vector<std::string>{"", "", "", ""}));
  form->OnSwap();  // the marks go into the hidden column
  form->OnSwap();
  form->OnSwap();
  ASSERT_EQ(Marks(app::kTargetMarkCol), (std::vector<std::string>{kMark, kMark, "", kMark}));
  // Mark All marks the new source side; UnMark All empties both mark columns.
  Named<QAction>(*form, "MarkAll1")->trigger();
  EXPECT_EQ(Marks(), (std::vector<std::string>{"", kMark, kMark, ""}));
  Named<QAction>(*form, "UnMarkAll1")->trigger();
  EXPECT_EQ(Marks(), (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(Marks(app::kTargetMarkCol), (std::vector<std::string>{"", "", "", ""}));
  form->OnGridDoubleClick();
  QTest::mouseClick(Named<app::SpeedButton>(*form, "SpeedUnMarkBtn"), Qt::LeftButton);
  EXPECT_EQ(Marks(), (std::vector<std::string>{"", "", "", ""}));
}

// The marks by rule from their keys, with the focus on the grid or on a mode button, on the
// rows of the mode shown; each replaces the marks there were.
TEST_F(MarksTest, MarksByRuleFromTheirKeysOnTheRowsShown) {
  // e: a pair whose source is the newer one.
  source.File("e");
  target.File("e");
  source.SetTime("e", LocalSeconds(2022, 1, 1, 10, 0, 0));
  target.SetTime("e", LocalSeconds(2019, 1, 1, 10, 0, 0));
  OpenBoth();
  ASSERT_EQ(Table().RowCount(), 5);  // a, b, c, d, e
  using Marks5 = std::vector<std::string>;
  const std::string x = kMark;
  struct Case {
    QKeySequence key;
    Marks5 expected;
  };
  const Case cases[] = {
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), {x, "", "", x, x}},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), {x, "", "", x, ""}},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), {x, x, "", x, x}},
      // Inverted from the marks the case before left.
      {QKeySequence(Qt::CTRL | Qt::Key_I), {"", "", "", "", ""}},
      {QKeySequence(Qt::CTRL | Qt::Key_I), {x, x, "", x, x}},
  };
  for (QWidget* focus : {static_cast<QWidget*>(grid),
                         static_cast<QWidget*>(Named<QRadioButton>(*form, "AllFiles"))}) {
    focus->setFocus();
    Put(1, 1);
    form->OnMarkAll();
    QTest::keyClick(grid, Qt::Key_Space);  // b unmarked: a stale mark to clear or keep
    for (const Case& c : cases) {
      QTest::keySequence(focus, c.key);
      EXPECT_EQ(Marks(), c.expected)
          << c.key.toString().toStdString() << " on " << focus->objectName().toStdString();
    }
  }

  // Different Files shows every row here (c too): the menu items act on them the same.
  QTest::mouseClick(Named<QRadioButton>(*form, "DifferentFiles"), Qt::LeftButton);
  ASSERT_EQ(Table().RowCount(), 5);
  Named<QAction>(*form, "MarkNewer1")->trigger();
  EXPECT_EQ(Marks(), (Marks5{x, "", "", x, x}));
  Named<QAction>(*form, "InvertMarks1")->trigger();
  EXPECT_EQ(Marks(), (Marks5{"", x, "", "", ""}));
  Named<QAction>(*form, "MarkSourceOnly1")->trigger();
  EXPECT_EQ(Marks(), (Marks5{x, "", "", x, ""}));
}

// Never Replace Newer Files, off at first and remembered: a Copy of every different file then
// keeps b, whose target is the newer, and names it in the closing summary.
TEST_F(MarksTest, NeverReplaceNewerFilesKeepsTheNewerTargetAndIsRemembered) {
  TempTree config;
  const app::SettingsFile settings(QString::fromStdString(config / "dirtwin32.conf"));
  form->UseSettings(settings);
  QAction* keep = Named<QAction>(*form, "NeverReplaceNewer1");
  ASSERT_TRUE(keep->isCheckable());
  ASSERT_FALSE(keep->isChecked()) << "off at first";
  EXPECT_FALSE(settings.Read().never_replace_newer);
  keep->trigger();
  EXPECT_TRUE(settings.Read().never_replace_newer);

  source.File("b", "older source");
  target.File("b", "edited backup");
  source.SetTime("b", LocalSeconds(2020, 1, 1, 10, 0, 0));
  target.SetTime("b", LocalSeconds(2021, 1, 1, 10, 0, 0));
  OpenBoth();
  QTest::keySequence(grid, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
  ASSERT_EQ(Marks(), (std::vector<std::string>{kMark, kMark, "", kMark}));
  boxes.boxes.clear();
  Named<QAction>(*form, "CopySelected")->trigger();
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].text,
            "Copied 2 of 3 file(s).\r1 file(s) skipped, the target file being newer:\rb");
  EXPECT_EQ(target.Read("b"), "edited backup");
  EXPECT_TRUE(target.Exists("a"));
  EXPECT_TRUE(target.Exists("d"));

  // The choice comes back in the next window; turned off, the copy replaces as ever.
  app::MainWindow next;
  next.UseSettings(settings);
  EXPECT_TRUE(Named<QAction>(next, "NeverReplaceNewer1")->isChecked());
  keep->trigger();
  EXPECT_FALSE(settings.Read().never_replace_newer);
  QTest::keySequence(grid, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
  boxes.boxes.clear();
  Named<QAction>(*form, "CopySelected")->trigger();
  EXPECT_EQ(boxes.boxes.size(), 1u) << "the confirmation alone";
  EXPECT_EQ(target.Read("b"), "older source");
}

TEST_F(MarksTest, SwapTwiceRestoresEverythingAndMarksFollowTheirFiles) {
  Put(3, 2);
  form->OnMarkAll();
  // Only the row changes, so the current cell is now column 3 of row 1. The cursor checks after
  // the swap rely on this.
  Grid()->SetRow(1);
  form->OnGridDoubleClick();  // row 1 now unmarked
  // Copies of everything a swap may exchange, so that later swaps cannot alter a snapshot already
  // taken. Each row adds four texts (source file, source mark, target file, target mark) and two
  // stamps (source, target); the index arithmetic below depends on that order.
  struct Snapshot {
    std::string source_caption, target_caption, source_count, target_count;
    std::vector<std::string> texts;
    std::vector<uint32_t> stamps;
    std::vector<std::string> source_list, target_list;
  };
  auto take = [&] {
    Snapshot s{Named<app::Panel>(*form, "SourcePanel")->Caption(),
               Named<app::Panel>(*form, "TargetPanel")->Caption(),
               Named<app::Panel>(*form, "SourceFiles")->Caption(),
               Named<app::Panel>(*form, "TargetFiles")->Caption(),
               {},
               {},
               {},
               {}};
    for (int row = 0; row < Table().RowCount(); ++row) {
      for (core::Side side : {core::Side::kSource, core::Side::kTarget}) {
        const core::FileEntry* file = Table().File(side, row);
        // A side without a file still adds an empty text, and a stamp of 0 below. Leaving it out
        // would shift the entries of all later rows.
        s.texts.emplace_back(file ? CellLines(*file) : std::string());
        s.texts.emplace_back(Table().Marked(side, row) ? kMark : "");
        s.stamps.push_back(file ? file->stamp() : 0);
      }
    }
    // The two file lists are recorded apart from the table, so a swap that exchanged only one of
    // the two would be noticed.
    for (const auto& e : form->SourceList().Entries()) s.source_list.emplace_back(CellLines(e));
    for (const auto& e : form->TargetList().Entries()) s.target_list.emplace_back(CellLines(e));
    return s;
  };
  const Snapshot before = take();

  Named<QAction>(*form, "Swap")->trigger();
  const Snapshot swapped = take();
  EXPECT_EQ(swapped.source_caption, before.target_caption);
  EXPECT_EQ(swapped.target_caption, before.source_caption);
  EXPECT_EQ(swapped.source_count, before.target_count);
  EXPECT_EQ(swapped.source_list, before.target_list);
  EXPECT_EQ(swapped.target_list, before.source_list);
  for (int row = 0; row < Table().RowCount(); ++row) {
    // Each row holds a side's file text and mark, then the other side's.
    for (int cell = 0; cell < 4; ++cell) {
      // Adding 2 modulo 4 exchanges the halves of a row: cells 0, 1, 2, 3 are compared with 2, 3,
      // 0, 1. In row 1, texts[4] must equal the former texts[6].
      EXPECT_EQ(swapped.texts[row * 4 + cell], before.texts[row * 4 + (cell + 2) % 4]);
    }
    for (int side = 0; side < 2; ++side) {
      // The stamps have two entries to a row, so 1 - side picks the other one: in row 1, index 2
      // is compared with 3 and index 3 with 2.
      EXPECT_EQ(swapped.stamps[row * 2 + side], before.stamps[row * 2 + 1 - side]);
    }
  }
  // Nothing is marked on the new source side; no rebuild ran.
  for (int row = 0; row < Table().RowCount(); ++row) EXPECT_FALSE(Table().IsMarkedRow(row));
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_EQ(grid->Col(), 3);
  EXPECT_TRUE(Named<QRadioButton>(*form, "AllFiles")->isChecked());

  // The first swap came from the menu; this one uses the button, so both routes must lead to the
  // same exchange.
  QTest::mouseClick(Named<app::SpeedButton>(*form, "SpeedSwapBtn"), Qt::LeftButton);
  const Snapshot back = take();
  EXPECT_EQ(back.texts, before.texts);
  EXPECT_EQ(back.stamps, before.stamps);
  EXPECT_EQ(back.source_caption, before.source_caption);
  EXPECT_EQ(back.target_caption, before.target_caption);
  EXPECT_EQ(back.source_count, before.source_count);
  EXPECT_EQ(back.source_list, before.source_list);
  EXPECT_EQ(back.target_list, before.target_list);
  // The mark on a has come back to the source side with its file.
  EXPECT_TRUE(Table().IsMarkedRow(0));
}

TEST_F(MarksTest, MarksHiddenByASwapAreNotActedOnUntilSwappedBack) {
  form->OnMarkAll();
  form->OnSwap();
  // The marked files now stand on the target side: no command may touch them, nor any other.
  for (QAction* command :
       {Named<QAction>(*form, "DeleteSelected"), Named<QAction>(*form, "CopySelected"),
        Named<QAction>(*form, "MoveSelected")}) {
    SCOPED_TRACE(command->objectName().toStdString());
    // Emptied for each command, so that the count below is that command's own.
    boxes.boxes.clear();
    command->trigger();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // An information box, not a confirmation: the command stops before asking anything.
    EXPECT_EQ(boxes.boxes[0].kind, platform::BoxKind::kInformation);
    EXPECT_EQ(boxes.boxes[0].text, "Nothing check marked");
  }
  // source and target still stand for the same folders on disk; only their places in the window
  // were exchanged.
  for (const char* name : {"a", "b", "d"}) EXPECT_TRUE(source.Exists(name)) << name;
  for (const char* name : {"b", "c"}) EXPECT_TRUE(target.Exists(name)) << name;
  // A copy or move in either direction would have put a into the target folder or c into the
  // source folder.
  EXPECT_FALSE(target.Exists("a"));
  EXPECT_FALSE(source.Exists("c"));
  form->OnSwap();
  EXPECT_EQ(Marks(), (std::vector<std::string>{kMark, kMark, "", kMark}));
}

// Uses the base fixture because MarksTest would already have opened both folders.
TEST_F(WindowTest, SwapAndMarksBeforeAnyDirectoryChangeNothing) {
  form->OnMarkAll();
  form->OnGridDoubleClick();
  QTest::keyClick(Grid(), Qt::Key_Space);
  form->OnSwap();
  EXPECT_EQ(Named<app::Panel>(*form, "SourcePanel")->Caption(), "");
  EXPECT_EQ(Named<app::Panel>(*form, "TargetPanel")->Caption(), "");
  EXPECT_TRUE(form->SourceList().Empty());
  EXPECT_TRUE(form->TargetList().Empty());
  // A table with nothing in it still has one row, so the commands above had a row to act on. That
  // row must hold no file and take no mark.
  ASSERT_EQ(form->Table().RowCount(), 1);
  for (core::Side side : {core::Side::kSource, core::Side::kTarget}) {
    EXPECT_FALSE(form->Table().HoldsFile(side, 0));
    EXPECT_FALSE(form->Table().Marked(side, 0));
  }
}

}  // namespace
}  // namespace dirtwin::testing
