// The installed printers in a combo box, shared by the print and printer-setup dialogs.
#pragma once

#include <QString>

class QComboBox;
class QPrinter;

namespace dirtwin::listing {

// Fills box with the installed printers (the printer name as item data), current selected; with
// none installed the box is disabled and says so.
void FillPrinterBox(QComboBox& box, const QString& current);

// Puts the printer chosen in box on printer; leaves it as it is when none is chosen.
void ApplyPrinter(const QComboBox& box, QPrinter& printer);

// A line about the named printer: its location, or its name when it has none.
QString PrinterDetails(const QString& name);

}  // namespace dirtwin::listing
