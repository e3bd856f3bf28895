// The listing on a printer: a text output drawing each write at once at its position.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPointF>
#include <stdexcept>
#include <string>
#include <string_view>

#include "listing/listing_output.h"

class QPrinter;

namespace dirtwin::listing {

// A print job that could not be started or finished; what() is the printing system's message.
class PrintError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Text output on a printer. Opening starts the job at the top left of the printable area; a tab
// moves to the next stop (every eight average character widths of the current font); a line end
// moves to the next line, on a new page when that line would not fit.
class PrinterOutput : public ListingOutput {
 public:
  // Starts the print job; throws PrintError when there is no printer or the job cannot start.
  explicit PrinterOutput(QPrinter& printer);
  // Ends the job if Close was not reached: an unfinished job is aborted.
  ~PrinterOutput() override;
  PrinterOutput(const PrinterOutput&) = delete;
  PrinterOutput& operator=(const PrinterOutput&) = delete;

  // The font later writes are drawn in, and the colour of the text.
  void SetFont(const QFont& font);
  const QFont& Font() const { return font_; }
  void SetColor(const QColor& color);

  void Write(std::string_view text) override;
  // Bold or bold italic, the rest of the current font kept.
  void SetStyle(FontStyle style) override;

  // Ends the print job; throws PrintError when the printer refuses it.
  void Close();

  // Where the next write starts, in device pixels of the printable area, and the number of the
  // page last drawn on (a page is started by the first text drawn on it).
  QPointF Position() const { return position_; }
  int Page() const { return page_; }

 private:
  void DrawRun(const QString& run);
  void LineEnd();
  double TabWidth() const;

  QPrinter& printer_;
  QPainter painter_;
  QFont font_;
  QFontMetricsF metrics_{QFont()};  // of font_ on the printer
  QPointF position_;
  int page_ = 1;
  bool page_pending_ = false;  // a line end passed the foot of page_; the next text starts one
  bool open_ = false;
};

}  // namespace dirtwin::listing
