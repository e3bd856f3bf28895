/*
 * Lets the user pick a printer, paper size and orientation, starting from the settings of the
 * QPrinter given to Execute and writing them back after OK. The paper list follows the printer: a
 * change of printer refills it and keeps an equivalent size chosen if there is one. paper_box_ and
 * paper_sizes_ run in parallel, so the box's index finds the size.
 */
#include "listing_print/printer_setup_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QVBoxLayout>

#include "listing_print/printer_list.h"

namespace dirtwin::listing {

namespace {

// Paper offered when the printer names none (no printer installed, or output to a PDF file).
QList<QPageSize> CommonPageSizes() {
  QList<QPageSize> sizes;
  for (QPageSize::PageSizeId id :
       {QPageSize::A4, QPageSize::Letter, QPageSize::Legal, QPageSize::A3, QPageSize::A5,
        QPageSize::B5, QPageSize::Executive}) {
    sizes.append(QPageSize(id));
  }
  return sizes;
}

}  // namespace

PrinterSetupDialog::PrinterSetupDialog(QWidget* parent)
    : QDialog(parent),
      printer_box_(new QComboBox(this)),
      paper_box_(new QComboBox(this)),
      portrait_(new QRadioButton(tr("P&ortrait"), this)),
      landscape_(new QRadioButton(tr("&Landscape"), this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
  setObjectName("PrinterSetupDialog1");
  setWindowTitle(tr("Printer Setup"));
  printer_box_->setObjectName("PrinterBox");
  printer_box_->setMinimumContentsLength(30);
  paper_box_->setObjectName("PaperSizeBox");
  portrait_->setObjectName("PortraitButton");
  landscape_->setObjectName("LandscapeButton");

  auto* form = new QFormLayout;
  form->addRow(tr("&Printer:"), printer_box_);
  form->addRow(tr("Paper si&ze:"), paper_box_);
  auto* orientation = new QGroupBox(tr("Orientation"), this);
  auto* orientation_layout = new QHBoxLayout(orientation);
  orientation_layout->addWidget(portrait_);
  orientation_layout->addWidget(landscape_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(orientation);
  layout->addWidget(buttons_);

  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // ChosenPageSize returns a copy, made before FillPaperBox runs, so the old size outlives the
  // clearing of paper_sizes_.
  connect(printer_box_, &QComboBox::currentIndexChanged, this,
          [this] { FillPaperBox(printer_box_->currentData().toString(), ChosenPageSize()); });
}

QPageSize PrinterSetupDialog::ChosenPageSize() const {
  const int index = paper_box_->currentIndex();
  // An empty box has index -1, which gives an invalid QPageSize; users of the result test
  // isValid().
  return index >= 0 && index < paper_sizes_.size() ? paper_sizes_[index] : QPageSize();
}

void PrinterSetupDialog::FillPaperBox(const QString& printer_name, const QPageSize& current) {
  paper_box_->clear();
  paper_sizes_.clear();
  if (!printer_name.isEmpty()) {
    paper_sizes_ = QPrinterInfo::printerInfo(printer_name).supportedPageSizes();
  }
  if (paper_sizes_.isEmpty()) paper_sizes_ = CommonPageSizes();
  int chosen = 0;
  for (qsizetype i = 0; i < paper_sizes_.size(); ++i) {
    paper_box_->addItem(paper_sizes_[i].name());
    // Without a match item 0 stays chosen. In the common list, a current size of Letter matches at
    // i = 1, so the second item is chosen.
    if (current.isValid() && paper_sizes_[i].isEquivalentTo(current)) chosen = static_cast<int>(i);
  }
  paper_box_->setCurrentIndex(chosen);
}

bool PrinterSetupDialog::Execute(QPrinter& printer) {
  FillPrinterBox(*printer_box_, printer.printerName());
  const QPageLayout page = printer.pageLayout();
  const QString name = printer_box_->currentData().toString();
  FillPaperBox(name, page.pageSize());
  // A checked auto-exclusive button ignores setChecked(false), so it is the call passing true that
  // unchecks the other button.
  portrait_->setChecked(page.orientation() == QPageLayout::Portrait);
  landscape_->setChecked(page.orientation() == QPageLayout::Landscape);
  if (exec() != QDialog::Accepted) return false;
  // The printer goes first, so that paper size and orientation are set on the one finally chosen.
  ApplyPrinter(*printer_box_, printer);
  const QPageSize size = ChosenPageSize();
  if (size.isValid()) printer.setPageSize(size);
  printer.setPageOrientation(landscape_->isChecked() ? QPageLayout::Landscape
                                                     : QPageLayout::Portrait);
  return true;
}

}  // namespace dirtwin::listing
