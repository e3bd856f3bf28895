// The grid's pictures: two lines per file cell, the newer file of a pair bold italic blue, the
// check mark, the current cell, and nothing for the empty table. Checked on grab() pixels.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <string>

#include "app/comparison_tool_tips.h"
#include "app/main_window.h"
#include "app/newer_colour.h"
#include "app/panel.h"
#include "app/settings_file.h"
#include "app/string_grid.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

// The WCAG contrast of two colours, worked out here on its own.
double LuminanceOf(QColor c) {
  auto linear = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}
double ContrastRatioOf(QColor a, QColor b) {
  const double la = LuminanceOf(a), lb = LuminanceOf(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
bool IsBluish(QColor c) { return c.blue() >= std::max(c.red(), c.green()) + 60; }

class GridDrawingTest : public WindowTest {
 protected:
  int64_t Old() const { return LocalSeconds(2020, 1, 1, 10, 0, 0); }
  int64_t New() const { return LocalSeconds(2021, 6, 1, 12, 0, 0); }

  // One file on each side named name, the target one newer when target_newer.
  void Pair(const std::string& name, bool target_newer) {
    source.File(name, "abc");
    target.File(name, "abc");
    source.SetTime(name, Old());
    target.SetTime(name, target_newer ? New() : Old());
  }

  QColor Base() const { return Grid()->palette().color(QPalette::Base); }

  // A 17-pixel band as the cell drawing should paint it: text from (1, 1) in font and colour.
  QImage Band(const QString& text, const QFont& font, QColor pen, QColor ground, int width) {
    QImage band(width, 17, QImage::Format_RGB32);
    band.fill(ground);
    QPainter p(&band);
    p.setFont(font);
    p.setPen(pen);
    p.drawText(QPoint(1, 1 + QFontMetrics(font).ascent()), text);
    return band;
  }
  QFont NewerFont() const {
    QFont f = Grid()->font();
    f.setBold(true);
    f.setItalic(true);
    return f;
  }
  QRect TopBand(int col, int row) const {
    QRect c = CellArea(col, row);
    return QRect(c.left(), c.top(), c.width(), 17);
  }
  QRect BottomBand(int col, int row) const {
    QRect c = CellArea(col, row);
    return QRect(c.left(), c.bottom() + 1 - 17, c.width(), 17);
  }
  // Where the focus rectangle cannot reach: the cell less its 1-pixel edge.
  QRect Inside(int col, int row) const { return CellArea(col, row).adjusted(1, 1, -1, -1); }
  // Moves the current cell out of the way of the cells a test looks at.
  void ParkCursorOnEmptyMark() { Grid()->SetCol(0); }
};

TEST_F(GridDrawingTest, NewerFileOfAPairIsBoldItalicBlueAndStaysSoAfterASwap) {
  Pair("same.txt", /*target_newer=*/true);
  OpenBoth();
  ASSERT_EQ(RowOf("same.txt"), 0);
  Grid()->SetRow(0);
  Grid()->SetCol(1);  // keep the focus rectangle off the target cell
  QImage grid = GrabGrid();
  EXPECT_EQ(CountPixels(grid, CellArea(1, 0), IsBlue), 0);
  EXPECT_GT(CountPixels(grid, TopBand(3, 0), IsBlue), 20);
  EXPECT_GT(CountPixels(grid, BottomBand(3, 0), IsBlue), 40);

  // Line 1 of the newer side is exactly its name in bold italic blue at (Left + 1, Top + 1).
  const int w = CellArea(3, 0).width();
  EXPECT_EQ(grid.copy(TopBand(3, 0)),
            Band(QStringLiteral(" same.txt"), NewerFont(), QColor(0, 0, 255), Base(), w));

  form->OnSwap();
  Grid()->SetCol(3);
  grid = GrabGrid();
  EXPECT_GT(CountPixels(grid, TopBand(1, 0), IsBlue), 20) << "the newer file is now on the left";
  EXPECT_EQ(CountPixels(grid, CellArea(3, 0), IsBlue), 0);
  EXPECT_EQ(grid.copy(TopBand(1, 0)),
            Band(QStringLiteral(" same.txt"), NewerFont(), QColor(0, 0, 255), Base(), w));
}

// The highlight says which file is newer only where the rule in force sees a difference: by
// size or content, a pair it finds the same is drawn plainly, whatever its times.
TEST_F(GridDrawingTest, TheNewerHighlightFollowsTheRuleInForce) {
  source.File("bigger", "abcdef");  // sizes differ
  target.File("bigger", "abc");
  source.File("differs", "abc");  // the same size, another content
  target.File("differs", "abd");
  source.File("same", "abc");  // the same size and content
  target.File("same", "abc");
  for (const char* name : {"bigger", "differs", "same"}) {
    source.SetTime(name, Old());
    target.SetTime(name, New());
  }
  OpenBoth();
  ASSERT_EQ(Rows(), (std::vector<std::string>{"bigger|bigger", "differs|differs", "same|same"}));
  ParkCursorOnEmptyMark();
  const QImage by_time = GrabGrid();
  struct Case {
    const char* rule;            // the Options item
    bool bigger, differs, same;  // the target's file drawn as the newer one
  };
  const Case cases[] = {
      {"CompareSize", true, false, false},
      {"CompareContent", true, true, false},
      {"CompareTimeSize", true, true, true},
      {"CompareTime", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    Named<QAction>(*form, c.rule)->trigger();
    ASSERT_TRUE(boxes.boxes.empty());
    ParkCursorOnEmptyMark();
    const QImage grid = GrabGrid();
    const bool newer[] = {c.bigger, c.differs, c.same};
    const char* names[] = {"bigger", "differs", "same"};
    for (int row = 0; row < 3; ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      EXPECT_EQ(CountPixels(grid, CellArea(1, row), IsBlue), 0);
      if (newer[row]) {
        EXPECT_GT(CountPixels(grid, TopBand(3, row), IsBlue), 20);
        EXPECT_GT(CountPixels(grid, BottomBand(3, row), IsBlue), 40);
      } else {
        EXPECT_EQ(CountPixels(grid, CellArea(3, row), IsBlue), 0);
        EXPECT_EQ(grid.copy(TopBand(3, row)),
                  Band(QLatin1Char(' ') + QString::fromLatin1(names[row]), Grid()->font(),
                       Qt::black, Base(), CellArea(3, row).width()));
      }
    }
  }
  // Back on the time rule: every pixel as before.
  EXPECT_EQ(GrabGrid(), by_time);
}

TEST_F(GridDrawingTest, LaterFileIsNewerAlsoWhenItsStampHasTheTopBitSet) {
  // From 2044 on the stamp's top bit is set: compared as signed it would look the older one.
  source.File("late.txt");
  target.File("late.txt");
  source.SetTime("late.txt", LocalSeconds(2050, 3, 1, 9, 0, 0));
  target.SetTime("late.txt", Old());
  OpenBoth();
  ASSERT_GE(Table().File(core::Side::kSource, 0)->stamp(), 0x80000000u);
  ASSERT_LT(Table().File(core::Side::kTarget, 0)->stamp(), 0x80000000u);
  ParkCursorOnEmptyMark();
  QImage grid = GrabGrid();
  EXPECT_GT(CountPixels(grid, TopBand(1, 0), IsBlue), 20);
  EXPECT_EQ(CountPixels(grid, CellArea(3, 0), IsBlue), 0);
}

TEST_F(GridDrawingTest, EqualStampsAndOneSidedRowsAreRegularBlack) {
  Pair("equal.txt", /*target_newer=*/false);
  source.File("left.txt");
  target.File("right.txt");
  source.SetTime("left.txt", New());
  target.SetTime("right.txt", Old());
  OpenBoth();
  ASSERT_EQ(Table().RowCount(), 3);
  Grid()->SetCol(0);
  Grid()->SetRow(2);
  QImage grid = GrabGrid();
  EXPECT_EQ(CountPixels(grid, grid.rect(), IsBlue), 0);
  const int row = RowOf("equal.txt");
  const int w = CellArea(1, row).width();
  const QFont regular = Grid()->font();
  EXPECT_EQ(grid.copy(TopBand(1, row)),
            Band(QStringLiteral(" equal.txt"), regular, Qt::black, Base(), w));
  EXPECT_EQ(grid.copy(TopBand(3, row)),
            Band(QStringLiteral(" equal.txt"), regular, Qt::black, Base(), w));
}

TEST_F(GridDrawingTest, FileCellShowsTwoLinesInTheirBands) {
  source.File("two.txt", std::string(1234, 'x'));
  source.SetTime("two.txt", Old());
  OpenBoth();
  ParkCursorOnEmptyMark();
  QImage grid = GrabGrid();
  const QRect cell = CellArea(1, 0);
  const int w = cell.width();
  const QFont regular = Grid()->font();
  EXPECT_EQ(grid.copy(TopBand(1, 0)),
            Band(QStringLiteral(" two.txt"), regular, Qt::black, Base(), w));
  EXPECT_EQ(grid.copy(BottomBand(1, 0)), Band(QStringLiteral(" 01/01/2020 10:00a (1,234 bytes)"),
                                              regular, Qt::black, Base(), w));
  // Between the bands, two rows of plain ground; nothing of the raw text shows there.
  EXPECT_EQ(CountPixels(grid, QRect(cell.left(), cell.top() + 17, w, 2),
                        [&](QColor c) { return c != Base(); }),
            0);
  // The placeholder on the target side shows nothing.
  EXPECT_EQ(CountPixels(grid, CellArea(3, 0), IsInk), 0);
}

TEST_F(GridDrawingTest, LongNameIsCutAtTheCellsEdge) {
  const std::string name = std::string(120, 'W') + ".txt";
  source.File(name);
  OpenBoth();
  ParkCursorOnEmptyMark();
  QImage grid = GrabGrid();
  const QRect cell = CellArea(1, 0);
  EXPECT_GT(CountPixels(grid, QRect(cell.right() - 20, cell.top(), 20, 17), IsInk), 0)
      << "the name runs to the edge";
  // Past the edge: the grid lines, then the target cell, both untouched by the name.
  const QColor line = grid.pixelColor(cell.right() + 1, cell.top());
  EXPECT_EQ(CountPixels(grid, QRect(cell.right() + 1, cell.top(), 2, 36),
                        [&](QColor c) { return c != line; }),
            0);
  EXPECT_EQ(CountPixels(grid, CellArea(3, 0), IsInk), 0);
}

TEST_F(GridDrawingTest, NamesThatAreNotUtf8AreDrawnButKeptAsTheirBytes) {
  const std::string name = "bad\xff\xfe.txt";
  source.File(name);
  OpenBoth();
  ASSERT_EQ(Table().RowCount(), 1);
  EXPECT_EQ(Table().File(core::Side::kSource, 0)->name(), name);
  ParkCursorOnEmptyMark();
  QImage grid = GrabGrid();
  const QString shown = QString::fromUtf8(" bad\xff\xfe.txt");
  ASSERT_TRUE(shown.contains(QChar::ReplacementCharacter));
  EXPECT_EQ(grid.copy(TopBand(1, 0)),
            Band(shown, Grid()->font(), Qt::black, Base(), CellArea(1, 0).width()));
}

// A control character in a name is drawn as '?', as the listing shows it, in the cell and its
// tool tip; the entry keeps the exact bytes.
TEST_F(GridDrawingTest, ControlCharactersInANameAreDrawnAsQuestionMarks) {
  const std::string name = "report\rfinal\t.txt";
  source.File(name);
  OpenBoth();
  ASSERT_EQ(Table().RowCount(), 1);
  ASSERT_NE(Table().File(core::Side::kSource, 0), nullptr) << "the file is not listed";
  EXPECT_EQ(Table().File(core::Side::kSource, 0)->name(), name);
  ParkCursorOnEmptyMark();
  const QImage grid = GrabGrid();
  EXPECT_EQ(grid.copy(TopBand(1, 0)), Band(QStringLiteral(" report?final?.txt"), Grid()->font(),
                                           Qt::black, Base(), CellArea(1, 0).width()));
  const QString tip = app::ComparisonToolTips(form->Document()).CellHint(1, 0);
  EXPECT_TRUE(tip.startsWith(QStringLiteral("report?final?.txt\n"))) << tip.toStdString();
}

TEST_F(GridDrawingTest, MarkedRowShowsACheckMarkAndOthersNothing) {
  source.File("a.txt");
  source.File("b.txt");
  source.File("c.txt");
  OpenBoth();
  Grid()->SetCol(1);
  Grid()->SetRow(2);
  form->OnMarkAll();
  Grid()->SetRow(1);
  form->OnGridDoubleClick();  // row 1 unmarked by toggling
  Grid()->SetRow(2);
  ASSERT_FALSE(Table().Marked(core::Side::kSource, 1));
  form->OnUnmarkAll();
  Grid()->SetRow(0);
  form->OnGridDoubleClick();  // row 0 marked, row 2 empty
  QImage grid = GrabGrid();
  const QRect mark = CellArea(0, 0);
  // The check mark: about 15 pixels of ink from (Left + 1, Top + 2), in the grid's text colour.
  const QRect box(mark.left() + 1, mark.top() + 2, 16, 15);
  EXPECT_GT(CountPixels(grid, box, IsInk), 15);
  EXPECT_EQ(CountPixels(grid, mark, IsInk), CountPixels(grid, box, IsInk)) << "only in its box";
  for (int row : {1, 2}) EXPECT_EQ(CountPixels(grid, CellArea(0, row), IsInk), 0) << row;
}

TEST_F(GridDrawingTest, CurrentCellIsHighlightedWhenTheGridIsNotTheActiveControl) {
  Pair("same.txt", /*target_newer=*/true);
  OpenBoth();
  Grid()->SetCol(3);
  Named<QRadioButton>(*form, "AllFiles")->setFocus();
  ASSERT_FALSE(Grid()->IsActiveControl());
  QImage grid = GrabGrid();
  const QColor highlight = Grid()->palette().color(QPalette::Highlight);
  const QRect cell = CellArea(3, 0);
  const int area = cell.width() * cell.height();
  EXPECT_GT(CountPixels(grid, cell, [&](QColor c) { return c == highlight; }), area * 3 / 4);
  // The newer file there is still blue, on the highlight: pure blue, exactly as ever.
  EXPECT_GT(CountPixels(grid, cell, IsBlue), 20);
  EXPECT_EQ(grid.copy(TopBand(3, 0)), Band(QStringLiteral(" same.txt"), NewerFont(),
                                           QColor(0, 0, 255), highlight, cell.width()));
  EXPECT_EQ(CountPixels(grid, CellArea(1, 0), [&](QColor c) { return c == highlight; }), 0);

  // With the grid active: the ground stays plain and a dotted rectangle marks the cell.
  Grid()->setFocus();
  grid = GrabGrid();
  EXPECT_EQ(CountPixels(grid, cell, [&](QColor c) { return c == highlight; }), 0);
  const QRect top_edge(cell.left(), cell.top(), cell.width(), 1);
  const int dots = CountPixels(grid, top_edge, IsInk);
  EXPECT_GE(dots, cell.width() / 2 - 1);
  EXPECT_LE(dots, cell.width() / 2 + 1) << "every other pixel";
  EXPECT_EQ(CountPixels(grid, QRect(CellArea(1, 0).left(), 0, 300, 1), IsInk), 0);
}

TEST(NewerFileColour, PureBlueWhereItReadsAndTheNearestBlueThatReadsElsewhere) {
  const QColor blue(0, 0, 255);
  EXPECT_NEAR(app::ContrastRatio(Qt::white, Qt::black), 21, 1e-9);
  EXPECT_NEAR(app::ContrastRatio(blue, Qt::white), 8.59, 0.01);
  EXPECT_NEAR(app::ContrastRatio(blue, QColor(0x24, 0x24, 0x24)), 1.8, 0.02);
  EXPECT_DOUBLE_EQ(app::ContrastRatio(blue, Qt::white), app::ContrastRatio(Qt::white, blue));

  struct Case {
    const char* what;
    QColor ground;
    bool dark_theme;
    enum { kPure, kLighter, kDarker } expected;
  };
  const Case cases[] = {
      {"white", Qt::white, false, Case::kPure},
      {"a light grey", QColor(0xe0, 0xe0, 0xe0), false, Case::kPure},
      {"a light theme's mid-tone highlight", QColor(0x30, 0x8c, 0xc6), false, Case::kPure},
      {"a light ground in a dark theme", QColor(0xf0, 0xf0, 0xf0), true, Case::kPure},
      {"a dark base", QColor(0x24, 0x24, 0x24), true, Case::kLighter},
      {"black", Qt::black, true, Case::kLighter},
      {"a dark highlight in a light theme", QColor(0, 0, 0x80), false, Case::kLighter},
      {"a dark blue highlight", QColor(0x15, 0x53, 0x9e), true, Case::kLighter},
      {"a dark theme's mid-tone highlight", QColor(0x3d, 0xae, 0xe9), true, Case::kDarker},
      {"another mid-tone highlight", QColor(0x2a, 0x82, 0xda), true, Case::kDarker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QColor colour = app::NewerFileColour(c.ground, c.dark_theme);
    switch (c.expected) {
      case Case::kPure:
        EXPECT_EQ(colour, blue);
        break;
      case Case::kLighter:
        // Blue lightened as little as reaches the contrast: one step less does not.
        EXPECT_EQ(colour.blue(), 255);
        EXPECT_EQ(colour.red(), colour.green());
        EXPECT_GE(ContrastRatioOf(colour, c.ground), 4.5);
        EXPECT_LT(ContrastRatioOf(QColor(colour.red() - 1, colour.red() - 1, 255), c.ground), 4.5);
        break;
      case Case::kDarker:
        EXPECT_EQ(colour.red(), 0);
        EXPECT_EQ(colour.green(), 0);
        EXPECT_GE(ContrastRatioOf(colour, c.ground), 4.5);
        EXPECT_LT(ContrastRatioOf(QColor(0, 0, colour.blue() + 1), c.ground), 4.5);
        break;
    }
  }
}

// A dark desktop theme: light text on dark grounds, a highlight of its own.
struct DarkTheme {
  const char* name;
  QColor base, text, highlight, highlighted_text;
};

QPalette PaletteOf(const DarkTheme& theme) {
  QPalette palette = QApplication::palette();
  for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window}) {
    palette.setColor(role, theme.base);
  }
  for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText}) {
    palette.setColor(role, theme.text);
  }
  palette.setColor(QPalette::Highlight, theme.highlight);
  palette.setColor(QPalette::HighlightedText, theme.highlighted_text);
  return palette;
}

TEST_F(GridDrawingTest, NewerFileReadsOnEveryGroundOfADarkTheme) {
  const DarkTheme themes[] = {
      // Pure blue on this base is 1.8:1, on this highlight 1.1:1.
      {"a dark theme with a dark highlight", QColor(0x24, 0x24, 0x24), QColor(0xff, 0xff, 0xff),
       QColor(0x15, 0x53, 0x9e), QColor(0xff, 0xff, 0xff)},
      // A mid-tone highlight (pure blue 3.4:1), on which no lighter blue reaches the contrast.
      {"a dark theme with a mid-tone highlight", QColor(0x23, 0x26, 0x29), QColor(0xfc, 0xfc, 0xfc),
       QColor(0x3d, 0xae, 0xe9), QColor(0xfc, 0xfc, 0xfc)},
      {"black", QColor(0, 0, 0), QColor(0xee, 0xee, 0xee), QColor(0x30, 0x30, 0x30),
       QColor(0xff, 0xff, 0xff)},
  };
  Pair("same.txt", /*target_newer=*/true);
  OpenBoth();
  app::StringGrid* grid = Grid();
  for (const DarkTheme& theme : themes) {
    SCOPED_TRACE(theme.name);
    ScopedPalette dark(PaletteOf(theme));
    ASSERT_LT(ContrastRatioOf(QColor(0, 0, 255), theme.base), 4.5);
    struct State {
      const char* name;
      int current_col;
      bool grid_active;
      QColor ground;
    };
    const State states[] = {
        {"a cell that is not the current one", 1, true, theme.base},
        {"the selected cell, the grid not active", 3, false, theme.highlight},
        {"the focused cell", 3, true, theme.base},
    };
    for (const State& state : states) {
      SCOPED_TRACE(state.name);
      grid->SetCol(state.current_col);
      if (state.grid_active) {
        grid->setFocus();
      } else {
        Named<QRadioButton>(*form, "AllFiles")->setFocus();
      }
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return grid->IsActiveControl() == state.grid_active; }, 60000));
      const QImage picture = GrabGrid();
      // The ground between the two lines is the cell's brush.
      const QRect cell = CellArea(3, 0);
      ASSERT_EQ(picture.pixelColor(cell.center().x(), cell.top() + 18), state.ground);
      // The text's pixels, inside the focus rectangle: the strongest of them reach the contrast
      // text needs on that ground, and they are blue.
      double strongest = 1;
      int reaching = 0, blue = 0;
      const QRect inside = Inside(3, 0);
      for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
          const QColor c = picture.pixelColor(x, y);
          const double contrast = ContrastRatioOf(c, state.ground);
          strongest = std::max(strongest, contrast);
          if (contrast < 4.5) continue;
          ++reaching;
          blue += IsBluish(c);
        }
      }
      EXPECT_GE(strongest, 4.5);
      EXPECT_GT(reaching, 40) << "the lines of the newer file, drawn in a colour that reads";
      EXPECT_EQ(blue, reaching) << "and that colour is a blue";
      // The older file across stays in the theme's own text colour.
      EXPECT_EQ(CountPixels(picture, Inside(1, 0), IsBluish), 0);
    }
  }
}

TEST_F(GridDrawingTest, EmptyTableDrawsNothing) {
  Grid()->SetCol(1);
  QImage grid = GrabGrid();
  for (int col : {0, 3}) {
    EXPECT_EQ(CountPixels(grid, CellArea(col, 0), [&](QColor c) { return c != Base(); }), 0) << col;
  }
  EXPECT_EQ(CountPixels(grid, Inside(1, 0), [&](QColor c) { return c != Base(); }), 0);
  // Below the one row: plain ground, no lines and no cells.
  EXPECT_EQ(CountPixels(grid, QRect(0, 40, grid.width(), grid.height() - 40),
                        [&](QColor c) { return c != Base(); }),
            0);
}

TEST_F(GridDrawingTest, HiddenMarkColumnIsNeverPainted) {
  source.File("a.txt");
  target.File("a.txt");
  OpenBoth();
  form->OnMarkAll();
  form->OnSwap();
  ASSERT_TRUE(Table().Marked(core::Side::kTarget, 0));
  Grid()->SetCol(1);
  QImage grid = GrabGrid();
  EXPECT_EQ(CountPixels(grid, CellArea(0, 0), IsInk), 0);
  // Between the two file cells only the two grid lines, of one colour.
  const QRect c1 = CellArea(1, 0);
  const QRect c3 = CellArea(3, 0);
  ASSERT_EQ(c3.left() - c1.right() - 1, 2);
  const QColor line = grid.pixelColor(c1.right() + 1, 5);
  EXPECT_NE(line, Base());
  EXPECT_EQ(grid.pixelColor(c1.right() + 2, 5), line);
}

TEST_F(GridDrawingTest, PaintsOnlyTheVisibleCellsAndFollowsTheThumb) {
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    source.File(name);
  }
  OpenBoth();
  ASSERT_EQ(Table().RowCount(), 300);
  app::StringGrid* grid = Grid();
  ASSERT_TRUE(grid->ScrollBarShown());
  GrabGrid();
  const long before = grid->PaintedCells();
  grid->repaint();
  const long painted = grid->PaintedCells() - before;
  // Three painted columns of the rows that show, whole or in part.
  EXPECT_GT(painted, 0);
  EXPECT_LE(painted, 3 * (grid->VisibleRowCount() + 1));

  // Dragging the thumb moves the view at once (tracking), row by row.
  grid->VerticalScrollBar()->setSliderDown(true);
  grid->VerticalScrollBar()->setSliderPosition(100);
  EXPECT_EQ(grid->TopRow(), 100);
  grid->VerticalScrollBar()->setSliderDown(false);
  QImage picture = GrabGrid();
  EXPECT_EQ(CellArea(1, 100).top(), 0);
  EXPECT_EQ(picture.copy(TopBand(1, 100)), Band(QStringLiteral(" f100.txt"), grid->font(),
                                                Qt::black, Base(), CellArea(1, 100).width()));
}

TEST_F(GridDrawingTest, CurrentRowIsScrolledIntoView) {
  for (int i = 0; i < 40; ++i) source.File("g" + std::to_string(100 + i));
  OpenBoth();
  app::StringGrid* grid = Grid();
  grid->SetRow(30);
  EXPECT_LE(grid->TopRow(), 30);
  EXPECT_GT(grid->TopRow() + grid->VisibleRowCount(), 30);
  grid->SetRow(2);
  EXPECT_EQ(grid->TopRow(), 2);
  grid->SetRow(39);
  EXPECT_EQ(grid->TopRow(), 40 - grid->VisibleRowCount()) << "the last page is full";
}

TEST_F(GridDrawingTest, WheelScrollsByNotchesAndTouchpadStepsAddUp) {
  for (int i = 0; i < 40; ++i) source.File("w" + std::to_string(100 + i));
  OpenBoth();
  app::StringGrid* grid = Grid();
  auto wheel = [&](int delta, int times) {
    const QPointF at(50, 50);
    for (int i = 0; i < times; ++i) {
      QWheelEvent event(at, grid->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(grid, &event);
    }
  };
  wheel(-120, 1);
  EXPECT_EQ(grid->TopRow(), 3) << "one notch down, three rows";
  // A touchpad's eighth-notch steps: nothing until they make a notch, then the same three rows.
  wheel(-15, 7);
  EXPECT_EQ(grid->TopRow(), 3);
  wheel(-15, 1);
  EXPECT_EQ(grid->TopRow(), 6);
  wheel(30, 4);
  EXPECT_EQ(grid->TopRow(), 3);
  EXPECT_EQ(grid->Row(), 0) << "the wheel moves the view, not the current cell";
}

// With subfolders a name is a path: its folder part is drawn lighter than the file's own name.
TEST_F(GridDrawingTest, APathsFolderPartIsDrawnLighterThanItsName) {
  source.Dir("folder");
  source.File("folder/mmmm", "abc");
  source.File("mmmm", "abc");
  Named<QAction>(*form, "IncludeSubfolders")->trigger();
  OpenBoth();
  ParkCursorOnEmptyMark();
  const QImage grid = GrabGrid();
  ASSERT_EQ(Rows(), (std::vector<std::string>{"mmmm|-", "folder/mmmm|-"}));
  const QFontMetrics metrics(Grid()->font());
  const QRect band = TopBand(1, 1);
  const int folder_end = band.left() + 1 + metrics.horizontalAdvance(QStringLiteral(" folder/"));
  const QRect folder(band.left(), band.top(), folder_end - band.left(), band.height());
  const QRect name(folder_end, band.top(), metrics.horizontalAdvance(QStringLiteral("mmmm")),
                   band.height());
  const auto dark = [](QColor c) { return c.lightness() < 100; };
  EXPECT_GT(CountPixels(grid, folder, IsInk), 20) << "the folder part is drawn";
  EXPECT_EQ(CountPixels(grid, folder, dark), 0) << "and lighter";
  EXPECT_GT(CountPixels(grid, name, dark), 20) << "the name in full ink";
  // A name of the side's own folder is drawn as always: all of it in full ink.
  const QRect plain = TopBand(1, 0);
  EXPECT_GT(CountPixels(grid, plain, dark), 20);
}

// The tops of the rows in a picture of the grid: where a row's line runs under the first mark
// cell, the row below begins.
std::vector<int> RowTops(const QImage& picture) {
  std::vector<int> tops{0};
  for (int y = 0; y < picture.height(); ++y) {
    if (picture.pixelColor(2, y) == QColor(192, 192, 192)) tops.push_back(y + 1);
  }
  return tops;
}

// Options > Compact Rows: one line a file, the name and then the date, time and size each in a
// column of its own, in rows half as tall; off again, the pictures are as before. Remembered.
TEST_F(GridDrawingTest, CompactRowsAreOneLineHalfAsTallAndRemembered) {
  TempTree config;
  ScopedEnv home{"XDG_CONFIG_HOME", config.path().c_str()};
  form->UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
  source.File("b.txt", std::string(1234, 'x'));
  source.SetTime("b.txt", Old());
  source.File("s.txt", "x");
  source.SetTime("s.txt", New());
  Pair("pair.txt", /*target_newer=*/true);
  for (int i = 0; i < 60; ++i) source.File("z" + std::to_string(100 + i));
  OpenBoth();
  ParkCursorOnEmptyMark();
  app::StringGrid* grid = Grid();
  const QImage before = GrabGrid();
  const int visible = grid->VisibleRowCount();
  const std::vector<int> tall = RowTops(before);
  ASSERT_GT(tall.size(), 3u);
  QAction* compact = Named<QAction>(*form, "CompactRows");
  EXPECT_FALSE(compact->isChecked());

  compact->trigger();
  EXPECT_TRUE(compact->isChecked());
  const QImage picture = GrabGrid();
  const std::vector<int> short_tops = RowTops(picture);
  ASSERT_GT(short_tops.size(), 3u);
  const int tall_step = tall[2] - tall[1], short_step = short_tops[2] - short_tops[1];
  EXPECT_EQ(tall_step, app::StringGrid::kRowHeight + 1);
  EXPECT_LE(std::abs(2 * short_step - tall_step), 1) << short_step << " " << tall_step;
  EXPECT_GE(grid->VisibleRowCount(), 2 * visible);

  // One band: the name where the two-line cell has it, and nothing of a second line.
  const int row_big = RowOf("b.txt"), row_small = RowOf("s.txt");
  const QRect big = CellArea(1, row_big), small = CellArea(1, row_small);
  ASSERT_EQ(big.height(), 17);
  const QFont regular = grid->font();
  const QRect name_part(big.left(), big.top(), 60, 17);
  EXPECT_EQ(
      picture.copy(name_part),
      Band(QStringLiteral(" b.txt"), regular, Qt::black, Base(), big.width()).copy(0, 0, 60, 17));
  // Right of the (short) names, the date, time and size: the size right-aligned to the same edge in
  // every row, the dates (of one length) in one column.
  auto ink_columns = [&](const QRect& cell) {
    std::vector<int> xs;
    for (int x = cell.left() + 60; x <= cell.right(); ++x) {
      if (CountPixels(picture, QRect(x, cell.top(), 1, cell.height()), IsInk) > 0) xs.push_back(x);
    }
    return xs;
  };
  const std::vector<int> big_ink = ink_columns(big), small_ink = ink_columns(small);
  ASSERT_FALSE(big_ink.empty());
  ASSERT_FALSE(small_ink.empty());
  EXPECT_EQ(big_ink.back(), small_ink.back()) << "the sizes end at one edge";
  EXPECT_GT(big_ink.back(), big.right() - 10);
  EXPECT_EQ(big_ink.front(), small_ink.front()) << "the dates begin in one column";
  // "1,234" is wider than "1": more ink left of the shared right edge.
  EXPECT_GT(big_ink.size(), small_ink.size());
  // The newer file of a pair is still bold italic blue.
  EXPECT_GT(CountPixels(picture, CellArea(3, RowOf("pair.txt")), IsBlue), 20);
  EXPECT_EQ(CountPixels(picture, CellArea(1, RowOf("pair.txt")), IsBlue), 0);

  // Remembered: a new window starts with compact rows.
  app::MainWindow next;
  next.UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
  EXPECT_TRUE(Named<QAction>(next, "CompactRows")->isChecked());
  EXPECT_EQ(Named<app::StringGrid>(next, "StringGrid1")->RowHeight(), 17);

  compact->trigger();
  EXPECT_FALSE(compact->isChecked());
  EXPECT_EQ(GrabGrid(), before);
  EXPECT_FALSE(app::SettingsFile(app::SettingsFile::DefaultPath()).Read().compact_rows);
}

}  // namespace
}  // namespace dirtwin::testing
