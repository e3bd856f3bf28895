// Test fixture: a shown main window over real temporary directories, and pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/string_grid.h"
#include "tests/support/box_recorder.h"
#include "tests/support/named.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::testing {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Lists both trees into the window as the command line's two sides are listed.
  void OpenBoth(std::string_view mask = "*.*");
  // Resizes the window so that the grid's width becomes width.
  void SetGridWidth(int width);
  // The grid as painted now.
  QImage GrabGrid();
  // A cell's rectangle in the grid's picture.
  QRect CellArea(int col, int row) const;
  const core::ComparisonTable& Table() { return form->Table(); }
  // The window's comparison grid.
  app::StringGrid* Grid() const { return Named<app::StringGrid>(*form, "StringGrid1"); }
  // The row whose source (or else target) entry name is name; -1 when none.
  int RowOf(std::string_view name);
  // The table as "source|target" names per row, "-" where a side has no file, " marked" after
  // a marked row.
  std::vector<std::string> Rows();

  ScopedTimeZone tz{"UTC"};
  BoxRecorder boxes;
  TempTree source, target;
  std::unique_ptr<app::MainWindow> form;
};

// The application's palette for as long as it lives, then the one it had before.
class ScopedPalette {
 public:
  explicit ScopedPalette(const QPalette& palette);
  ~ScopedPalette();
  ScopedPalette(const ScopedPalette&) = delete;
  ScopedPalette& operator=(const ScopedPalette&) = delete;

 private:
  QPalette old_;
};

// Pixels of area in image for which the predicate holds.
int CountPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& is);
bool IsBlue(QColor c);
// Anything darker than the light background: text, lines of a glyph.
bool IsInk(QColor c);
// The help file the build puts beside the program.
QString BuiltHelpFile();

}  // namespace dirtwin::testing
