#include "app/comparison_cells.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <algorithm>

#include "app/file_text.h"
#include "app/grid_columns.h"
#include "app/newer_colour.h"
#include "core/file_entry.h"
#include "platform/locale_separators.h"

namespace dirtwin::app {
namespace {

// The height of one of a file cell's two lines.
constexpr int kBandHeight = 17;

// One line of a file cell: its band filled with the brush, the text from origin, cut at the band.
void DrawBandText(QPainter& canvas, const QRect& band, QPoint origin, const QString& text) {
  canvas.setClipRect(band);
  canvas.fillRect(band, canvas.brush());
  canvas.drawText(origin + QPoint(0, QFontMetrics(canvas.font()).ascent()), text);
}

// The name line of a file cell. A path below the side's folder draws its folder part half way
// to the ground, so the file's own name stands out; a plain name is one text as always.
void DrawNameText(QPainter& canvas, const QRect& band, QPoint origin, const QString& text) {
  const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) {
    DrawBandText(canvas, band, origin, text);
    return;
  }
  canvas.setClipRect(band);
  canvas.fillRect(band, canvas.brush());
  const QFontMetrics metrics(canvas.font());
  const QPoint base = origin + QPoint(0, metrics.ascent());
  const QString folder = text.left(slash + 1);
  const QPen pen = canvas.pen();
  const QColor ink = pen.color(), ground = canvas.brush().color();
  canvas.setPen(QColor((ink.red() + ground.red()) / 2, (ink.green() + ground.green()) / 2,
                       (ink.blue() + ground.blue()) / 2));
  canvas.drawText(base, folder);
  canvas.setPen(pen);
  canvas.drawText(base + QPoint(metrics.horizontalAdvance(folder), 0), text.mid(slash + 1));
}

// The mark glyph as a check mark about 15 pixels high, its box's top-left at origin.
void DrawCheckMark(QPainter& canvas, QPoint origin) {
  canvas.setClipping(false);
  canvas.setRenderHint(QPainter::Antialiasing, false);
  QPen pen(canvas.pen().color(), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
  canvas.setPen(pen);
  const QPoint points[] = {origin + QPoint(2, 8), origin + QPoint(5, 12), origin + QPoint(13, 1)};
  canvas.drawPolyline(points, 3);
}

// The compact line's columns, from the right of the cell: the size right-aligned, the time and
// the date, each as wide as its widest text (the size: the table's largest) in the newer file's
// font too, so the columns line up from row to row; the name has what is left.
struct CompactColumns {
  QRect name, date, time, size;
};
CompactColumns CompactColumnsOf(const QFont& font, const QRect& cell, const QString& widest_size) {
  QFont newer = font;
  newer.setBold(true);
  newer.setItalic(true);
  const QFontMetrics plain_metrics(font), newer_metrics(newer);
  const auto wide = [&](const QString& text) {
    return std::max(plain_metrics.horizontalAdvance(text), newer_metrics.horizontalAdvance(text));
  };
  const platform::LocaleSeparators& separators = platform::CurrentSeparators();
  const QString date_sep = QString::fromStdString(separators.date);
  const int date_width = wide(QStringLiteral("00") + date_sep + QStringLiteral("00") + date_sep +
                              QStringLiteral("0000"));
  const int time_width = std::max(
      wide(QStringLiteral("00") + QString::fromStdString(separators.time) + QStringLiteral("00p")),
      wide(QStringLiteral("00") + QString::fromStdString(separators.time) + QStringLiteral("00a")));
  const int size_width = wide(widest_size);
  constexpr int kGap = 8;
  CompactColumns c;
  const int right = cell.right() - 2;
  c.size = QRect(right - size_width + 1, cell.top(), size_width, cell.height());
  c.time = QRect(c.size.left() - kGap - time_width, cell.top(), time_width, cell.height());
  c.date = QRect(c.time.left() - kGap - date_width, cell.top(), date_width, cell.height());
  c.name = QRect(cell.left(), cell.top(), std::max(0, c.date.left() - kGap - cell.left()),
                 cell.height());
  return c;
}

// A text in a column of the compact line, cut at the column.
void DrawColumnText(QPainter& canvas, const QRect& column, const QRect& cell, const QString& text,
                    Qt::Alignment align) {
  canvas.setClipRect(column.intersected(cell));
  canvas.drawText(QRect(column.left(), cell.top() + 1, column.width(), kBandHeight),
                  align | Qt::AlignTop | Qt::TextSingleLine, text);
}

}  // namespace

int ComparisonCells::CompactRowHeight() { return kBandHeight; }

void ComparisonCells::DrawCell(QPainter& canvas, int col, int row, const CellRect& rect) {
  const core::ComparisonTable& table = document_.Table();
  const Column column = ColumnAt(col);
  if (column.kind == CellKind::kMark) {
    if (table.Marked(column.side, row)) {
      DrawCheckMark(canvas, QPoint(rect.left + 1, rect.top + 2));
    }
    return;
  }
  // A side without a file draws its cell's two bands all the same, blank.
  const core::FileEntry* file = table.File(column.side, row);
  const QString first =
      file ? QLatin1Char(' ') + FromBytes(file->name()) : QString(QLatin1Char(' '));
  const QString second = file && !compact_ ? FromBytes(core::DetailLine(*file)) : QString();
  const QRect cell(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  const QRect top_band(rect.left, rect.top, cell.width(), kBandHeight);
  const QRect bottom_band(rect.left, rect.bottom - kBandHeight, cell.width(), kBandHeight);
  const QPoint first_origin(rect.left + 1, rect.top + 1);
  const QPoint second_origin(rect.left + 1, rect.bottom - 16);
  auto draw_lines = [&] {
    if (!compact_) {
      DrawNameText(canvas, top_band, first_origin, first);
      DrawBandText(canvas, bottom_band, second_origin, second);
      return;
    }
    canvas.setClipRect(cell);
    canvas.fillRect(cell, canvas.brush());
    if (widest_size_.isEmpty()) {
      // Measured once for each set of rows, on the first picture of them.
      uint64_t largest = 0;
      for (int r = 0; r < table.RowCount(); ++r) {
        for (const core::Side side : {core::Side::kSource, core::Side::kTarget}) {
          if (const core::FileEntry* f = table.File(side, r))
            largest = std::max(largest, f->size());
        }
      }
      widest_size_ = FromBytes(core::SizeText(largest, platform::CurrentSeparators()));
      for (QChar& c : widest_size_) {
        if (c.isDigit()) c = QLatin1Char('0');
      }
    }
    const CompactColumns columns = CompactColumnsOf(canvas.font(), cell, widest_size_);
    DrawNameText(canvas, columns.name, first_origin, first);
    if (!file) return;
    // " 01/01/2000 12:00a": the date, then the time.
    const QString when = FromBytes(core::DateText(file->stamp(), platform::CurrentSeparators()));
    const qsizetype space = when.lastIndexOf(QLatin1Char(' '));
    DrawColumnText(canvas, columns.date, cell, when.mid(1, space - 1), Qt::AlignLeft);
    DrawColumnText(canvas, columns.time, cell, when.mid(space + 1), Qt::AlignRight);
    DrawColumnText(canvas, columns.size, cell,
                   FromBytes(core::SizeText(file->size(), platform::CurrentSeparators())),
                   Qt::AlignRight);
  };
  draw_lines();

  if (document_.HighlightedSide(row) != column.side) return;
  canvas.setClipRect(cell);
  canvas.fillRect(cell, canvas.brush());
  QFont newer = canvas.font();
  newer.setBold(true);
  newer.setItalic(true);
  canvas.setFont(newer);
  // Pure blue as always in a light theme; a dark ground gets a blue that can be read on it.
  const bool dark_theme = IsDarkGround(grid_.palette().color(QPalette::Base));
  canvas.setPen(NewerFileColour(canvas.brush().color(), dark_theme));
  draw_lines();
}

}  // namespace dirtwin::app
