// The picker commands through the real main window: buttons clicked, the browser driven.
#include <gtest/gtest.h>

#include <QAction>
#include <QCursor>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/grid_columns.h"
#include "app/main_window.h"
#include "app/panel.h"
#include "app/speed_button.h"
#include "app/string_grid.h"
#include "core/file_entry.h"
#include "picker/directory_picker.h"
#include "tests/support/modal_script.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::app {
namespace {

using picker::DirectoryPicker;
using testing::Named;
using WhenBrowserOpens = testing::WhenDialogOpens<DirectoryPicker>;

// Runs the directory commands of the main window from the button or menu item, through the browser
// dialog, to the caption, list and table that result. Each test goes through Pick, which installs
// a driver, starts the command and checks that the window was disabled meanwhile and usable again
// after. A caption is the directory plus the mask, and a later pick of that side starts from both.
// The mask in the document is shared by the two sides and changes even when the browser is
// cancelled, so the order of picks within a test matters.
QLineEdit* MaskEdit(DirectoryPicker& dialog) {
  return dialog.findChild<QLineEdit*>(QString::fromLatin1(picker::kMaskEditName));
}

// The names of one side's files as the table shows them, top to bottom.
std::vector<std::string> Column(MainWindow& form, int col) {
  std::vector<std::string> names;
  for (int row = 0; row < form.Table().RowCount(); ++row) {
    // A cell without a file gives null and is left out, so the result can be shorter than the
    // table and its positions are not row numbers.
    const core::FileEntry* file = form.Table().File(app::ColumnAt(col).side, row);
    if (file) names.emplace_back(file->name());
  }
  return names;
}

// Reads what was listed from disk, whatever the selected mode, while Column reads what the table
// shows. In the Different view the two can disagree for the same side.
std::vector<std::string> ListNames(const core::EntryList& list) {
  std::vector<std::string> names;
  for (const core::FileEntry& entry : list.Entries()) {
    names.emplace_back(entry.name());
  }
  return names;
}

// Adds the pick helpers to the window fixture. The helpers use ASSERT, which returns from the
// helper or the action alone, so a test carries on after a failed pick.
class MainFormPickerTest : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The browser opens with its top left corner at the mouse pointer; a fixed pointer gives the
    // first pick test a known corner to compare.
    QCursor::setPos(60, 50);
  }

  // Presses a side's directory button; the action runs on the browser it opens. The window
  // must be disabled while the browser is open, and enabled after with the keyboard in the grid
  // again, whether the user confirmed or cancelled.
  void Pick(Side side, const std::function<void(DirectoryPicker&)>& action, bool menu = false) {
    // The focus starts in the grid, so the last check below tells whether the pick gave it back.
    Grid()->setFocus();
    ASSERT_TRUE(Grid()->hasFocus());
    bool window_enabled_inside = true;
    // Installed before the command is started, because the click or trigger returns only after the
    // browser has closed. The action has to run from inside that call.
    WhenBrowserOpens driver([&](DirectoryPicker& dialog) {
      window_enabled_inside = form->isEnabled();
      action(dialog);
    });
    if (menu) {
      (side == Side::kSource ? Named<QAction>(*form, "Directory1")
                             : Named<QAction>(*form, "TargetDirectory1"))
          ->trigger();
    } else {
      SpeedButton* button = side == Side::kSource
                                ? Named<app::SpeedButton>(*form, "SpeedSourceBtn")
                                : Named<app::SpeedButton>(*form, "SpeedTargetBtn");
      QTest::mouseClick(button, Qt::LeftButton);
    }
    // Checked before the other results: if no browser opened, window_enabled_inside still has its
    // first value and says nothing.
    ASSERT_TRUE(driver.ran()) << "no browser opened";
    EXPECT_FALSE(driver.left_open());
    EXPECT_FALSE(window_enabled_inside);
    EXPECT_TRUE(form->isEnabled());
    // A widget has the keyboard focus only while its window is active, and activation arrives from
    // the window system at its own pace, hence the wait before the focus check.
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get(), 60000));
    EXPECT_TRUE(Grid()->hasFocus());
  }

  // A pick that confirms a directory, leaving the mask edit as it is shown.
  void PickDir(Side side, const std::string& path, bool menu = false) {
    Pick(
        side,
        [&](DirectoryPicker& dialog) {
          // If the path is refused the action ends here without the OK click, so no other
          // directory is confirmed by mistake.
          ASSERT_TRUE(dialog.SetSelection(path));
          QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
        },
        menu);
  }

  // A pick that types a mask, then confirms a directory.
  void PickDirWithMask(Side side, const std::string& path, const QString& mask) {
    Pick(side, [&](DirectoryPicker& dialog) {
      QLineEdit* edit = MaskEdit(dialog);
      // The edit already shows a mask; selecting it makes the typed keys replace it and not add to
      // it.
      edit->selectAll();
      QTest::keyClicks(edit, mask);
      ASSERT_TRUE(dialog.SetSelection(path));
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
  }
};

TEST_F(MainFormPickerTest, FirstPickOfASideListsTheChosenFolder) {
  source.File("b.txt", "bb");
  source.File("A.TXT", "a");
  source.Dir("sub");
  source.File(".hidden", "h");
  ASSERT_EQ(form->Document().Mask(), "*.*");

  QString mask_shown;
  // A value that no path has, so an action that never ran cannot be taken for one that found an
  // empty selection.
  std::string first_selection = "unset";
  QPoint corner;
  Pick(Side::kSource, [&](DirectoryPicker& dialog) {
    mask_shown = MaskEdit(dialog)->text();
    first_selection = dialog.SelectedPath();
    corner = dialog.frameGeometry().topLeft();
    ASSERT_TRUE(dialog.SetSelection(source.path()));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  EXPECT_EQ(mask_shown, QStringLiteral("*.*"));
  // HOME must be set for this test, as the value is compared as a C string.
  EXPECT_EQ(first_selection, std::getenv("HOME"));  // a first pick starts at home
  EXPECT_EQ(corner, QPoint(60, 50));

  EXPECT_EQ(Named<app::Panel>(*form, "SourcePanel")->Caption(), source.path() + "/*.*");
  EXPECT_EQ(Named<app::Panel>(*form, "TargetPanel")->Caption(), "");
  EXPECT_EQ(form->ActiveList(), &form->SourceList());
  // The subdirectory and the dot file are missing from the list although the mask is "*.*"; only
  // the two plain files count.
  EXPECT_EQ(ListNames(form->SourceList()), (std::vector<std::string>{"A.TXT", "b.txt"}));
  EXPECT_EQ(Column(*form, app::kSourceFileCol), (std::vector<std::string>{"A.TXT", "b.txt"}));
  EXPECT_EQ(Named<app::Panel>(*form, "SourceFiles")->Caption(), "2 File(s)");
}

TEST_F(MainFormPickerTest, TypedPathAndAFinalDotMaskPickTheFilesWithoutExtension) {
  target.File("Makefile");
  target.File("README");
  target.File("notes.txt");
  const std::string missing = target / "missing";
  Pick(Side::kTarget, [&](DirectoryPicker& dialog) {
    // The keys sent below include a shortcut, Ctrl+L, and shortcuts work only in an active window.
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 60000));
    QLineEdit* mask = MaskEdit(dialog);
    mask->selectAll();
    QTest::keyClicks(mask, QStringLiteral("*."));
    // A wrong path first: refused, the browser stays.
    QTest::keyClick(&dialog, Qt::Key_L, Qt::ControlModifier);
    QTest::keyClicks(dialog.PathEdit(), QString::fromStdString(missing));
    QTest::keyClick(dialog.PathEdit(), Qt::Key_Return);
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.PathProblem().isEmpty());
    // The second path must replace the refused one. If it were added to the old text, this path
    // would be refused as well and the browser would stay open.
    QTest::keyClick(&dialog, Qt::Key_L, Qt::ControlModifier);
    QTest::keyClicks(dialog.PathEdit(), QString::fromStdString(target.path()));
    QTest::keyClick(dialog.PathEdit(), Qt::Key_Return);
    // The Return before this one only accepts the typed path. This one goes to the widget that
    // then has the focus and confirms the browser.
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
  });
  EXPECT_EQ(Named<app::Panel>(*form, "TargetPanel")->Caption(), target.path() + "/*.");
  // The mask "*." takes names without an extension, so notes.txt stays out.
  EXPECT_EQ(ListNames(form->TargetList()), (std::vector<std::string>{"Makefile", "README"}));
}

TEST_F(MainFormPickerTest, RootAndFolderCaptionsHaveOneSeparator) {
  PickDir(Side::kTarget, "/");
  EXPECT_EQ(Named<app::Panel>(*form, "TargetPanel")->Caption(), "/*.*");
  EXPECT_EQ(form->ActiveList(), &form->TargetList());

  // The same rule for a path handed over with a slash at its end.
  PickDir(Side::kTarget, target.path() + "/");
  EXPECT_EQ(Named<app::Panel>(*form, "TargetPanel")->Caption(), target.path() + "/*.*");
}

TEST_F(MainFormPickerTest, PickingASideAgainStartsAtItsDirectory) {
  const std::string sub = source.Dir("sub");
  PickDirWithMask(Side::kSource, sub, QStringLiteral("*.TXT"));
  ASSERT_EQ(Named<app::Panel>(*form, "SourcePanel")->Caption(), sub + "/*.TXT");

  std::string selected;
  QString shown;
  Pick(Side::kSource, [&](DirectoryPicker& dialog) {
    selected = dialog.SelectedPath();
    shown = MaskEdit(dialog)->text();
    dialog.reject();
  });
  EXPECT_EQ(selected, sub);
  EXPECT_EQ(shown, QStringLiteral("*.TXT"));

  // Cutting the mask off a root caption must leave "/" and not an empty path, which would start
  // the next pick somewhere else.
  PickDir(Side::kSource, "/");
  Pick(Side::kSource, [&](DirectoryPicker& dialog) {
    selected = dialog.SelectedPath();
    dialog.reject();
  });
  EXPECT_EQ(selected, "/");
}

TEST_F(MainFormPickerTest, CancelChangesNothingButTheMask) {
  source.File("one.c");
  PickDir(Side::kSource, source.path());
  const std::string caption = Named<app::Panel>(*form, "SourcePanel")->Caption();
  const int rows = form->Table().RowCount();

  // A typed mask, then Cancel: the side keeps its caption, list and table.
  Pick(Side::kTarget, [&](DirectoryPicker& dialog) {
    QLineEdit* edit = MaskEdit(dialog);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("*.log"));
    // A valid directory is selected on purpose, so that Escape has a choice to discard.
    dialog.SetSelection(source.path());
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  EXPECT_EQ(form->Document().Mask(), "*.log");
  EXPECT_EQ(Named<app::Panel>(*form, "TargetPanel")->Caption(), "");
  EXPECT_EQ(Named<app::Panel>(*form, "SourcePanel")->Caption(), caption);
  EXPECT_EQ(form->ActiveList(), &form->SourceList());
  EXPECT_EQ(form->Table().RowCount(), rows);
  EXPECT_EQ(Column(*form, app::kSourceFileCol), (std::vector<std::string>{"one.c"}));

  // The typed mask is offered to a side without a caption ...
  QString shown;
  Pick(Side::kTarget, [&](DirectoryPicker& dialog) {
    shown = MaskEdit(dialog)->text();
    dialog.reject();
  });
  EXPECT_EQ(shown, QStringLiteral("*.log"));
  // ... and replaced by the side's own mask for a side that has one.
  Pick(Side::kSource, [&](DirectoryPicker& dialog) {
    shown = MaskEdit(dialog)->text();
    dialog.reject();
  });
  EXPECT_EQ(shown, QStringLiteral("*.*"));
  // Opening the browser on the source was enough to change the shared mask from "*.log" back to
  // "*.*", even though that pick was cancelled too.
  EXPECT_EQ(form->Document().Mask(), "*.*");
}

// The source's directory is the second choice for a side without a caption. Only when neither side
// has one does the pick start at home, as in the first test.
TEST_F(MainFormPickerTest, AnEmptySideStartsAtTheOtherSidesFolder) {
  const std::string sub = source.Dir("sub");
  PickDir(Side::kSource, sub);
  std::string selected;
  Pick(Side::kTarget, [&](DirectoryPicker& dialog) {
    selected = dialog.SelectedPath();
    dialog.reject();
  });
  EXPECT_EQ(selected, sub);
}

TEST_F(MainFormPickerTest, MaskIsSharedBetweenTheSides) {
  source.File("a.txt");
  target.File("a.txt");
  target.File("b.dat");

  // A target without a caption takes the mask the source pick left.
  PickDirWithMask(Side::kSource, source.path(), QStringLiteral("*.TXT"));
  PickDir(Side::kTarget, target.path());
  EXPECT_EQ(Named<app::Panel>(*form, "TargetPanel")->Caption(), target.path() + "/*.TXT");
  // The mask "*.TXT" finds a.txt, so case is ignored in the match.
  EXPECT_EQ(ListNames(form->TargetList()), (std::vector<std::string>{"a.txt"}));

  // A target with a caption keeps its own earlier mask.
  PickDirWithMask(Side::kTarget, target.path(), QStringLiteral("*.dat"));
  // Leaves "*.TXT" as the shared mask. The target pick that follows would show it if the target's
  // own "*.dat" did not come first.
  PickDirWithMask(Side::kSource, source.path(), QStringLiteral("*.TXT"));
  PickDir(Side::kTarget, target.path());
  EXPECT_EQ(Named<app::Panel>(*form, "TargetPanel")->Caption(), target.path() + "/*.dat");
  EXPECT_EQ(ListNames(form->TargetList()), (std::vector<std::string>{"b.dat"}));
}

TEST_F(MainFormPickerTest, PickReloadsOnlyItsOwnSideInTheSelectedMode) {
  source.File("same.txt");
  source.File("only_source.txt");
  target.File("same.txt");
  // The same time on both sides makes the pair alike, so the Different view leaves it out and
  // only_source.txt remains.
  target.SetTime("same.txt", 1'000'000'000);
  source.SetTime("same.txt", 1'000'000'000);
  PickDir(Side::kSource, source.path());
  PickDir(Side::kTarget, target.path());
  QTest::mouseClick(Named<QRadioButton>(*form, "DifferentFiles"), Qt::LeftButton);
  ASSERT_TRUE(Named<QRadioButton>(*form, "DifferentFiles")->isChecked());
  EXPECT_EQ(Column(*form, app::kSourceFileCol), (std::vector<std::string>{"only_source.txt"}));

  // New files on both sides; only the side picked again is read.
  source.File("new_source.txt");
  target.File("new_target.txt");
  // A new width before the pick, so that the column checks at the end cannot pass on the widths of
  // the first layout.
  form->resize(form->width() + 37, form->height());
  PickDir(Side::kSource, source.path(), /*menu=*/true);  // the menu item runs the same command

  EXPECT_EQ(ListNames(form->SourceList()),
            (std::vector<std::string>{"new_source.txt", "only_source.txt", "same.txt"}));
  // new_target.txt is on disk but not in the list, which shows that picking the source did not
  // read the target again.
  EXPECT_EQ(ListNames(form->TargetList()), (std::vector<std::string>{"same.txt"}));
  EXPECT_EQ(Column(*form, app::kSourceFileCol),
            (std::vector<std::string>{"new_source.txt", "only_source.txt"}));
  // The source list holds three files, but same.txt is not shown in this mode, so the caption says
  // 2.
  EXPECT_EQ(Named<app::Panel>(*form, "SourceFiles")->Caption(), "2 File(s)");  // the rows shown

  // The columns were laid out for the window's new width.
  const int w = Grid()->ClientWidth();
  // The usual column rule with the width read from the grid: a client width of 709 and a first
  // column of 18 give (709 - 18 - 3) / 2 = 344.
  const int c = (w - Grid()->DefaultColWidth() - 3) / 2;
  EXPECT_EQ(Grid()->ColWidth(app::kSourceFileCol), c);
  EXPECT_EQ(Grid()->ColWidth(app::kTargetFileCol), c);
  // The target panel starts where the source panel ends, with no gap or overlap.
  EXPECT_EQ(Named<app::Panel>(*form, "TargetPanel")->x(),
            Named<app::Panel>(*form, "SourcePanel")->width());
}

}  // namespace
}  // namespace dirtwin::app
