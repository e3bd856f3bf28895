/*
 * Shows a main window for each test, drives it, and reads results back as row text or as pixels.
 * The other fixture methods all reach through form, so they work only between SetUp and TearDown.
 * OpenBoth fills the table that RowOf and Rows read; GrabGrid, CellArea and CountPixels together
 * check what one cell shows.
 */
#include "tests/support/window_fixture.h"

#include <QApplication>
#include <QTest>
#include <clocale>

#include "platform/locale_separators.h"

namespace dirtwin::testing {

void WindowTest::SetUp() {
  std::setlocale(LC_ALL, "C");
  platform::ResetCurrentSeparators();
  form = std::make_unique<app::MainWindow>();
  form->SetHelpFile(BuiltHelpFile());
  form->show();
  // Waits up to 60 seconds; a failed assertion here skips the test body, but TearDown still runs.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 60000));
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 60000));
}

void WindowTest::TearDown() {
  form.reset();
  QApplication::processEvents();
}

void WindowTest::OpenBoth(std::string_view mask) {
  form->OpenSides(source.Spec(mask), target.Spec(mask));
}

void WindowTest::SetGridWidth(int width) {
  // The width around the grid is kept: a 800 wide window with a 780 wide grid asked for 500
  // becomes 520.
  const int extra = form->width() - Grid()->width();
  form->resize(width + extra, form->height());
  QApplication::processEvents();
  ASSERT_EQ(Grid()->width(), width) << "the window did not take the size";
}

QImage WindowTest::GrabGrid() {
  QApplication::processEvents();
  return Grid()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRect WindowTest::CellArea(int col, int row) const {
  app::CellRect r = Grid()->CellRectOf(col, row);
  // right and bottom are exclusive: 10 to 74 gives width 64, pixels 10 to 73.
  return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

int WindowTest::RowOf(std::string_view name) {
  const core::ComparisonTable& t = Table();
  for (int row = 0; row < t.RowCount(); ++row) {
    for (core::Side side : {core::Side::kSource, core::Side::kTarget}) {
      const core::FileEntry* file = t.File(side, row);
      if (file && file->name() == name) return row;
    }
  }
  return -1;
}

std::vector<std::string> WindowTest::Rows() {
  const core::ComparisonTable& t = Table();
  std::vector<std::string> rows;
  for (int row = 0; row < t.RowCount(); ++row) {
    auto side = [&](core::Side s) {
      const core::FileEntry* file = t.File(s, row);
      return file ? std::string(file->name()) : std::string("-");
    };
    rows.push_back(side(core::Side::kSource) + "|" + side(core::Side::kTarget) +
                   (t.IsMarkedRow(row) ? " marked" : ""));
  }
  return rows;
}

// old_ is initialized before the body replaces the palette, so nested scopes unwind correctly.
ScopedPalette::ScopedPalette(const QPalette& palette) : old_(QApplication::palette()) {
  QApplication::setPalette(palette);
}

ScopedPalette::~ScopedPalette() { QApplication::setPalette(old_); }

int CountPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& is) {
  int n = 0;
  // Clipping keeps pixelColor within the image; an empty intersection counts 0.
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) n += is(image.pixelColor(x, y));
  }
  return n;
}

bool IsBlue(QColor c) { return c.blue() > 150 && c.red() < 110 && c.green() < 110; }

// Pure blue has lightness of about 127, so it counts as ink too.
bool IsInk(QColor c) { return c.lightness() < 160; }

QString BuiltHelpFile() { return QString::fromUtf8(DIRTWIN_HELP_FILE); }

}  // namespace dirtwin::testing
