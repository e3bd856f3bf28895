// The main window: its controls and menu, the column layout, the modes, help, About and exit.
#include "app/main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <string>
#include <vector>

#include "app/current_mask.h"
#include "app/gauge.h"
#include "app/help_file.h"
#include "app/help_window.h"
#include "app/panel.h"
#include "app/speed_button.h"
#include "app/string_grid.h"
#include "tests/support/modal_script.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

using app::HelpWindow;
using app::Panel;
using app::SpeedButton;
using app::TMainForm;

// Drives a real main window through Qt events and direct calls, then reads its state back from
// widget geometry, captions, the table and the two file lists. The WindowTest cases work on its
// form, its source and target directories and its record of message boxes, which some tests
// require to stay empty. Files are created first and listed afterwards, since a file added later
// shows up only once its side is listed again. The width tests rest on one rule: a file column is
// (client width - 18 - 3) / 2, and a left panel is that column plus 20.
TEST_F(WindowTest, StartsAsTheDesignSays) {
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Dirtwin32"));
  // The grid and the four panels stacked around it fill this height exactly: 33 + 33 + 242 + 33 +
  // 33 = 374.
  EXPECT_EQ(form->centralWidget()->size(), QSize(672, 374));
  EXPECT_EQ(QApplication::focusWidget(), form->StringGrid1);
  EXPECT_TRUE(form->AllFiles->isChecked());
  EXPECT_FALSE(form->DifferentFiles->isChecked());
  EXPECT_FALSE(form->AlikeFiles->isChecked());
  EXPECT_FALSE(form->Gauge1->isVisible());
  EXPECT_EQ(form->Gauge1->Progress(), 0);
  for (Panel* p : {form->SourcePanel, form->TargetPanel, form->SourceFiles, form->TargetFiles}) {
    EXPECT_EQ(p->Caption(), "") << p->objectName().toStdString();
  }
  // The mask lives at namespace level and not in the form, so this also shows that the test begins
  // with the starting value.
  EXPECT_EQ(app::CurrentMask, "*.*");
  // A table without files still holds one blank row. A row count of 1 therefore means either no
  // file or one file; tests that must tell them apart compare Rows() or the file counts.
  EXPECT_EQ(form->Table().RowCount(), 1);
  EXPECT_EQ(form->StringGrid1->ColWidth(0), 18);
  EXPECT_EQ(form->StringGrid1->ColWidth(2), 0);
  EXPECT_EQ(form->StringGrid1->Col(), 0);
  EXPECT_EQ(form->StringGrid1->Row(), 0);
  EXPECT_TRUE(form->SourceList().Empty());
  EXPECT_TRUE(form->TargetList().Empty());
  EXPECT_FALSE(form->StringGrid1->ScrollBarShown());
  EXPECT_EQ(form->font().family(), QStringLiteral("MS Sans Serif"));
  EXPECT_EQ(form->font().pixelSize(), 13);
  EXPECT_EQ(form->StringGrid1->font().family(), QStringLiteral("Courier New"));
  EXPECT_EQ(form->StringGrid1->font().pixelSize(), 12);
}

// Finds each control by its object name, so a renamed control fails here even if it looks the same
// on screen. The numbers hold for the starting client area of 672 by 374.
TEST_F(WindowTest, HasEveryControlWhereTheDesignPutsIt) {
  struct Expect {
    const char* name;
    const char* parent;
    QRect geometry;  // an empty rectangle: placed by the layout, only the height checked
    int height;
  };
  const std::vector<Expect> table = {
      {"SpeedPanel", "ClientArea", QRect(0, 0, 672, 33), 33},
      {"Panel1", "ClientArea", QRect(0, 33, 672, 33), 33},
      {"StringGrid1", "ClientArea", QRect(0, 66, 672, 242), 242},
      {"Panel2", "ClientArea", QRect(0, 308, 672, 33), 33},
      {"Panel4", "ClientArea", QRect(0, 341, 672, 33), 33},
      {"SpeedCopyBtn", "SpeedPanel", QRect(8, 4, 25, 25), 25},
      {"SpeedMoveBtn", "SpeedPanel", QRect(40, 4, 25, 25), 25},
      {"SpeedDeleteBtn", "SpeedPanel", QRect(72, 4, 25, 25), 25},
      {"SpeedSwapBtn", "SpeedPanel", QRect(104, 4, 25, 25), 25},
      {"SpeedMarkBtn", "SpeedPanel", QRect(136, 4, 25, 25), 25},
      {"SpeedUnMarkBtn", "SpeedPanel", QRect(168, 4, 25, 25), 25},
      {"FilesPanel", "SpeedPanel", QRect(208, 4, 313, 25), 25},
      {"AllFiles", "FilesPanel", QRect(16, 4, 73, 17), 17},
      {"DifferentFiles", "FilesPanel", QRect(96, 4, 113, 17), 17},
      {"AlikeFiles", "FilesPanel", QRect(216, 4, 89, 17), 17},
      {"SourcePanel", "Panel1", QRect(0, 0, 345, 33), 33},
      {"SpeedSourceBtn", "SourcePanel", QRect(8, 4, 25, 25), 25},
      {"TargetPanel", "Panel1", QRect(345, 0, 327, 33), 33},
      {"SpeedTargetBtn", "TargetPanel", QRect(8, 4, 25, 25), 25},
      {"SourceFiles", "Panel2", QRect(0, 0, 345, 33), 33},
      {"TargetFiles", "Panel2", QRect(345, 0, 327, 33), 33},
      {"Gauge1", "Panel4", QRect(1, 1, 670, 31), 31},
  };
  for (const Expect& e : table) {
    // The search goes through all levels below the form, so finding a control says nothing about
    // where it sits; the parent check that follows covers that.
    QWidget* w = form->findChild<QWidget*>(QString::fromUtf8(e.name));
    ASSERT_NE(w, nullptr) << e.name;
    EXPECT_EQ(w->parentWidget()->objectName().toStdString(), e.parent) << e.name;
    if (std::string(e.name) == "Gauge1") {
      w->show();  // laid out only while shown
      QApplication::processEvents();
    }
    // Geometry is relative to the parent, so moving a panel leaves its buttons' expected values
    // alone. Siblings must fit together: SourcePanel ends at 345, TargetPanel starts there, and
    // 345 + 327 = 672.
    EXPECT_EQ(w->geometry(), e.geometry) << e.name;
  }
}

// The buttons carry no text, so the tool tip is the only wording a user gets. Taking no focus
// matters because the grid handles keys such as Space and Delete, and must still have the keyboard
// after a button is clicked.
TEST_F(WindowTest, PictureButtonsHaveHintsPicturesAndNoFocus) {
  struct Expect {
    SpeedButton* button;
    const char* hint;
    QSize picture;
  };
  const std::vector<Expect> table = {
      {form->SpeedCopyBtn, "Copy", QSize(18, 18)},
      {form->SpeedMoveBtn, "Move", QSize(18, 18)},
      {form->SpeedDeleteBtn, "Delete", QSize(20, 20)},
      {form->SpeedSwapBtn, "Swap", QSize(16, 16)},
      {form->SpeedMarkBtn, "Mark All", QSize(20, 20)},
      {form->SpeedUnMarkBtn, "UnMark All", QSize(20, 20)},
      {form->SpeedSourceBtn, "Source Directory", QSize(20, 20)},
      {form->SpeedTargetBtn, "Target Directory", QSize(20, 20)},
  };
  for (const Expect& e : table) {
    const std::string name = e.button->objectName().toStdString();
    EXPECT_EQ(e.button->toolTip(), QString::fromUtf8(e.hint)) << name;
    EXPECT_EQ(e.button->text(), QString()) << name;
    EXPECT_EQ(e.button->focusPolicy(), Qt::NoFocus) << name;
    EXPECT_EQ(e.button->Glyph().size(), e.picture) << name;
    // A picture, not a blank: some pixels drawn, the ground left transparent.
    QImage picture = e.button->Glyph().toImage();
    int opaque = CountPixels(picture, picture.rect(), [](QColor c) { return c.alpha() == 255; });
    EXPECT_GT(opaque, 20) << name;
    // The bottom left pixel stands for the background. If the transparent colour of a picture were
    // lost, this corner would turn opaque while the count of opaque pixels would still pass.
    EXPECT_EQ(picture.pixelColor(0, picture.height() - 1).alpha(), 0) << name;
  }
  EXPECT_EQ(form->SpeedDeleteBtn->GlyphOrigin().y(), 2);  // at the top, 2-pixel margin
  // A centred picture: (25 - 18) / 2 = 3 in both directions.
  EXPECT_EQ(form->SpeedCopyBtn->GlyphOrigin(), QPoint(3, 3));
  // Clicking a button leaves the focus where it was.
  QTest::mouseClick(form->SpeedUnMarkBtn, Qt::LeftButton);
  EXPECT_EQ(QApplication::focusWidget(), form->StringGrid1);
  // The two directory buttons share one picture; the others all differ.
  EXPECT_EQ(form->SpeedSourceBtn->Glyph().toImage(), form->SpeedTargetBtn->Glyph().toImage());
  EXPECT_NE(form->SpeedMarkBtn->Glyph().toImage(), form->SpeedUnMarkBtn->Glyph().toImage());
}

// Order counts as much as content: action i is compared with item i, so an item inserted in a menu
// needs its entry at the same place in these lists.
TEST_F(WindowTest, MenuHasEveryItemInOrder) {
  struct Item {
    const char* name;
    const char* caption;  // "-" for a separator
  };
  // An ASSERT inside this lambda leaves the lambda only, so a wrong count in the File menu does
  // not keep the Help menu from being checked. The count must be compared before the loop, which
  // uses one index for both lists.
  auto check = [](QMenu* menu, const char* title, const std::vector<Item>& items) {
    EXPECT_EQ(menu->title().toStdString(), title);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(items.size())) << title;
    for (size_t i = 0; i < items.size(); ++i) {
      QAction* a = actions[static_cast<qsizetype>(i)];
      EXPECT_EQ(a->objectName().toStdString(), items[i].name);
      if (std::string(items[i].caption) == "-") {
        EXPECT_TRUE(a->isSeparator()) << items[i].name;
      } else {
        // The text is compared with its ampersands, so a moved mnemonic fails too, not just a
        // changed word.
        EXPECT_EQ(a->text().toStdString(), items[i].caption);
      }
    }
  };
  ASSERT_EQ(form->menuBar()->actions().size(), 2);
  check(form->File1, "&File",
        {{"Directory1", "&Source Directory..."},
         {"TargetDirectory1", "&Target Directory..."},
         {"Refresh1", "&Refresh"},
         {"RecentComparisons1Action", "Rec&ent Comparisons"},
         {"CopySelected", "&Copy..."},
         {"MoveSelected", "&Move..."},
         {"DeleteSelected", "&Delete..."},
         {"Swap", "S&wap"},
         {"MarkAll1", "M&ark All"},
         {"UnMarkAll1", "&UnMark All"},
         {"N1", "-"},
         {"PrintListing1", "&Print Listing..."},
         {"PrinterSetup1", "Pri&nter Setup..."},
         {"N3", "-"},
         {"Exit1", "E&xit"}});
  check(form->Help1, "&Help", {{"Contents1", "&Contents"}, {"N2", "-"}, {"About1", "&About..."}});
  EXPECT_EQ(form->Contents1->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_EQ(form->Refresh1->shortcut(), QKeySequence(Qt::Key_F5));
  // Delete must not get a shortcut on its menu action: that would fire from other controls as
  // well, while the Delete key is meant to work only with the focus in the grid.
  for (QAction* a : form->File1->actions()) {
    if (!a->isSeparator() && a != form->Refresh1) {
      EXPECT_TRUE(a->shortcut().isEmpty()) << a->objectName().toStdString();
    }
  }
  EXPECT_EQ(form->AllFiles->text(), QStringLiteral("A&ll Files"));
  EXPECT_EQ(form->DifferentFiles->text(), QStringLiteral("D&ifferent Files"));
  EXPECT_EQ(form->AlikeFiles->text(), QStringLiteral("Ali&ke Files"));
}

// The column layout for a few grid widths without a scroll bar.
TEST_F(WindowTest, ColumnLayoutKeepsBothFileColumnsEqual) {
  struct Case {
    int grid_width;
    int column;
    int left_panels;
  };
  // Traced for 672: (672 - 18 - 3) / 2 = 325 with the half dropped, and the left panels are 18 +
  // 325 + 2 = 345 wide. At 671 the division is exact and gives 325 again; at 673 it gives 326 and
  // 346.
  for (const Case& c : std::vector<Case>{{672, 325, 345}, {671, 325, 345}, {673, 326, 346}}) {
    SetGridWidth(c.grid_width);
    SCOPED_TRACE(c.grid_width);
    EXPECT_EQ(form->StringGrid1->ColWidth(1), c.column);
    EXPECT_EQ(form->StringGrid1->ColWidth(3), c.column);
    EXPECT_EQ(form->StringGrid1->ColWidth(0), 18);
    EXPECT_EQ(form->StringGrid1->ColWidth(2), 0);
    for (Panel* p : {form->SourcePanel, form->SourceFiles}) {
      EXPECT_EQ(p->geometry(), QRect(0, 0, c.left_panels, 33));
    }
    for (Panel* p : {form->TargetPanel, form->TargetFiles}) {
      // The right panels take whatever the left ones leave, so the odd pixel ends up here: 327
      // wide at 672, but 326 at 671.
      EXPECT_EQ(p->geometry(), QRect(c.left_panels, 0, c.grid_width - c.left_panels, 33));
    }
  }
}

// No name occurs on both sides, so the All view has 30 + 1 = 31 rows, too many for the grid's
// height of 242, and the scroll bar must appear.
TEST_F(WindowTest, ScrollBarNarrowsTheColumnsAndGivesTheRoomBack) {
  for (int i = 0; i < 30; ++i) source.File("file" + std::to_string(i) + ".txt");
  target.File("one.txt");
  OpenBoth();
  app::StringGrid* grid = form->StringGrid1;
  ASSERT_TRUE(grid->ScrollBarShown());
  // The bar's width depends on the widget style, so it is measured and the expected widths are
  // derived from it. A bar of 16, for example, leaves 656 and columns of (656 - 21) / 2 = 317.
  const int bar = grid->VerticalScrollBar()->width();
  ASSERT_GT(bar, 0);
  const int w = 672 - bar;
  EXPECT_EQ(grid->ClientWidth(), w);
  const int c = (w - 18 - 3) / 2;
  EXPECT_EQ(grid->ColWidth(1), c);
  EXPECT_EQ(grid->ColWidth(3), c);
  // QRect::right() is the last pixel inside the rectangle, hence the + 1 to get the edge.
  EXPECT_EQ(form->TargetPanel->geometry().right() + 1, w) << "the right panel ends at the bar";
  EXPECT_EQ(form->TargetFiles->geometry().right() + 1, w);

  // The Alike view of these sides has no row: the bar goes and the columns widen again.
  form->AlikeFiles->click();
  EXPECT_EQ(form->Table().RowCount(), 1);
  EXPECT_FALSE(grid->ScrollBarShown());
  EXPECT_EQ(grid->ColWidth(1), 325);
  EXPECT_EQ(form->TargetPanel->geometry(), QRect(345, 0, 327, 33));
}

TEST_F(WindowTest, NarrowWindowBoundsTheColumnsAtZero) {
  // The minimum size has to go first, because resize() does not take a widget below it.
  form->setMinimumSize(0, 0);
  form->resize(12, form->height());
  QApplication::processEvents();
  const int w = form->StringGrid1->ClientWidth();
  // From 21 pixels on, the column formula gives zero or more by itself and the lower bound is not
  // exercised. At 12 it would give (12 - 21) / 2 = -4, which must become 0.
  if (w >= 21) GTEST_SKIP() << "the window cannot be made narrow enough here: " << w;
  EXPECT_EQ(form->StringGrid1->ColWidth(1), 0);
  EXPECT_EQ(form->StringGrid1->ColWidth(3), 0);
  // With a column of 0 the left panel keeps its fixed part, 18 + 0 + 2 = 20, even where that is
  // wider than the grid. The right panels must then stop at zero and not go negative.
  EXPECT_EQ(form->SourcePanel->width(), 20);
  EXPECT_GE(form->TargetPanel->width(), 0);
  EXPECT_GE(form->TargetFiles->width(), 0);
  form->StringGrid1->grab();  // paints without a fault at that width
}

TEST_F(WindowTest, ChangingModeRebuildsAndClearsMarksButTheSelectedModeDoesNot) {
  source.File("a.txt");
  source.File("b.txt");
  target.File("b.txt");
  // Equal times make b.txt an alike pair, while a.txt has no partner and counts as different.
  // Without them b.txt could change views and upset the row counts expected below.
  source.SetTime("b.txt", LocalSeconds(2020, 1, 1, 10, 0, 0));
  target.SetTime("b.txt", LocalSeconds(2020, 1, 1, 10, 0, 0));
  OpenBoth();
  ASSERT_EQ(form->Table().RowCount(), 2);
  form->SpeedMarkBtnClick();
  ASSERT_TRUE(form->Table().IsMarkedRow(0));

  // Clicking the selected mode is no change: no rebuild, the marks stay.
  QTest::mouseClick(form->AllFiles, Qt::LeftButton);
  EXPECT_TRUE(form->Table().IsMarkedRow(0));
  EXPECT_TRUE(form->Table().IsMarkedRow(1));

  struct Case {
    QRadioButton* radio;
    int rows;
    const char* source_count;
    const char* target_count;
  };
  // The order matters: the form starts in All, so each step selects a mode other than the current
  // one, and the last step returns to All. The captions count the files shown and not those
  // listed, so the source drops from 2 to 1 in the Different view.
  for (const Case& c : std::vector<Case>{{form->DifferentFiles, 1, "1 File(s)", "0 File(s)"},
                                         {form->AlikeFiles, 1, "1 File(s)", "1 File(s)"},
                                         {form->AllFiles, 2, "2 File(s)", "1 File(s)"}}) {
    SCOPED_TRACE(c.radio->objectName().toStdString());
    form->SpeedMarkBtnClick();
    ASSERT_TRUE(form->Table().IsMarkedRow(0));
    // Takes the focus away from the grid, so that the check after the click proves the mode change
    // gave it back. Focus alone does not select the radio button.
    form->AlikeFiles->setFocus();
    // Moves the current cell off the origin where the view has more than one row, and to column 3
    // in any case, so the 0, 0 expected later comes from a reset.
    form->StringGrid1->SetRow(form->Table().RowCount() - 1);
    form->StringGrid1->SetCol(3);
    QTest::mouseClick(c.radio, Qt::LeftButton);
    EXPECT_TRUE(c.radio->isChecked());
    EXPECT_EQ(form->Table().RowCount(), c.rows);
    for (int row = 0; row < form->Table().RowCount(); ++row) {
      EXPECT_FALSE(form->Table().IsMarkedRow(row));
    }
    EXPECT_EQ(form->SourceFiles->Caption(), c.source_count);
    EXPECT_EQ(form->TargetFiles->Caption(), c.target_count);
    EXPECT_EQ(QApplication::focusWidget(), form->StringGrid1);
    EXPECT_EQ(form->StringGrid1->Col(), 0);
    EXPECT_EQ(form->StringGrid1->Row(), 0);
    EXPECT_EQ(form->StringGrid1->cursor().shape(), Qt::ArrowCursor);  // the hourglass is gone
  }
}

// Comparing two empty lists is allowed and leaves the blank row in place. It still counts as a
// rebuild: the captions go from empty at the start to "0 File(s)".
TEST_F(WindowTest, ModeChangeBeforeAnyDirectoryLeavesOneEmptyRow) {
  form->DifferentFiles->click();
  EXPECT_EQ(form->Table().RowCount(), 1);
  EXPECT_EQ(Rows(), std::vector<std::string>{"-|-"});
  EXPECT_EQ(form->SourceFiles->Caption(), "0 File(s)");
  EXPECT_EQ(form->TargetFiles->Caption(), "0 File(s)");
}

// The keys come from the captions: Alt+K from "Ali&ke Files" and Alt+L from "A&ll Files". The only
// file has no partner, so the Alike view is blank and the All view brings it back.
TEST_F(WindowTest, ModeKeysOfTheRadioButtonsSwitchTheView) {
  source.File("only.txt");
  OpenBoth();
  // A mnemonic presses its button with a short animation.
  QTest::keyClick(form.get(), Qt::Key_K, Qt::AltModifier);
  // The button is checked only after the event loop has run for a while, so the test waits for the
  // state, up to ten seconds, and does not read it at once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->AlikeFiles->isChecked(); }, 10000));
  EXPECT_EQ(Rows(), std::vector<std::string>{"-|-"});
  QTest::keyClick(form.get(), Qt::Key_L, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->AllFiles->isChecked(); }, 10000));
  EXPECT_EQ(Rows(), std::vector<std::string>{"only.txt|-"});
}

TEST_F(WindowTest, CommandLineSidesAreListedByTheCallingProtocol) {
  source.File("a.txt");
  target.File("a.txt");
  target.File("b.txt");
  form->OpenSides(source.Spec(), target.Spec("*.txt"));
  EXPECT_EQ(form->SourcePanel->Caption(), source.Spec());
  EXPECT_EQ(form->TargetPanel->Caption(), target.Spec("*.txt"));
  EXPECT_EQ(form->SourceList().Count(), 1u);
  EXPECT_EQ(form->TargetList().Count(), 2u);
  // The active list is the side listed last. OpenSides ends with the target, and the ListSide call
  // below moves it to the source.
  EXPECT_EQ(form->ActiveList(), &form->TargetList());
  EXPECT_EQ(form->Table().RowCount(), 2);
  EXPECT_EQ(form->SourceFiles->Caption(), "1 File(s)");
  EXPECT_EQ(form->TargetFiles->Caption(), "2 File(s)");

  // Listing a side again replaces its list instead of adding to it.
  source.File("c.txt");
  form->ListSide(app::Side::kSource);
  // Two files, a.txt and c.txt; adding to the old list would give 3. With a.txt and b.txt in the
  // target the table then has the rows a, b and c.
  EXPECT_EQ(form->SourceList().Count(), 2u);
  EXPECT_EQ(form->ActiveList(), &form->SourceList());
  EXPECT_EQ(form->Table().RowCount(), 3);
}

// A directory that cannot be read counts as an empty side. No message box may appear, and the
// side's caption still gets its count.
TEST_F(WindowTest, MissingSideListsNothingAndReportsNothing) {
  source.File("a.txt");
  form->OpenSides(source.Spec(), source / "no-such-dir/*.*");
  EXPECT_EQ(form->TargetList().Count(), 0u);
  EXPECT_EQ(form->TargetFiles->Caption(), "0 File(s)");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(WindowTest, F1OpensTheHelpContentsFromAnyControl) {
  source.File("a.txt");
  OpenBoth();
  std::vector<QWidget*> controls = {form->StringGrid1, form->AllFiles, form->DifferentFiles,
                                    form->AlikeFiles};
  for (QWidget* control : controls) {
    SCOPED_TRACE(control->objectName().toStdString());
    // Hidden before each round, so that a visible window afterwards is the work of this key press.
    // The pointer is null until help is first opened, hence the test.
    if (form->Help()) form->Help()->hide();
    control->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), control);
    QTest::keyClick(control, Qt::Key_F1);
    ASSERT_NE(form->Help(), nullptr);
    EXPECT_TRUE(form->Help()->isVisible());
    EXPECT_TRUE(form->Help()->Loaded());
  }
  const QString text = form->Help()->Browser()->toPlainText();
  for (const char* topic : {"Swap", "Mark All", "Different Files", "Copy", "Delete", "Print"}) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(topic))) << topic;
  }
  // The menu item opens the same window; no second one is made.
  HelpWindow* first = form->Help();
  form->Contents1->trigger();
  EXPECT_EQ(form->Help(), first);
  EXPECT_EQ(form->findChildren<HelpWindow*>().size(), 1);
}

// The failure is reported inside the help window, with the path that was tried, and not in a
// message box. The window therefore opens even when there is nothing to load.
TEST_F(WindowTest, MissingHelpFileIsSaidInTheHelpWindow) {
  form->SetHelpFile(QString::fromStdString(source / "nothing.HLP"));
  form->Contents1->trigger();
  ASSERT_NE(form->Help(), nullptr);
  EXPECT_TRUE(form->Help()->isVisible());
  EXPECT_FALSE(form->Help()->Loaded());
  const QString text = form->Help()->Browser()->toPlainText();
  EXPECT_TRUE(text.contains(QString::fromStdString(source / "nothing.HLP"))) << text.toStdString();
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST(HelpFilePath, ReplacesTheExtensionOrAppendsOne) {
  struct Case {
    const char* program;
    const char* help;
  };
  // Only the last extension of the file name itself is replaced: a.b.c becomes a.b.HLP. A dot in a
  // directory name does not count, nor does the leading dot of .dirtwin32, so both of those get
  // the extension appended.
  for (const Case& c : std::vector<Case>{{"/opt/dt/dirtwin32", "/opt/dt/dirtwin32.HLP"},
                                         {"/opt/dt/dirtwin32.bin", "/opt/dt/dirtwin32.HLP"},
                                         {"/opt/dt.d/dirtwin32", "/opt/dt.d/dirtwin32.HLP"},
                                         {"/opt/a.b.c", "/opt/a.b.HLP"},
                                         {"/opt/.dirtwin32", "/opt/.dirtwin32.HLP"}}) {
    EXPECT_EQ(app::HelpFilePath(QString::fromUtf8(c.program)).toStdString(), c.help) << c.program;
  }
}

TEST_F(WindowTest, HelpFileIsTheProgramPathWithHlp) {
  // The form's own rule, set at creation from the running program.
  TMainForm fresh;
  // Plain appending is right as long as the running test program has no extension in its name;
  // HelpFilePath would replace one.
  EXPECT_EQ(fresh.HelpFile(), QApplication::applicationFilePath() + QStringLiteral(".HLP"));
}

TEST_F(WindowTest, AboutShowsTheAboutBoxModally) {
  bool was_modal = false;
  {
    // The script must exist before the action is triggered, because a modal box holds up trigger()
    // until it is closed. Its step runs while the box is open, so the comparison with AboutBox has
    // to happen in there.
    ModalScript script({[&](QWidget* modal) {
      was_modal = modal == form->AboutBox;
      modal->close();
    }});
    form->About1->trigger();
    // No step left means that a modal box did open; without this the test could pass with nothing
    // shown.
    EXPECT_EQ(script.StepsLeft(), 0u);
  }
  ASSERT_NE(form->AboutBox, nullptr);
  EXPECT_TRUE(was_modal);
  EXPECT_FALSE(form->AboutBox->isVisible());
  // Shown again, the same box.
  QDialog* box = form->AboutBox;
  ModalScript script({[](QWidget* modal) { modal->close(); }});
  form->About1Click();
  EXPECT_EQ(form->AboutBox, box);
  EXPECT_EQ(script.StepsLeft(), 0u);
}

// Marks are only a selection, so leaving with some set loses no work and must raise no box.
TEST_F(WindowTest, ExitWithMarkedRowsClosesWithoutAQuestion) {
  source.File("a.txt");
  OpenBoth();
  form->SpeedMarkBtnClick();
  ASSERT_TRUE(form->Table().IsMarkedRow(0));
  form->Exit1->trigger();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(WindowTest, ResizingReRunsTheLayoutAtOnce) {
  form->resize(900, 500);
  QApplication::processEvents();
  const int w = form->StringGrid1->ClientWidth();
  // An empty table needs no scroll bar, so the client width is the full 900 and the columns are
  // (900 - 21) / 2 = 439.
  EXPECT_EQ(w, 900);
  EXPECT_EQ(form->StringGrid1->ColWidth(1), (900 - 21) / 2);
  EXPECT_EQ(form->StringGrid1->ColWidth(3), form->StringGrid1->ColWidth(1));
  EXPECT_EQ(form->TargetPanel->geometry().right() + 1, 900);
}

}  // namespace
}  // namespace dirtwin::testing
