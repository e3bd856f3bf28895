// The Options menu on the real window: the rule it chooses decides the rows, is named in the
// status line only when it is not the default, gives each pair's verdict to the tool tip and
// the screen reader, and is kept in the settings.
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <algorithm>

#include "app/grid_columns.h"
#include "app/panel.h"
#include "app/settings_file.h"
#include "tests/support/modal_script.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

// Triggers the window's named menu actions against two small temporary folders and reads the
// outcome back from the rows, the status panel, the cell hints, the accessibility interface, the
// document's rule and the settings file. SetUp builds the same three names for each test, opens
// both folders and filters to differing files, so a row that disappears usually means that the
// rule now calls the pair the same. Steps within a test build on the state the earlier ones left.
// A dialog's answer has to be in place before the action that opens it is triggered. Tests of what
// is remembered point the settings at a temporary folder, then start a second window from them.
constexpr int64_t kT = 1600000000;

class OptionsTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // Sizes are 6 and 3 bytes at one identical time, so this pair differs only under a rule that
    // looks at size.
    source.File("truncated", "abcdef");  // same time, another size
    target.File("truncated", "abc");
    source.SetTime("truncated", kT);
    target.SetTime("truncated", kT);
    source.File("near", "abc");  // 0.2 s across a two-second step
    target.File("near", "abc");
    // kT is even, so 1.9 s and 2.1 s after it lie on either side of the even second kT + 2. The
    // default time rule therefore calls the pair different although only 0.2 s separates it. An
    // odd kT would put both times in one step and empty the default listing. The sizes are equal,
    // which keeps the pair out of a comparison by size alone.
    source.SetTime("near", kT + 1, 900000000);
    target.SetTime("near", kT + 2, 100000000);
    source.File(".config", "x");
    // The files are made before the folders are opened; a test that adds or changes files later
    // calls OnRefresh before it looks at the rows.
    OpenBoth();
    Named<QRadioButton>(*form, "DifferentFiles")->click();
  }
  std::string Status() { return Named<app::Panel>(*form, "Panel4")->Caption(); }
  // A missing row gives a placeholder instead of a failure. It contains none of the texts searched
  // for, so a search that must succeed fails with it, but a search that must find nothing would
  // pass. That is why such searches follow a check that the row is listed.
  std::string Hint(std::string_view name) {
    const int row = RowOf(name);
    if (row < 0) return "(no row)";
    return Grid()->CellHints()->CellHint(app::kSourceFileCol, row).toStdString();
  }
  // Asks the grid's accessibility table for the cell, as a screen reader does, and so checks a
  // separate route from the tool tip's. The row lookup and its placeholder are the same as in
  // Hint.
  std::string ReaderText(std::string_view name) {
    const int row = RowOf(name);
    if (row < 0) return "(no row)";
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(Grid());
    QAccessibleInterface* cell = grid->tableInterface()->cellAt(row, 1);  // the source file
    return cell ? cell->text(QAccessible::Description).toStdString() : "(none)";
  }
};

TEST_F(OptionsTest, TheRuleChosenDecidesTheRowsAndIsShownOnlyWhenNotTheDefault) {
  EXPECT_EQ(Rows(), (std::vector<std::string>{"near|near"}));
  EXPECT_TRUE(Named<QAction>(*form, "CompareTime")->isChecked());
  EXPECT_EQ(Status(), "");
  EXPECT_EQ(Hint("near").find("differ"), std::string::npos) << Hint("near");

  // "truncated" joins the rows because its sizes are 6 and 3; "near" stays because its times still
  // differ.
  Named<QAction>(*form, "CompareTimeSize")->trigger();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"near|near", "truncated|truncated"}));
  EXPECT_EQ(Status(), "Compare by time and size");
  // The leading newline requires the verdict to start a line of its own below other hint text. The
  // screen reader's text is searched without it.
  EXPECT_NE(Hint("truncated").find("\nsizes differ"), std::string::npos) << Hint("truncated");
  EXPECT_NE(ReaderText("truncated").find("sizes differ"), std::string::npos);

  // With size alone deciding, "near" drops out at 3 bytes on each side. The three comparison
  // actions act as a group, so checking this one must uncheck CompareTime.
  Named<QAction>(*form, "CompareSize")->trigger();
  EXPECT_TRUE(Named<QAction>(*form, "CompareSize")->isChecked());
  EXPECT_FALSE(Named<QAction>(*form, "CompareTime")->isChecked());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"truncated|truncated"}));

  Named<QAction>(*form, "CompareTime")->trigger();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"near|near"}));
  EXPECT_EQ(Status(), "");
  EXPECT_EQ(ReaderText("near").find("differ"), std::string::npos) << ReaderText("near");
}

TEST_F(OptionsTest, TheToleranceDialogTakesSecondsAndNoneGoesBack) {
  {
    // Triggering the action does not return until the dialog closes, so the answer is set up first
    // and runs while the dialog is open. The braces end its life before the next dialog gets an
    // answer of its own.
    WhenDialogOpens<QDialog> answer([](QDialog& dialog) {
      EXPECT_EQ(dialog.objectName().toStdString(), "TimeToleranceDialog");
      auto* seconds = dialog.findChild<QSpinBox*>(QStringLiteral("ToleranceSeconds"));
      ASSERT_NE(seconds, nullptr);
      EXPECT_EQ(seconds->value(), -1);  // none
      seconds->setValue(1);
      dialog.accept();
    });
    Named<QAction>(*form, "TimeTolerance")->trigger();
    // The expectations inside the callback count only if it ran; without this line, a dialog that
    // never opened would go unnoticed here.
    EXPECT_TRUE(answer.ran());
  }
  EXPECT_EQ(form->Document().Rule().time.tolerance_seconds, 1u);
  // A table with nothing to list still has one empty row, which reads as "-|-".
  EXPECT_EQ(Rows(), (std::vector<std::string>{"-|-"}));  // 0.2 s is within a second
  EXPECT_EQ(Status(), "Compare by time, within 1 s");
  {
    WhenDialogOpens<QDialog> answer([](QDialog& dialog) {
      // -1 is the box's value for no tolerance. Setting it again must clear the rule's value,
      // after which the 0.2 s pair counts as different once more.
      dialog.findChild<QSpinBox*>(QStringLiteral("ToleranceSeconds"))->setValue(-1);
      dialog.accept();
    });
    Named<QAction>(*form, "TimeTolerance")->trigger();
  }
  EXPECT_FALSE(form->Document().Rule().time.tolerance_seconds);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"near|near"}));
}

TEST_F(OptionsTest, HourShiftsTakeOnlyAListThatReads) {
  // Puts the target exactly 3600 s after the source, with the same nanoseconds, so a one-hour
  // shift accounts for the whole difference.
  target.SetTime("near", kT + 1 + 3600, 900000000);
  form->OnRefresh();
  {
    WhenDialogOpens<QDialog> answer([](QDialog& dialog) {
      auto* hours = dialog.findChild<QLineEdit*>(QStringLiteral("HourShiftsEdit"));
      ASSERT_NE(hours, nullptr);
      QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
      // One input for each way to fail: not a number, below the range, above it, and a trailing
      // comma with nothing after it.
      for (const char* bad : {"x", "0", "25", "1,"}) {
        hours->setText(QString::fromLatin1(bad));
        EXPECT_FALSE(ok->isEnabled()) << bad;
      }
      // Entered out of order on purpose: the rule must hold the hours sorted, as {1, 2}.
      hours->setText(QStringLiteral("2,1"));
      EXPECT_TRUE(ok->isEnabled());
      dialog.accept();
    });
    Named<QAction>(*form, "HourShifts")->trigger();
  }
  EXPECT_EQ(form->Document().Rule().time.hour_shifts, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"-|-"}));
  // The pair now counts as the same and is filtered out, so all files must be listed before its
  // hint can be read.
  Named<QRadioButton>(*form, "AllFiles")->click();
  EXPECT_NE(Hint("near").find("one hour apart"), std::string::npos) << Hint("near");
}

TEST_F(OptionsTest, ShowHiddenFilesListsDotNamesAndTheRuleIsRemembered) {
  TempTree config;
  // The variable is set before DefaultPath is asked for, which keeps the test's settings in the
  // temporary folder. Being declared after the folder, it is also destroyed before it.
  ScopedEnv home{"XDG_CONFIG_HOME", config.path().c_str()};
  form->UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
  Named<QAction>(*form, "ShowHidden")->trigger();
  EXPECT_TRUE(Named<QAction>(*form, "ShowHidden")->isChecked());
  // ".config" exists only in the source, hence the "-" for its target. "truncated" stays away
  // because time still decides.
  EXPECT_EQ(Rows(), (std::vector<std::string>{".config|-", "near|near"}));
  Named<QAction>(*form, "CompareSize")->trigger();

  // Read through a new SettingsFile while the first window is still open, so the choices must have
  // been written when they were made, not when the window closes.
  const app::SettingsFile::Contents kept =
      app::SettingsFile(app::SettingsFile::DefaultPath()).Read();
  EXPECT_EQ(kept.rule.by, core::CompareBy::kSize);
  EXPECT_TRUE(kept.rule.show_hidden);
  // A new window starts with the remembered rule in force and shown.
  app::MainWindow next;
  next.UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
  EXPECT_TRUE(Named<QAction>(next, "CompareSize")->isChecked());
  EXPECT_TRUE(Named<QAction>(next, "ShowHidden")->isChecked());
  EXPECT_EQ(Named<app::Panel>(next, "Panel4")->Caption(), "Compare by size, hidden files shown");
}

TEST_F(OptionsTest, IncludeSubfoldersListsTheTreesByPathAndIsRemembered) {
  TempTree config;
  ScopedEnv home{"XDG_CONFIG_HOME", config.path().c_str()};
  form->UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
  source.Dir("Photos");
  source.Dir("Photos/2024");
  source.File("Photos/2024/a.jpg", "abc");
  source.SetTime("Photos/2024/a.jpg", kT);
  // The folders differ in case and the times by 10 s, so the files must be paired without regard
  // to case and then listed as different.
  target.Dir("photos");
  target.Dir("photos/2024");
  target.File("photos/2024/a.jpg", "abc");
  target.SetTime("photos/2024/a.jpg", kT + 10);
  target.Dir(".cache");
  // The file's own name has no dot; it is hidden because a folder on its path has one.
  target.File(".cache/c.jpg");
  form->OnRefresh();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"near|near"}));
  const std::string source_caption = Named<app::Panel>(*form, "SourcePanel")->Caption();

  Named<QAction>(*form, "IncludeSubfolders")->trigger();
  EXPECT_TRUE(Named<QAction>(*form, "IncludeSubfolders")->isChecked());
  // "near" comes before "Photos", so the order ignores case; by byte value the capital P would
  // come first.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"near|near", "Photos/2024/a.jpg|photos/2024/a.jpg"}));
  EXPECT_EQ(Named<app::Panel>(*form, "SourcePanel")->Caption(),
            source_caption);  // still the folder and its mask
  EXPECT_EQ(Status(), "Compare by time, subfolders included");
  // The path has 17 characters and the newline is the 18th, so the hint must open with the full
  // relative path on a line of its own.
  EXPECT_EQ(Hint("Photos/2024/a.jpg").substr(0, 18), "Photos/2024/a.jpg\n");
  Named<QAction>(*form, "ShowHidden")->trigger();
  EXPECT_NE(RowOf(".cache/c.jpg"), -1);

  app::MainWindow next;
  next.UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
  EXPECT_TRUE(Named<QAction>(next, "IncludeSubfolders")->isChecked());
  Named<QAction>(*form, "IncludeSubfolders")->trigger();
  // Hidden files have to be switched off as well, or ".config" would keep a row.
  Named<QAction>(*form, "ShowHidden")->trigger();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"near|near"}));
  EXPECT_FALSE(app::SettingsFile(app::SettingsFile::DefaultPath()).Read().rule.recursive);
}

// Match Case: names of another case are two files, each a row of its own side, matched again
// without reading the sides; the choice is remembered.
TEST_F(OptionsTest, MatchCaseKeepsNamesOfAnotherCaseApartAndIsRemembered) {
  TempTree config;
  ScopedEnv home{"XDG_CONFIG_HOME", config.path().c_str()};
  form->UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
  source.File("IMG.JPG", "abc");
  target.File("img.jpg", "abc");
  source.SetTime("IMG.JPG", kT);
  target.SetTime("img.jpg", kT);
  form->OnRefresh();
  // The new pair has equal times and would not be listed among the differing files.
  Named<QRadioButton>(*form, "AllFiles")->click();
  const std::vector<std::string> paired = Rows();
  ASSERT_NE(std::find(paired.begin(), paired.end(), "IMG.JPG|img.jpg"), paired.end());
  QAction* match_case = Named<QAction>(*form, "MatchCase");
  EXPECT_FALSE(match_case->isChecked());

  match_case->trigger();
  EXPECT_TRUE(match_case->isChecked());
  const std::vector<std::string> apart = Rows();
  EXPECT_EQ(std::find(apart.begin(), apart.end(), "IMG.JPG|img.jpg"), apart.end());
  EXPECT_NE(std::find(apart.begin(), apart.end(), "IMG.JPG|-"), apart.end());
  EXPECT_NE(std::find(apart.begin(), apart.end(), "-|img.jpg"), apart.end());
  // One paired row becomes two one-sided rows and no other row changes, so the count grows by
  // exactly one.
  EXPECT_EQ(apart.size(), paired.size() + 1);
  EXPECT_EQ(Status(), "Compare by time, case matched");
  EXPECT_TRUE(app::SettingsFile(app::SettingsFile::DefaultPath()).Read().rule.match_case);
  app::MainWindow next;
  next.UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
  EXPECT_TRUE(Named<QAction>(next, "MatchCase")->isChecked());

  match_case->trigger();
  EXPECT_EQ(Rows(), paired);
  EXPECT_EQ(Status(), "");
  EXPECT_FALSE(app::SettingsFile(app::SettingsFile::DefaultPath()).Read().rule.match_case);
}

// Options > Exclude...: presets are offered and only added to the list, a pattern that cannot be
// used is named and keeps OK off, and the list accepted decides the rows, is named in the status
// line and is remembered.
TEST_F(OptionsTest, ExcludeTakesPatternsThatReadOffersPresetsAndIsRemembered) {
  TempTree config;
  ScopedEnv home{"XDG_CONFIG_HOME", config.path().c_str()};
  form->UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
  source.File("junk.tmp");
  source.File("~lock");
  form->OnRefresh();
  ASSERT_NE(RowOf("junk.tmp"), -1);
  ASSERT_NE(RowOf("~lock"), -1);
  {
    WhenDialogOpens<QDialog> answer([](QDialog& dialog) {
      EXPECT_EQ(dialog.objectName().toStdString(), "ExcludeDialog");
      auto* edit = dialog.findChild<QPlainTextEdit*>(QStringLiteral("ExcludePatterns"));
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->toPlainText(), QString());
      const QList<QPushButton*> presets =
          dialog.findChildren<QPushButton*>(QStringLiteral("ExcludePreset"));
      std::vector<std::string> texts;
      for (QPushButton* preset : presets) texts.push_back(preset->text().toStdString());
      // This order is what the clicks by index rely on: 3 is "*.tmp" and 4 is "~*".
      EXPECT_EQ(texts, (std::vector<std::string>{".git/", "node_modules/", "__pycache__/", "*.tmp",
                                                 "~*"}));
      QTest::mouseClick(presets[3], Qt::LeftButton);
      QTest::mouseClick(presets[3], Qt::LeftButton);  // once is enough
      EXPECT_EQ(edit->toPlainText(), QStringLiteral("*.tmp\n"));
      dialog.reject();
    });
    Named<QAction>(*form, "Exclude")->trigger();
    EXPECT_TRUE(answer.ran());
  }
  EXPECT_TRUE(form->Document().Rule().excludes.empty());  // cancelled: nothing applied
  EXPECT_NE(RowOf("junk.tmp"), -1);
  EXPECT_EQ(Status(), "");
  {
    WhenDialogOpens<QDialog> answer([](QDialog& dialog) {
      auto* edit = dialog.findChild<QPlainTextEdit*>(QStringLiteral("ExcludePatterns"));
      auto* fault = dialog.findChild<QLabel*>(QStringLiteral("ExcludeFault"));
      ASSERT_NE(fault, nullptr);
      QPushButton* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
      EXPECT_TRUE(fault->isHidden());
      QTest::keyClicks(edit, QStringLiteral("# scratch"));
      QTest::keyClick(edit, Qt::Key_Return);
      QTest::keyClicks(edit, QStringLiteral("a[b"));
      EXPECT_FALSE(ok->isEnabled());
      EXPECT_FALSE(fault->isHidden());
      EXPECT_EQ(fault->text().toStdString(),
                "Line 2: 'a[b' cannot be used: its '[' is never closed");
      // Two backspaces remove "b" and "[", leaving "a"; the keys that follow make it "a*.tmp".
      QTest::keyClick(edit, Qt::Key_Backspace);
      QTest::keyClick(edit, Qt::Key_Backspace);
      QTest::keyClicks(edit, QStringLiteral("*.tmp"));
      EXPECT_TRUE(ok->isEnabled());
      EXPECT_TRUE(fault->isHidden());
      const QList<QPushButton*> presets =
          dialog.findChildren<QPushButton*>(QStringLiteral("ExcludePreset"));
      QTest::mouseClick(presets[4], Qt::LeftButton);
      // The last typed line had no line end, so the preset must supply one before adding its own
      // line.
      EXPECT_EQ(edit->toPlainText(), QStringLiteral("# scratch\na*.tmp\n~*\n"));
      QTest::mouseClick(ok, Qt::LeftButton);
    });
    Named<QAction>(*form, "Exclude")->trigger();
    EXPECT_TRUE(answer.ran());
    EXPECT_FALSE(answer.left_open());
  }
  // The comment line is kept in the rule and in the settings but is not counted as a pattern:
  // three entries, yet the status line says 2.
  const std::vector<std::string> expected = {"# scratch", "a*.tmp", "~*"};
  EXPECT_EQ(form->Document().Rule().excludes, expected);
  EXPECT_EQ(RowOf("~lock"), -1);
  EXPECT_NE(RowOf("junk.tmp"), -1);  // "a*.tmp" is not "*.tmp"
  EXPECT_NE(RowOf("near"), -1);
  EXPECT_EQ(Status(), "Compare by time, 2 exclude patterns");

  EXPECT_EQ(app::SettingsFile(app::SettingsFile::DefaultPath()).Read().rule.excludes, expected);
  app::MainWindow next;
  next.UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
  EXPECT_EQ(next.Document().Rule().excludes, expected);
  EXPECT_EQ(Named<app::Panel>(next, "Panel4")->Caption(), "Compare by time, 2 exclude patterns");
  {
    WhenDialogOpens<QDialog> answer([](QDialog& dialog) {
      auto* edit = dialog.findChild<QPlainTextEdit*>(QStringLiteral("ExcludePatterns"));
      // The dialog is filled from the accepted list, comment included, with a line end after each
      // entry.
      EXPECT_EQ(edit->toPlainText(), QStringLiteral("# scratch\na*.tmp\n~*\n"));
      edit->clear();
      dialog.accept();
    });
    Named<QAction>(*form, "Exclude")->trigger();
  }
  EXPECT_TRUE(form->Document().Rule().excludes.empty());
  EXPECT_NE(RowOf("~lock"), -1);
  EXPECT_EQ(Status(), "");
}

}  // namespace
}  // namespace dirtwin::testing
