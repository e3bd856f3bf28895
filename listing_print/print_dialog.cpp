/*
 * Asks which printer to use and whether the listing goes to a file instead. Execute loads the box
 * from the given QPrinter, runs the dialog and, after OK, keeps the tick and writes the choice
 * back to that QPrinter. Each item's data is the printer name, which the details line and
 * ApplyPrinter both read.
 */
#include "listing_print/print_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include "listing_print/printer_list.h"

namespace dirtwin::listing {

PrintListingDialog::PrintListingDialog(QWidget* parent)
    : QDialog(parent),
      printer_box_(new QComboBox(this)),
      details_(new QLabel(this)),
      print_to_file_box_(new QCheckBox(tr("Print to &file"), this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
  setObjectName("PrintDialog1");
  setWindowTitle(tr("Print"));
  printer_box_->setObjectName("PrinterBox");
  printer_box_->setMinimumContentsLength(30);
  details_->setObjectName("PrinterDetails");
  print_to_file_box_->setObjectName("PrintToFileBox");

  auto* form = new QFormLayout;
  form->addRow(tr("&Printer:"), printer_box_);
  form->addRow(tr("Where:"), details_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(print_to_file_box_);
  layout->addWidget(buttons_);

  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(printer_box_, &QComboBox::currentIndexChanged, this, [this] { ShowPrinterDetails(); });
}

void PrintListingDialog::ShowPrinterDetails() {
  const QString name = printer_box_->currentData().toString();
  details_->setText(name.isEmpty() ? tr("No printer is installed.") : PrinterDetails(name));
}

bool PrintListingDialog::Execute(QPrinter& printer) {
  FillPrinterBox(*printer_box_, printer.printerName());
  // FillPrinterBox blocks the box's signals, so the details line has to be set by hand here; later
  // choices reach it through currentIndexChanged.
  ShowPrinterDetails();
  // The tick starts from the last confirmed choice, so one changed before Cancel is forgotten.
  print_to_file_box_->setChecked(print_to_file_);
  // OK stays available without a printer: printing then reports that there is none.
  buttons_->button(QDialogButtonBox::Ok)->setDefault(true);
  if (exec() != QDialog::Accepted) return false;
  print_to_file_ = print_to_file_box_->isChecked();
  ApplyPrinter(*printer_box_, printer);
  return true;
}

}  // namespace dirtwin::listing
