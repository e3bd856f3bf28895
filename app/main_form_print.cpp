// The listing printout commands of the main window.
#include <sys/stat.h>

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QPrinter>
#include <memory>
#include <string>

#include "app/main_form.h"
#include "app/string_grid.h"
#include "listing/listing_file.h"
#include "listing/listing_lines.h"
#include "listing/listing_records.h"
#include "listing_print/listing_save_dialog.h"
#include "listing_print/print_dialog.h"
#include "listing_print/printer_output.h"
#include "listing_print/printer_setup_dialog.h"
#include "platform/message_box.h"

namespace dirtwin::app {

namespace {

// Anything at all under the name counts, a dangling link too: the user is asked before it goes.
bool NameExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The hourglass while a long listing is written; restored however the command ends.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

// The dialogs and the printer live as long as the window, so each offers what it last had.
void MainWindow::MakePrintObjects() {
  if (!printer_) printer_ = std::make_shared<QPrinter>(QPrinter::HighResolution);
  if (!PrintDialogBox) PrintDialogBox = new listing::PrintListingDialog(this);
  if (!PrinterSetupBox) PrinterSetupBox = new listing::PrinterSetupDialog(this);
  if (!SaveListingDialog) SaveListingDialog = new listing::ListingSaveDialog(this);
  SaveListingDialog->SetFolder(ListingFolder());
}

void MainWindow::OnPrintListing() {
  MakePrintObjects();
  if (!PrintDialogBox->Execute(*printer_)) return;
  // Copies: the listing only reads the captions and the table.
  const std::string source_spec = SideSpec(Side::kSource);
  const std::string target_spec = SideSpec(Side::kTarget);

  if (PrintDialogBox->PrintToFile()) {
    SaveListingFile(source_spec, target_spec);
    return;
  }

  BusyCursor busy;
  // The job's name in the print queue (and a PDF's title).
  printer_->setDocName(QStringLiteral("Dirtwin32 listing"));
  listing::PrinterOutput printer(*printer_);
  QFont font = ComparisonGrid->font();
  font.setBold(true);
  font.setPointSize(9);
  printer.SetFont(font);
  // The grid's text is black; on paper it stays black even under a dark desktop theme.
  printer.SetColor(Qt::black);
  listing::WriteListing(printer, source_spec, target_spec, Table(), true);
  printer.Close();
}

namespace {

// The format a file's type asks for: CSV for .csv, JSON Lines for .json or .jsonl, else text.
listing::ListingFormat RecordFormatOf(const std::string& path) {
  const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
  if (suffix == QLatin1String("csv")) return listing::ListingFormat::kCsv;
  if (suffix == QLatin1String("json") || suffix == QLatin1String("jsonl")) {
    return listing::ListingFormat::kJson;
  }
  return listing::ListingFormat::kText;
}

}  // namespace

void MainWindow::OnSaveListing() {
  MakePrintObjects();
  SaveListingFile(SideSpec(Side::kSource), SideSpec(Side::kTarget), true);
}

void MainWindow::SaveListingFile(const std::string& source_spec, const std::string& target_spec,
                                 bool record_types) {
  if (!SaveListingDialog->Execute(record_types)) return;
  const std::string path = SaveListingDialog->FileName();
  RememberListingFolder(path);
  if (NameExists(path) &&
      platform::ShowMessageBox(platform::BoxKind::kConfirmation, "Overwrite " + path + "?") !=
          platform::BoxAnswer::kOk) {
    return;
  }
  BusyCursor busy;
  // A failure throws; the command wrapper shows it and the file keeps what reached it.
  listing::ListingFile file(path);
  const listing::ListingFormat format =
      record_types ? RecordFormatOf(path) : listing::ListingFormat::kText;
  if (format == listing::ListingFormat::kText) {
    listing::WriteListing(file, source_spec, target_spec, Table(), false);
  } else {
    listing::WriteRecords(file, format, document_.Lists());
  }
  file.Close();
}

void MainWindow::OnPrinterSetup() {
  MakePrintObjects();
  PrinterSetupBox->Execute(*printer_);
}

}  // namespace dirtwin::app
