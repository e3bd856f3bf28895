/*
 * Lists the installed printers in a combo box and carries the choice back to a QPrinter. The
 * printer name kept as item data links the two, whatever label is shown.
 */
#include "listing_print/printer_list.h"

#include <QComboBox>
#include <QPrinter>
#include <QPrinterInfo>

namespace dirtwin::listing {

void FillPrinterBox(QComboBox& box, const QString& current) {
  // Signals stay blocked until return, so callers must refresh whatever depends on the choice.
  const QSignalBlocker blocker(&box);
  box.clear();
  const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
  for (const QPrinterInfo& info : printers) {
    const QString label = info.description().isEmpty() ? info.printerName() : info.description();
    box.addItem(label, info.printerName());
  }
  box.setEnabled(!printers.isEmpty());
  if (printers.isEmpty()) {
    box.setPlaceholderText(QComboBox::tr("No printer installed"));
    box.setCurrentIndex(-1);
    return;
  }
  // findData gives -1 for a name not in the box: the current printer is tried first, then the
  // system default, then item 0.
  int index = box.findData(current);
  if (index < 0) index = box.findData(QPrinterInfo::defaultPrinterName());
  box.setCurrentIndex(index < 0 ? 0 : index);
}

void ApplyPrinter(const QComboBox& box, QPrinter& printer) {
  const QString name = box.currentData().toString();
  if (name.isEmpty()) return;
  // Output left on PDF goes back to native before the names are compared.
  if (printer.outputFormat() != QPrinter::NativeFormat)
    printer.setOutputFormat(QPrinter::NativeFormat);
  if (printer.printerName() != name) printer.setPrinterName(name);
}

QString PrinterDetails(const QString& name) {
  const QPrinterInfo info = QPrinterInfo::printerInfo(name);
  if (info.isNull()) return name;
  return info.location().isEmpty() ? info.printerName() : info.location();
}

}  // namespace dirtwin::listing
