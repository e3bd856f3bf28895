#include "app/comparison_tool_tips.h"

#include <string>

#include "app/file_text.h"
#include "app/grid_columns.h"
#include "core/file_entry.h"
#include "platform/locale_separators.h"

namespace dirtwin::app {
namespace {

// The full name, then the date and time, then the size, of a file.
QString FileHint(const core::FileEntry& file) {
  const platform::LocaleSeparators& separators = platform::CurrentSeparators();
  QString date = FromBytes(core::DateText(file.stamp(), separators));
  date.remove(0, 1);  // the date text's leading space sets it off in a cell, not here
  // An empty file's size text is empty.
  const std::string size = core::SizeText(file.size(), separators);
  const QString bytes = size.empty() ? QStringLiteral("0") : FromBytes(size);
  return FromBytes(file.name()) + QLatin1Char('\n') + date + QLatin1Char('\n') + bytes +
         QStringLiteral(" bytes");
}

}  // namespace

QString ComparisonToolTips::CellHint(int col, int row) const {
  const Column column = ColumnAt(col);
  if (column.kind != CellKind::kFile) return QString();
  const core::FileEntry* file = document_.Table().File(column.side, row);
  if (!file) return QString();
  const QString verdict = RowVerdict(row);
  return verdict.isEmpty() ? FileHint(*file) : FileHint(*file) + QLatin1Char('\n') + verdict;
}

QString ComparisonToolTips::RowVerdict(int row) const {
  // The default rule says nothing more than it always did.
  if (document_.Rule().IsDefault()) return QString();
  const core::ComparisonTable& table = document_.Table();
  const core::FileEntry* source = table.File(core::Side::kSource, row);
  const core::FileEntry* target = table.File(core::Side::kTarget, row);
  if (!source || !target) return QString();
  return FromBytes(document_.Lists().Verdict(*source, *target).text);
}

std::optional<core::Side> ComparisonToolTips::HighlightedSide(int row) const {
  return document_.HighlightedSide(row);
}

}  // namespace dirtwin::app
