#include "listing_print/printer_output.h"

#include <QFontMetricsF>
#include <QPrinter>
#include <cmath>

namespace dirtwin::listing {

PrinterOutput::PrinterOutput(QPrinter& printer) : printer_(printer) {
  // Without a printer Qt falls back to PDF output with no file: that is "no printer", not a job.
  if (printer_.outputFormat() == QPrinter::PdfFormat && printer_.outputFileName().isEmpty()) {
    throw PrintError("There is no printer available.");
  }
  if (printer_.outputFormat() == QPrinter::NativeFormat && !printer_.isValid()) {
    throw PrintError("The printer \"" + printer_.printerName().toStdString() +
                     "\" is not available.");
  }
  if (!painter_.begin(&printer_)) {
    if (printer_.outputFormat() == QPrinter::PdfFormat) {
      throw PrintError("The print job could not be started: cannot write \"" +
                       printer_.outputFileName().toStdString() + "\".");
    }
    throw PrintError("The print job could not be started on the printer \"" +
                     printer_.printerName().toStdString() + "\".");
  }
  open_ = true;
  SetFont(painter_.font());
  painter_.setPen(Qt::black);
}

PrinterOutput::~PrinterOutput() {
  if (!open_) return;
  printer_.abort();
  if (painter_.isActive()) painter_.end();
}

void PrinterOutput::SetFont(const QFont& font) {
  // Resolved against the printer so that metrics are in its pixels, not the screen's.
  font_ = QFont(font, &printer_);
  metrics_ = QFontMetricsF(font_, &printer_);
  painter_.setFont(font_);
}

void PrinterOutput::SetColor(const QColor& color) { painter_.setPen(color); }

void PrinterOutput::SetStyle(FontStyle style) {
  QFont font = font_;
  font.setBold(true);
  font.setItalic(style == FontStyle::kBoldItalic);
  SetFont(font);
}

double PrinterOutput::TabWidth() const { return 8 * metrics_.averageCharWidth(); }

void PrinterOutput::DrawRun(const QString& run) {
  if (run.isEmpty()) return;
  if (page_pending_) {
    if (!printer_.newPage()) throw PrintError("The printer refused a new page.");
    page_pending_ = false;
    ++page_;
  }
  painter_.drawText(QPointF(position_.x(), position_.y() + metrics_.ascent()), run);
  position_.rx() += metrics_.horizontalAdvance(run);
}

void PrinterOutput::LineEnd() {
  position_.setX(0);
  position_.ry() += metrics_.lineSpacing();
  // The printable area's height: the painter's device is the printable area of the page.
  const double page_height = printer_.height();
  if (position_.y() + metrics_.height() > page_height) {
    // The sheet is fed only when something is drawn on it: a listing whose last line ends at the
    // foot of a page prints no blank sheet after it.
    page_pending_ = true;
    position_.setY(0);
  }
}

void PrinterOutput::Write(std::string_view text) {
  if (!open_) throw PrintError("The print job is not open.");
  size_t start = 0;
  auto draw_up_to = [&](size_t end) {
    if (end > start) {
      DrawRun(QString::fromUtf8(text.data() + start, static_cast<qsizetype>(end - start)));
    }
    start = end + 1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\t') {
      draw_up_to(i);
      const double tab = TabWidth();
      // The next stop right of the position, as on a typewriter. Glyph advances are rounded to
      // device pixels while the stops are not: text ending within a hundredth of a character
      // of a stop counts as at it.
      position_.setX((std::floor(position_.x() / tab + 1.0 / 800) + 1) * tab);
    } else if (c == '\r') {
      draw_up_to(i);
      // "\r\n" is one line end; a lone carriage return only returns to the left edge.
      if (i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
        start = i + 1;
        LineEnd();
      } else {
        position_.setX(0);
      }
    } else if (c == '\n') {
      draw_up_to(i);
      LineEnd();
    }
  }
  draw_up_to(text.size());
}

void PrinterOutput::Close() {
  if (!open_) throw PrintError("The print job is not open.");
  open_ = false;
  if (!painter_.end()) throw PrintError("The printer did not accept the print job.");
}

}  // namespace dirtwin::listing
