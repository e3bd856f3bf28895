// What the comparison grid tells of a file beyond its cell: the tool tip with the full name,
// date, time and size, and, under a rule other than the default, why the pair is alike or not.
#pragma once

#include <QString>

#include "app/string_grid.h"
#include "core/comparison_document.h"

namespace dirtwin::app {

class ComparisonToolTips final : public GridCellHints {
 public:
  explicit ComparisonToolTips(const core::ComparisonDocument& document) : document_(document) {}

  // A file cell's full name, date, time and size, then the verdict; empty for other cells.
  QString CellHint(int col, int row) const override;
  QString RowVerdict(int row) const override;
  std::optional<core::Side> HighlightedSide(int row) const override;

 private:
  const core::ComparisonDocument& document_;
};

}  // namespace dirtwin::app
