// The main window: its controls and menu, the column layout, the modes, help, About and exit.
#include "app/main_window.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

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
#include <utility>
#include <vector>

#include "app/gauge.h"
#include "app/help_file.h"
#include "app/help_window.h"
#include "app/panel.h"
#include "app/settings_file.h"
#include "app/speed_button.h"
#include "app/string_grid.h"
#include "tests/support/modal_script.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

using app::HelpWindow;
using app::MainWindow;
using app::Panel;
using app::SpeedButton;

// Both sides start with no directory, so the numbers here are the base the layout tests build on:
// a 672-pixel grid, a narrow column 0 of 18, a column 2 of no width, and the two file columns 1
// and 3 sharing the rest.
TEST_F(WindowTest, StartsWithBothSidesEmptyAndTheGridFocused) {
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Dirtwin32"));
  EXPECT_EQ(form->centralWidget()->size(), QSize(672, 374));
  EXPECT_EQ(QApplication::focusWidget(), Grid());
  EXPECT_TRUE(Named<QRadioButton>(*form, "AllFiles")->isChecked());
  EXPECT_FALSE(Named<QRadioButton>(*form, "DifferentFiles")->isChecked());
  EXPECT_FALSE(Named<QRadioButton>(*form, "AlikeFiles")->isChecked());
  EXPECT_FALSE(Named<app::Gauge>(*form, "Gauge1")->isVisible());
  EXPECT_EQ(Named<app::Gauge>(*form, "Gauge1")->Progress(), 0);
  for (Panel* p : {Named<Panel>(*form, "SourcePanel"), Named<Panel>(*form, "TargetPanel"),
                   Named<Panel>(*form, "SourceFiles"), Named<Panel>(*form, "TargetFiles")}) {
    EXPECT_EQ(p->Caption(), "") << p->objectName().toStdString();
  }
  EXPECT_EQ(form->Document().Mask(), "*.*");
  // An empty table still has one blank row, so the row count cannot tell an empty window from one
  // with a single entry. That is why both lists are asked for emptiness as well.
  EXPECT_EQ(form->Table().RowCount(), 1);
  EXPECT_EQ(Grid()->ColWidth(0), 18);
  EXPECT_EQ(Grid()->ColWidth(2), 0);
  EXPECT_EQ(Grid()->Col(), 0);
  EXPECT_EQ(Grid()->Row(), 0);
  EXPECT_TRUE(form->SourceList().Empty());
  EXPECT_TRUE(form->TargetList().Empty());
  EXPECT_FALSE(Grid()->ScrollBarShown());
  EXPECT_EQ(form->font().family(), QStringLiteral("MS Sans Serif"));
  EXPECT_EQ(form->font().pixelSize(), 13);
  EXPECT_EQ(Grid()->font().family(), QStringLiteral("Courier New"));
  EXPECT_EQ(Grid()->font().pixelSize(), 12);
}

// The controls a caller finds by object name (tests and screen readers do), each in the parent
// it is laid out in.
TEST_F(WindowTest, EveryControlIsFoundByItsNameInItsPlace) {
  // Each entry is a parent's object name and the names expected directly inside it. A control
  // moved to another bar fails here even if its own name is unchanged.
  const std::vector<std::pair<const char*, std::vector<const char*>>> children = {
      {"ClientArea", {"SpeedPanel", "Panel1", "StringGrid1", "Panel2", "Panel4"}},
      {"SpeedPanel",
       {"SpeedCopyBtn", "SpeedMoveBtn", "SpeedDeleteBtn", "SpeedSwapBtn", "SpeedMarkBtn",
        "SpeedUnMarkBtn", "FilesPanel"}},
      {"FilesPanel", {"AllFiles", "DifferentFiles", "AlikeFiles"}},
      {"Panel1", {"SourcePanel", "TargetPanel"}},
      {"SourcePanel", {"SpeedSourceBtn"}},
      {"TargetPanel", {"SpeedTargetBtn"}},
      {"Panel2", {"SourceFiles", "TargetFiles"}},
      {"Panel4", {"Gauge1"}},
  };
  for (const auto& [parent, names] : children) {
    for (const char* name : names) {
      // findChild searches the whole tree below the form, so a hit alone says nothing of the
      // place; the parent's name is compared for that. The assertion ends the test on a missing
      // control, before the null pointer would be followed.
      QWidget* w = form->findChild<QWidget*>(QString::fromUtf8(name));
      ASSERT_NE(w, nullptr) << name;
      EXPECT_EQ(w->parentWidget()->objectName().toStdString(), parent) << name;
    }
  }
}

// The bars keep their height and fill the width at any size of the window; the grid between
// them takes all the height they leave.
TEST_F(WindowTest, BarsStackOverTheFullWidthAndTheGridTakesTheRest) {
  QWidget* client = form->centralWidget();
  QWidget* grid = Named(*form, "StringGrid1");
  const std::vector<QWidget*> bands = {Named(*form, "SpeedPanel"), Named(*form, "Panel1"), grid,
                                       Named(*form, "Panel2"), Named(*form, "Panel4")};
  // Measured once, before the window is resized, so the comparisons in the loop also prove that a
  // bar does not grow or shrink with the window.
  const int bar_height = bands.front()->height();
  EXPECT_GT(bar_height, 25) << "a 25-pixel button and its margins fit";
  // The list is built before the loop starts, so its first entry stays the starting size and the
  // first pass checks the layout exactly as the window came up, with no resize.
  for (const QSize size : {client->size(), QSize(900, 520), QSize(500, 300)}) {
    if (size != client->size()) {
      // The form is larger than its central widget, since the menu bar takes part of its height,
      // so the form is changed by the difference. Going from 672x374 to 900x520 adds 228 to its
      // width and 146 to its height. The layout is applied while events are processed, so the
      // geometry must not be read before that.
      form->resize(form->size() + size - client->size());
      QApplication::processEvents();
    }
    SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
    ASSERT_EQ(client->size(), size);
    // Running sum of the heights so far. Each band must start exactly at it, which rules out gaps
    // and overlaps, and after the last band it must equal the client height.
    int top = 0;
    for (QWidget* band : bands) {
      const std::string name = band->objectName().toStdString();
      EXPECT_EQ(band->geometry().topLeft(), QPoint(0, top)) << name;
      EXPECT_EQ(band->width(), size.width()) << name;
      if (band != grid) {
        EXPECT_EQ(band->height(), bar_height) << name;
      }
      top += band->height();
    }
    EXPECT_EQ(top, size.height());
    // Of the five bands four are bars, so the grid's height is what remains after four bar
    // heights.
    EXPECT_EQ(grid->height(), size.height() - 4 * bar_height);
  }
}

// The buttons of a bar in their order, left to right, none covering or touching the next and
// none outside the bar; the gauge fills its bar inside a one-pixel edge.
TEST_F(WindowTest, ButtonsSitInTheirOrderAndCoverNothing) {
  // Checks one bar from left to right; names must be given in their visual order, because each
  // control is compared with the one before it.
  auto row_in_order = [&](const char* bar_name, const std::vector<const char*>& names) {
    SCOPED_TRACE(bar_name);
    QWidget* bar = Named(*form, bar_name);
    // A default QRect is not valid, so the first control of a bar is not compared with a
    // neighbour.
    QRect before;
    for (const char* name : names) {
      const QRect r = Named(*form, name)->geometry();
      EXPECT_TRUE(bar->rect().contains(r)) << name;
      if (before.isValid()) {
        // QRect::right() is the last pixel inside the rectangle, so right() + 1 is the first free
        // one, and the strict comparison demands at least one empty pixel between. With a button
        // at 3, 25 wide, right() is 27 and the next control may start at 29 but not at 28.
        EXPECT_GT(r.left(), before.right() + 1) << name << " touches the one before";
        EXPECT_EQ(r.top(), before.top()) << name;
      }
      before = r;
    }
  };
  row_in_order("SpeedPanel", {"SpeedCopyBtn", "SpeedMoveBtn", "SpeedDeleteBtn", "SpeedSwapBtn",
                              "SpeedMarkBtn", "SpeedUnMarkBtn", "FilesPanel"});
  row_in_order("FilesPanel", {"AllFiles", "DifferentFiles", "AlikeFiles"});
  for (SpeedButton* b : form->findChildren<SpeedButton*>()) {
    const std::string name = b->objectName().toStdString();
    EXPECT_EQ(b->size(), QSize(25, 25)) << name;
    // Centred in the height of its bar.
    EXPECT_EQ(b->y() * 2 + b->height(), b->parentWidget()->height()) << name;
  }
  // Each side's directory button inside its header, at the same place in both.
  for (const char* name : {"SpeedSourceBtn", "SpeedTargetBtn"}) {
    QWidget* button = Named(*form, name);
    EXPECT_TRUE(button->parentWidget()->rect().contains(button->geometry())) << name;
  }
  // The positions are relative to each button's own panel, so they are equal although the panels
  // lie side by side.
  EXPECT_EQ(Named(*form, "SpeedSourceBtn")->pos(), Named(*form, "SpeedTargetBtn")->pos());

  QWidget* gauge = Named(*form, "Gauge1");
  gauge->show();  // laid out only while shown
  QApplication::processEvents();
  // Panel4's rectangle is in its own coordinates, as is the geometry of its child, so the two can
  // be compared directly once the edge is taken off.
  EXPECT_EQ(gauge->geometry(), Named(*form, "Panel4")->rect().adjusted(1, 1, -1, -1));
}

// Pictures, not texts, on the tool buttons, and none of them takes the keyboard.
TEST_F(WindowTest, PictureButtonsShowTheirOwnPicturesAndTakeNoFocus) {
  const QList<SpeedButton*> buttons = form->findChildren<SpeedButton*>();
  // Six command buttons and two directory buttons. The search goes through nested panels too, so
  // the directory buttons inside the headers are included.
  ASSERT_EQ(buttons.size(), 8);
  for (SpeedButton* b : buttons) {
    const std::string name = b->objectName().toStdString();
    EXPECT_EQ(b->text(), QString()) << name;
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << name;
    // A picture, not a blank: some pixels drawn, the ground left transparent; and all of it
    // inside the button's two-pixel edge.
    QImage picture = b->Glyph().toImage();
    // Fully opaque pixels are counted over the whole picture. The threshold of 20 tells a real
    // drawing from an empty or almost empty picture, and the bottom left pixel then shows that the
    // background is not filled.
    int opaque = CountPixels(picture, picture.rect(), [](QColor c) { return c.alpha() == 255; });
    EXPECT_GT(opaque, 20) << name;
    EXPECT_EQ(picture.pixelColor(0, picture.height() - 1).alpha(), 0) << name;
    // For a button of 25x25 the inner area is 21x21, starting at (2, 2). The picture must fit
    // there from its drawing origin, so both a picture too large and one placed too near the edge
    // fail.
    EXPECT_TRUE(b->rect().adjusted(2, 2, -2, -2).contains(QRect(b->GlyphOrigin(), picture.size())))
        << name;
  }
  // At the top, 2-pixel margin.
  EXPECT_EQ(Named<SpeedButton>(*form, "SpeedDeleteBtn")->GlyphOrigin().y(), 2);
  EXPECT_EQ(Named<SpeedButton>(*form, "SpeedCopyBtn")->GlyphOrigin(), QPoint(3, 3));
  // Clicking a button leaves the focus where it was.
  QTest::mouseClick(Named<SpeedButton>(*form, "SpeedUnMarkBtn"), Qt::LeftButton);
  // The grid has the focus from the start, as the first test shows, and must still have it after
  // the click.
  EXPECT_EQ(QApplication::focusWidget(), Grid());
  // The two directory buttons share one picture; each command has its own.
  EXPECT_EQ(Named<SpeedButton>(*form, "SpeedSourceBtn")->Glyph().toImage(),
            Named<SpeedButton>(*form, "SpeedTargetBtn")->Glyph().toImage());
  // Just one of the two directory buttons is listed, because they share a picture and a comparison
  // of the pair would fail.
  const std::vector<SpeedButton*> commands = {
      Named<SpeedButton>(*form, "SpeedCopyBtn"),   Named<SpeedButton>(*form, "SpeedMoveBtn"),
      Named<SpeedButton>(*form, "SpeedDeleteBtn"), Named<SpeedButton>(*form, "SpeedSwapBtn"),
      Named<SpeedButton>(*form, "SpeedMarkBtn"),   Named<SpeedButton>(*form, "SpeedUnMarkBtn"),
      Named<SpeedButton>(*form, "SpeedSourceBtn")};
  for (size_t a = 0; a < commands.size(); ++a) {
    // Starting at a + 1 compares each pair once and no picture with itself: seven pictures give 21
    // pairs.
    for (size_t b = a + 1; b < commands.size(); ++b) {
      EXPECT_NE(commands[a]->Glyph().toImage(), commands[b]->Glyph().toImage())
          << commands[a]->objectName().toStdString() << " and "
          << commands[b]->objectName().toStdString();
    }
  }
}

// The menu as the user finds it, checked against the real menu bar: each item's object name,
// caption and shortcut, and the tool button that runs the same command, whose hint is the
// item's caption without its '&' and "...".
TEST_F(WindowTest, MenuHasEveryItemInOrderAndEachButtonItsItem) {
  // One expected menu entry. A row that gives no shortcut expects the item to have none, since the
  // empty sequence is compared too; a row that gives no button makes no claim about one.
  struct Item {
    const char* name;
    const char* caption;  // nullptr: a separator
    QKeySequence shortcut = {};
    const char* button = nullptr;
  };
  // The rows are matched to the menu's actions by position, so their order here is part of the
  // test. A new, moved or removed menu item needs the same change in this table.
  const std::vector<std::pair<const char*, std::vector<Item>>> menus = {
      {"&File",
       {{"Directory1", "&Source Directory...", {}, "SpeedSourceBtn"},
        {"TargetDirectory1", "&Target Directory...", {}, "SpeedTargetBtn"},
        {"SourceSnapshot1", "Open Source Snaps&hot..."},
        {"TargetSnapshot1", "Open Tar&get Snapshot..."},
        {"Refresh1", "&Refresh", QKeySequence(Qt::Key_F5)},
        {"RecentComparisons1Action", "Rec&ent Comparisons"},
        {"CopySelected", "&Copy...", {}, "SpeedCopyBtn"},
        {"MoveSelected", "&Move...", {}, "SpeedMoveBtn"},
        {"DeleteSelected", "&Delete...", QKeySequence(Qt::Key_Delete), "SpeedDeleteBtn"},
        {"Synchronise1", "S&ynchronise...", QKeySequence(Qt::CTRL | Qt::Key_Y)},
        {"Swap", "S&wap", {}, "SpeedSwapBtn"},
        {"MarkAll1", "M&ark All", {}, "SpeedMarkBtn"},
        {"UnMarkAll1", "&UnMark All", {}, "SpeedUnMarkBtn"},
        {"MarkNewer1", "Mar&k Newer", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
        {"MarkSourceOnly1", "Mark Source Only", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {"MarkDifferent1", "Mark Different", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)},
        {"InvertMarks1", "In&vert Marks", QKeySequence(Qt::CTRL | Qt::Key_I)},
        {"OpenSeparator", nullptr},
        {"Open1", "&Open", QKeySequence(Qt::Key_Return)},
        {"ComparePair1", "Compare Pa&ir", QKeySequence(Qt::CTRL | Qt::Key_D)},
        {"ShowInFolder1", "Show in &Folder"},
        {"N1", nullptr},
        {"PrintListing1", "&Print Listing...", QKeySequence(Qt::CTRL | Qt::Key_P)},
        {"SaveListing1", "Save &Listing...", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"PrinterSetup1", "Pri&nter Setup..."},
        {"N3", nullptr},
        {"Exit1", "E&xit", QKeySequence(Qt::CTRL | Qt::Key_Q)}}},
      {"&Options",
       {{"CompareTime", "Compare by &Time"},
        {"CompareTimeSize", "Compare by Time &and Size"},
        {"CompareSize", "Compare by Si&ze"},
        {"CompareContent", "Compare by &Content"},
        {"OptionsSeparator1", nullptr},
        {"TimeTolerance", "Time T&olerance..."},
        {"HourShifts", "Ignore &Hour Shifts..."},
        {"OptionsSeparator2", nullptr},
        {"ShowHidden", "Show Hi&dden Files"},
        {"IncludeSubfolders", "&Include Subfolders"},
        {"MatchCase", "&Match Case"},
        {"Exclude", "E&xclude..."},
        {"OptionsSeparator3", nullptr},
        {"DeleteToTrash1", "Delete to T&rash"},
        {"NeverReplaceNewer1", "&Never Replace Newer Files"},
        {"DiffTool1", "Di&ff Tool..."},
        {"OptionsSeparator4", nullptr},
        {"CompactRows", "Compact Ro&ws"}}},
      {"&Help",
       {{"Contents1", "&Contents", QKeySequence(Qt::Key_F1)},
        {"N2", nullptr},
        {"About1", "&About..."}}},
  };
  const QList<QAction*> bar = form->menuBar()->actions();
  // The sizes are asserted before the loop because the menus are reached by index; a missing one
  // would otherwise be read past the end of the list.
  ASSERT_EQ(bar.size(), static_cast<qsizetype>(menus.size()));
  // Collects the buttons met in the table. The table names no button twice, so comparing the count
  // with the number of buttons in the form is enough to find one without a menu item.
  std::vector<std::string> paired;
  for (size_t m = 0; m < menus.size(); ++m) {
    const auto& [title, items] = menus[m];
    QMenu* menu = bar[static_cast<qsizetype>(m)]->menu();
    ASSERT_NE(menu, nullptr) << title;
    EXPECT_EQ(menu->title().toStdString(), title);
    const QList<QAction*> actions = menu->actions();
    // A surplus item in the real menu fails here as well, which the item by item comparison below
    // would not notice.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(items.size())) << title;
    for (size_t i = 0; i < items.size(); ++i) {
      const Item& item = items[i];
      QAction* a = actions[static_cast<qsizetype>(i)];
      EXPECT_EQ(a->objectName().toStdString(), item.name);
      // The null caption must be handled before the text comparison, which needs a real string.
      if (item.caption == nullptr) {
        EXPECT_TRUE(a->isSeparator()) << item.name;
        continue;
      }
      EXPECT_EQ(a->text().toStdString(), item.caption);
      EXPECT_EQ(a->shortcut(), item.shortcut) << item.name;
      if (item.button == nullptr) continue;
      auto* button = form->findChild<SpeedButton*>(QString::fromUtf8(item.button));
      ASSERT_NE(button, nullptr) << item.button;
      // Builds the hint from the caption the menu really shows: "&Copy..." becomes "Copy" and
      // "M&ark All" becomes "Mark All". The mnemonic may stand anywhere in the word, so the '&' is
      // removed wherever it is, while the dots go only from the end.
      QString hint = a->text().remove(u'&');
      if (hint.endsWith(QStringLiteral("..."))) hint.chop(3);
      EXPECT_EQ(button->toolTip(), hint) << item.button;
      paired.emplace_back(item.button);
    }
  }
  // Every tool button has its menu item.
  EXPECT_EQ(paired.size(), static_cast<size_t>(form->findChildren<SpeedButton*>().size()));

  // The modes' mnemonics, which the keys of the mode test press.
  for (const auto& [name, caption] :
       {std::pair{"AllFiles", "A&ll Files"}, std::pair{"DifferentFiles", "D&ifferent Files"},
        std::pair{"AlikeFiles", "Ali&ke Files"}}) {
    auto* radio = form->findChild<QRadioButton*>(QString::fromUtf8(name));
    ASSERT_NE(radio, nullptr) << name;
    EXPECT_EQ(radio->text().toStdString(), caption);
  }
}

// The column layout for a few grid widths without a scroll bar.
TEST_F(WindowTest, ColumnLayoutKeepsBothFileColumnsEqual) {
  // The two file columns get (width - 18 - 3) / 2 each, rounded down: 672 gives 651 / 2 = 325, 671
  // gives 650 / 2 = 325 and 673 gives 652 / 2 = 326. The three widths cover both the rounding and
  // the step to the next pixel.
  struct Case {
    int grid_width;
    int column;
    // Width of the panels over the left side: the file column plus 20, so 345 for a column of 325
    // and 346 for one of 326.
    int left_panels;
  };
  for (const Case& c : std::vector<Case>{{672, 325, 345}, {671, 325, 345}, {673, 326, 346}}) {
    SetGridWidth(c.grid_width);
    SCOPED_TRACE(c.grid_width);
    EXPECT_EQ(Grid()->ColWidth(1), c.column);
    EXPECT_EQ(Grid()->ColWidth(3), c.column);
    EXPECT_EQ(Grid()->ColWidth(0), 18);
    EXPECT_EQ(Grid()->ColWidth(2), 0);
    for (Panel* p : {Named<Panel>(*form, "SourcePanel"), Named<Panel>(*form, "SourceFiles")}) {
      // The header and the count panel lie in different bars, and each position is relative to its
      // own bar, so the same rectangle is expected for both.
      EXPECT_EQ(p->geometry(), QRect(0, 0, c.left_panels, 33));
    }
    for (Panel* p : {Named<Panel>(*form, "TargetPanel"), Named<Panel>(*form, "TargetFiles")}) {
      // The right panel takes what the left one leaves and so absorbs the odd pixel: 327 at 672,
      // 326 at 671 and 327 at 673.
      EXPECT_EQ(p->geometry(), QRect(c.left_panels, 0, c.grid_width - c.left_panels, 33));
    }
  }
}

TEST_F(WindowTest, ScrollBarNarrowsTheColumnsAndGivesTheRoomBack) {
  // Thirty source files without a partner and one target file make more rows than the grid can
  // show, which brings up the scroll bar. No name occurs on both sides, so the Alike view used
  // later is empty.
  for (int i = 0; i < 30; ++i) source.File("file" + std::to_string(i) + ".txt");
  target.File("one.txt");
  OpenBoth();
  app::StringGrid* grid = Grid();
  ASSERT_TRUE(grid->ScrollBarShown());
  // The width of the bar depends on the style in use, so the expected columns are worked out from
  // the measured value and not written as constants.
  const int bar = grid->VerticalScrollBar()->width();
  ASSERT_GT(bar, 0);
  const int w = 672 - bar;
  EXPECT_EQ(grid->ClientWidth(), w);
  // The same rule as without a bar, applied to the narrower width. A bar of 16 pixels would leave
  // 656, and (656 - 21) / 2 gives columns of 317.
  const int c = (w - 18 - 3) / 2;
  EXPECT_EQ(grid->ColWidth(1), c);
  EXPECT_EQ(grid->ColWidth(3), c);
  EXPECT_EQ(Named<Panel>(*form, "TargetPanel")->geometry().right() + 1, w)
      << "the right panel ends at the bar";
  EXPECT_EQ(Named<Panel>(*form, "TargetFiles")->geometry().right() + 1, w);

  // The Alike view of these sides has no row: the bar goes and the columns widen again.
  Named<QRadioButton>(*form, "AlikeFiles")->click();
  // The one row counted here is the blank row of an empty table.
  EXPECT_EQ(form->Table().RowCount(), 1);
  EXPECT_FALSE(grid->ScrollBarShown());
  // Back to the values of the full 672-pixel width, which shows that the layout runs again when
  // the bar disappears and not just when it appears.
  EXPECT_EQ(grid->ColWidth(1), 325);
  EXPECT_EQ(Named<Panel>(*form, "TargetPanel")->geometry(), QRect(345, 0, 327, 33));
}

TEST_F(WindowTest, NarrowWindowBoundsTheColumnsAtZero) {
  // The minimum size has to be lifted first, as a resize below it would be held at the minimum.
  form->setMinimumSize(0, 0);
  form->resize(12, form->height());
  QApplication::processEvents();
  const int w = Grid()->ClientWidth();
  // From 21 pixels on the plain formula gives no negative result, so the bound would not be
  // exercised. Some platforms refuse so narrow a window, and then the test is skipped rather than
  // passed without proof.
  if (w >= 21) GTEST_SKIP() << "the window cannot be made narrow enough here: " << w;
  // At a width of 12 the formula would give (12 - 21) / 2, which is negative; the columns must
  // stop at 0.
  EXPECT_EQ(Grid()->ColWidth(1), 0);
  EXPECT_EQ(Grid()->ColWidth(3), 0);
  // A column of 0 plus the fixed 20 pixels. This can be wider than the grid itself, so the width
  // left for the right panels would be negative without a bound, which the next two checks look
  // for.
  EXPECT_EQ(Named<Panel>(*form, "SourcePanel")->width(), 20);
  EXPECT_GE(Named<Panel>(*form, "TargetPanel")->width(), 0);
  EXPECT_GE(Named<Panel>(*form, "TargetFiles")->width(), 0);
  Grid()->grab();  // paints without a fault at that width
}

TEST_F(WindowTest, ChangingModeRebuildsAndClearsMarksButTheSelectedModeDoesNot) {
  source.File("a.txt");
  source.File("b.txt");
  target.File("b.txt");
  // Equal times on both sides make b.txt the alike file, and a.txt, which has no partner, the
  // different one. With times left to chance, b.txt could fall in either view.
  source.SetTime("b.txt", LocalSeconds(2020, 1, 1, 10, 0, 0));
  target.SetTime("b.txt", LocalSeconds(2020, 1, 1, 10, 0, 0));
  OpenBoth();
  ASSERT_EQ(form->Table().RowCount(), 2);
  form->OnMarkAll();
  ASSERT_TRUE(form->Table().IsMarkedRow(0));

  // Clicking the selected mode is no change: no rebuild, the marks stay.
  QTest::mouseClick(Named<QRadioButton>(*form, "AllFiles"), Qt::LeftButton);
  // The marks are the evidence: a rebuild would have cleared them.
  EXPECT_TRUE(form->Table().IsMarkedRow(0));
  EXPECT_TRUE(form->Table().IsMarkedRow(1));

  // One mode change and the view it must give. The counts follow the rows shown and not the whole
  // lists: the Different view holds a.txt alone and so counts 1 and 0.
  struct Case {
    QRadioButton* radio;
    int rows;
    const char* source_count;
    const char* target_count;
  };
  // The order matters. The window is in the All mode at this point, and each case selects a mode
  // other than the current one, so each click is a real change.
  for (const Case& c : std::vector<Case>{
           {Named<QRadioButton>(*form, "DifferentFiles"), 1, "1 File(s)", "0 File(s)"},
           {Named<QRadioButton>(*form, "AlikeFiles"), 1, "1 File(s)", "1 File(s)"},
           {Named<QRadioButton>(*form, "AllFiles"), 2, "2 File(s)", "1 File(s)"}}) {
    SCOPED_TRACE(c.radio->objectName().toStdString());
    // Marked anew in each pass, since the rebuild of the pass before has cleared the marks.
    form->OnMarkAll();
    ASSERT_TRUE(form->Table().IsMarkedRow(0));
    // The focus and the current cell are moved away first, so that the checks for a focused grid
    // and cell (0, 0) cannot pass on leftover state. In a view of one row the column alone shows
    // the move.
    Named<QRadioButton>(*form, "AlikeFiles")->setFocus();
    Grid()->SetRow(form->Table().RowCount() - 1);
    Grid()->SetCol(3);
    QTest::mouseClick(c.radio, Qt::LeftButton);
    EXPECT_TRUE(c.radio->isChecked());
    EXPECT_EQ(form->Table().RowCount(), c.rows);
    for (int row = 0; row < form->Table().RowCount(); ++row) {
      EXPECT_FALSE(form->Table().IsMarkedRow(row));
    }
    EXPECT_EQ(Named<Panel>(*form, "SourceFiles")->Caption(), c.source_count);
    EXPECT_EQ(Named<Panel>(*form, "TargetFiles")->Caption(), c.target_count);
    EXPECT_EQ(QApplication::focusWidget(), Grid());
    EXPECT_EQ(Grid()->Col(), 0);
    EXPECT_EQ(Grid()->Row(), 0);
    EXPECT_EQ(Grid()->cursor().shape(), Qt::ArrowCursor);  // the hourglass is gone
  }
}

// The count panels say nothing until the first comparison, also in a window that starts with a
// remembered rule; a listing then counts each side's files.
TEST_F(WindowTest, TheCountPanelsAreEmptyUntilTheFirstComparison) {
  EXPECT_EQ(Named<Panel>(*form, "SourceFiles")->Caption(), "");
  EXPECT_EQ(Named<Panel>(*form, "TargetFiles")->Caption(), "");
  // The settings are kept in a temporary folder, so the test neither reads nor overwrites those of
  // the user who runs it. The variable is set before the default path is asked for.
  TempTree config;
  ScopedEnv home{"XDG_CONFIG_HOME", config.path().c_str()};
  for (bool remembered : {false, true}) {
    SCOPED_TRACE(remembered);
    core::ComparisonRule rule;
    rule.by = remembered ? core::CompareBy::kSize : core::CompareBy::kTime;
    // Written before the window is created, as if an earlier run had left it, and then picked up
    // through UseSettings.
    app::SettingsFile(app::SettingsFile::DefaultPath()).WriteRule(rule);
    app::MainWindow started;
    started.UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
    started.show();
    // These are the panels of the newly started window, not of the fixture's form.
    EXPECT_EQ(Named<Panel>(started, "SourceFiles")->Caption(), "");
    EXPECT_EQ(Named<Panel>(started, "TargetFiles")->Caption(), "");
  }
  source.File("a.txt");
  OpenBoth();
  EXPECT_EQ(Named<Panel>(*form, "SourceFiles")->Caption(), "1 File(s)");
  // A side that was listed and holds nothing says "0 File(s)"; the empty caption is kept for the
  // time before any comparison.
  EXPECT_EQ(Named<Panel>(*form, "TargetFiles")->Caption(), "0 File(s)");
}

// A mode change rebuilds the table even with nothing listed. So the count panels go from empty to
// "0 File(s)", while the table keeps its blank row, written "-|-" by the helper.
TEST_F(WindowTest, ModeChangeBeforeAnyDirectoryLeavesOneEmptyRow) {
  Named<QRadioButton>(*form, "DifferentFiles")->click();
  EXPECT_EQ(form->Table().RowCount(), 1);
  EXPECT_EQ(Rows(), std::vector<std::string>{"-|-"});
  EXPECT_EQ(Named<Panel>(*form, "SourceFiles")->Caption(), "0 File(s)");
  EXPECT_EQ(Named<Panel>(*form, "TargetFiles")->Caption(), "0 File(s)");
}

TEST_F(WindowTest, ModeKeysOfTheRadioButtonsSwitchTheView) {
  source.File("only.txt");
  OpenBoth();
  // A mnemonic presses its button with a short animation.
  QTest::keyClick(form.get(), Qt::Key_K, Qt::AltModifier);
  // The wait ends as soon as the button is checked; the 60000 milliseconds are just an upper limit
  // for a slow machine.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Named<QRadioButton>(*form, "AlikeFiles")->isChecked(); },
                              60000));
  // The single file has no partner, so the Alike view is blank, and the All view must bring the
  // file back.
  EXPECT_EQ(Rows(), std::vector<std::string>{"-|-"});
  QTest::keyClick(form.get(), Qt::Key_L, Qt::AltModifier);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return Named<QRadioButton>(*form, "AllFiles")->isChecked(); }, 60000));
  EXPECT_EQ(Rows(), std::vector<std::string>{"only.txt|-"});
}

TEST_F(WindowTest, CommandLineSidesAreListedByTheCallingProtocol) {
  source.File("a.txt");
  target.File("a.txt");
  target.File("b.txt");
  // The two sides carry different masks, so a caption or a list taken from the wrong side shows
  // up.
  form->OpenSides(source.Spec(), target.Spec("*.txt"));
  EXPECT_EQ(Named<Panel>(*form, "SourcePanel")->Caption(), source.Spec());
  EXPECT_EQ(Named<Panel>(*form, "TargetPanel")->Caption(), target.Spec("*.txt"));
  EXPECT_EQ(form->SourceList().Count(), 1u);
  EXPECT_EQ(form->TargetList().Count(), 2u);
  // The active list is that of the side listed last: the target after OpenSides, the source after
  // the single ListSide call below.
  EXPECT_EQ(form->ActiveList(), &form->TargetList());
  EXPECT_EQ(form->Table().RowCount(), 2);
  EXPECT_EQ(Named<Panel>(*form, "SourceFiles")->Caption(), "1 File(s)");
  EXPECT_EQ(Named<Panel>(*form, "TargetFiles")->Caption(), "2 File(s)");

  // Listing a side again replaces its list instead of adding to it.
  source.File("c.txt");
  form->ListSide(app::Side::kSource);
  // The source now holds a.txt and c.txt. Adding to the old list would give three entries, with
  // a.txt twice. With b.txt from the target the table has three rows.
  EXPECT_EQ(form->SourceList().Count(), 2u);
  EXPECT_EQ(form->ActiveList(), &form->SourceList());
  EXPECT_EQ(form->Table().RowCount(), 3);
}

TEST_F(WindowTest, MissingSideListsNothingAndReportsNothing) {
  source.File("a.txt");
  form->OpenSides(source.Spec(), source / "no-such-dir/*.*");
  EXPECT_EQ(form->TargetList().Count(), 0u);
  EXPECT_EQ(Named<Panel>(*form, "TargetFiles")->Caption(), "0 File(s)");
  // A missing folder must not stop the user with a message box; the count of 0 is shown instead.
  EXPECT_TRUE(boxes.boxes.empty());
}

// Root's right to read and search every folder, set aside on this thread while it lives (the
// threads it starts meanwhile inherit that), so that file modes bind a listing as they bind a
// user. Nothing to set aside for a user.
class FileModesBind {
 public:
  // Keeps a copy of the thread's capabilities, then clears two of them. Each early return leaves
  // dropped_ false, so the destructor restores nothing and Bound() tells the caller whether modes
  // really apply.
  FileModesBind() {
    if (::geteuid() != 0) return;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    // A copy is changed and saved_ stays as read, because the destructor writes it back. There are
    // two elements since version 3 of the interface splits the 64 capability bits into two 32-bit
    // words.
    __user_cap_data_struct bound[2] = {saved_[0], saved_[1]};
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      // The quotient selects the word and the remainder the bit: CAP_DAC_READ_SEARCH is 2, so word
      // 0 and bit 2. The bits are cleared in the effective set alone; they stay in the permitted
      // set, and without that the destructor could not raise them again.
      bound[cap / 32].effective &= ~(1u << (cap % 32));
    }
    dropped_ = ::syscall(SYS_capset, &header_, bound) == 0;
  }
  ~FileModesBind() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  // True for an ordinary user, who has nothing to drop, and for root once the drop succeeded. A
  // test must ask this before relying on file modes.
  bool Bound() const { return ::geteuid() != 0 || dropped_; }

 private:
  // The 0 is the thread id field and means the calling thread, so the object has to be destroyed
  // on the thread that created it.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

// A name whose file cannot be examined, or a folder of a tree that cannot be read, is never
// left out in silence: the status line counts them with the reason, until a listing takes in
// everything again.
TEST_F(WindowTest, WhatAListingLeavesOutIsSaidInTheStatusLine) {
  source.File("a.txt");
  source.Dir("locked");
  source.File("locked/x.txt");
  // The link lies in a readable folder but leads into the locked one. Its name can be listed while
  // its file cannot be examined, which is the case of a name left out.
  source.Symlink("peek.txt", "locked/x.txt");
  target.File("b.txt");
  // The mode is taken away last, because the file inside has to be created first.
  source.SetMode("locked", 0);
  {
    // Has to live while the listings run, hence the block: the rights come back at its end, before
    // the folder is opened up again.
    const FileModesBind bind;
    if (!bind.Bound()) {
      // The skip leaves the test at once, so the folder gets its mode back here too; otherwise the
      // temporary tree might not be removable.
      source.SetMode("locked", 0755);
      GTEST_SKIP() << "root's rights to read every file cannot be set aside here";
    }
    OpenBoth();
    EXPECT_EQ(Named<Panel>(*form, "Panel4")->Caption(),
              "Source: 1 name(s) left out (Permission denied)");
    // Without subfolders the locked folder is no entry of the listing, so peek.txt alone is
    // counted as left out and neither of them appears as a row.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"a.txt|-", "-|b.txt"}));
    // The tree leaves out the folder itself.
    form->UseSessionRule([] {
      core::ComparisonRule rule;
      // A recursive listing has to enter the locked folder and fails there, which adds one folder
      // to the one name. The status line also starts with the rule now in use.
      rule.recursive = true;
      return rule;
    }());
    EXPECT_EQ(Named<Panel>(*form, "Panel4")->Caption(),
              "Compare by time, subfolders included; "
              "Source: 1 name(s), 1 folder(s) left out (Permission denied)");
    // The report belongs to the list and not to the position, so it moves to the target with the
    // swap. The second swap puts the sides back for the refresh below.
    form->OnSwap();
    EXPECT_EQ(Named<Panel>(*form, "Panel4")->Caption(),
              "Compare by time, subfolders included; "
              "Target: 1 name(s), 1 folder(s) left out (Permission denied)");
    form->OnSwap();
  }
  source.SetMode("locked", 0755);
  // Listing again with everything readable drops the report, while the session rule stays and is
  // still named.
  form->OnRefresh();
  EXPECT_EQ(Named<Panel>(*form, "Panel4")->Caption(), "Compare by time, subfolders included");
  EXPECT_TRUE(boxes.boxes.empty());
}

// A side that names no folder says so in the status line, and nothing else in a box.
TEST_F(WindowTest, ASideThatCannotBeOpenedIsSaidInTheStatusLine) {
  source.File("a.txt");
  // The folder itself is missing here, so no count can be given; the text says that the side as a
  // whole was not read, with the system's reason.
  form->OpenSides(source.Spec(), source / "no-such-dir/*.*");
  EXPECT_EQ(Named<Panel>(*form, "Panel4")->Caption(),
            "Target could not be read (No such file or directory)");
}

TEST_F(WindowTest, F1OpensTheHelpContentsFromAnyControl) {
  source.File("a.txt");
  OpenBoth();
  // The grid and the three radio buttons. The tool buttons are absent because they take no focus
  // and so cannot receive the key.
  std::vector<QWidget*> controls = {Grid(), Named<QRadioButton>(*form, "AllFiles"),
                                    Named<QRadioButton>(*form, "DifferentFiles"),
                                    Named<QRadioButton>(*form, "AlikeFiles")};
  for (QWidget* control : controls) {
    SCOPED_TRACE(control->objectName().toStdString());
    // Hidden again before each pass, so that a visible window proves that this key press opened
    // it. Before the first press there is no help window yet, hence the check for null.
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
  Named<QAction>(*form, "Contents1")->trigger();
  EXPECT_EQ(form->Help(), first);
  EXPECT_EQ(form->findChildren<HelpWindow*>().size(), 1);
}

TEST_F(WindowTest, MissingHelpFileIsSaidInTheHelpWindow) {
  // A name in the test's own folder where no such file was created, so loading must fail whatever
  // is installed on the machine.
  form->SetHelpFile(QString::fromStdString(source / "nothing.HLP"));
  Named<QAction>(*form, "Contents1")->trigger();
  ASSERT_NE(form->Help(), nullptr);
  EXPECT_TRUE(form->Help()->isVisible());
  EXPECT_FALSE(form->Help()->Loaded());
  const QString text = form->Help()->Browser()->toPlainText();
  // The user has to see which file was looked for, so the full path must appear in the window; it
  // is not reported in a box.
  EXPECT_TRUE(text.contains(QString::fromStdString(source / "nothing.HLP"))) << text.toStdString();
  EXPECT_TRUE(boxes.boxes.empty());
}

// Only the last dot of the file name counts: "a.b.c" becomes "a.b.HLP". A dot in a folder name, as
// in "dt.d", is passed over, and a leading dot starts a hidden name rather than an extension, so
// ".dirtwin32" keeps its whole name.
TEST(HelpFilePath, ReplacesTheExtensionOrAppendsOne) {
  struct Case {
    const char* program;
    const char* help;
  };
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
  MainWindow fresh;
  // Plain appending is expected, which holds as long as the test program's own file name has no
  // extension to be replaced.
  EXPECT_EQ(fresh.HelpFile(), QApplication::applicationFilePath() + QStringLiteral(".HLP"));
}

TEST_F(WindowTest, AboutShowsTheAboutBoxModally) {
  bool was_modal = false;
  {
    // The script has to be in place before the action is triggered, because the call does not
    // return until the modal box is closed. The box is looked up inside the step, when it is on
    // the screen.
    ModalScript script({[&](QWidget* modal) {
      was_modal = modal == form->AboutBox();
      modal->close();
    }});
    Named<QAction>(*form, "About1")->trigger();
    // No step left means that a modal window really appeared and was closed; without one the step
    // would still be waiting.
    EXPECT_EQ(script.StepsLeft(), 0u);
  }
  ASSERT_NE(form->AboutBox(), nullptr);
  EXPECT_TRUE(was_modal);
  EXPECT_FALSE(form->AboutBox()->isVisible());
  // Shown again, the same box.
  QDialog* box = form->AboutBox();
  // A second script for the second showing; the first ended with its block, so the two do not
  // overlap.
  ModalScript script({[](QWidget* modal) { modal->close(); }});
  form->OnAbout();
  EXPECT_EQ(form->AboutBox(), box);
  EXPECT_EQ(script.StepsLeft(), 0u);
}

TEST_F(WindowTest, ExitWithMarkedRowsClosesWithoutAQuestion) {
  source.File("a.txt");
  OpenBoth();
  form->OnMarkAll();
  // Makes sure there are marks to lose; without them a silent exit would prove nothing.
  ASSERT_TRUE(form->Table().IsMarkedRow(0));
  Named<QAction>(*form, "Exit1")->trigger();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(WindowTest, CtrlQClosesTheWindowFromTheGrid) {
  Grid()->setFocus();
  // Sent to the grid and not to the form, to show that the menu's shortcut works while the grid
  // has the focus and that the grid does not swallow the key.
  QTest::keyClick(Grid(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(WindowTest, ResizingReRunsTheLayoutAtOnce) {
  form->resize(900, 500);
  QApplication::processEvents();
  const int w = Grid()->ClientWidth();
  EXPECT_EQ(w, 900);
  // No bar is shown, so the full width counts: 900 - 21 is 879, and half of it rounded down gives
  // columns of 439.
  EXPECT_EQ(Grid()->ColWidth(1), (900 - 21) / 2);
  EXPECT_EQ(Grid()->ColWidth(3), Grid()->ColWidth(1));
  EXPECT_EQ(Named<Panel>(*form, "TargetPanel")->geometry().right() + 1, 900);
}

}  // namespace
}  // namespace dirtwin::testing
