// The listing printout commands of the main window.
#include <sys/stat.h>

#include <QApplication>
#include <QFont>
#include <QPrinter>
#include <memory>
#include <string>

#include "app/main_form.h"
#include "app/string_grid.h"
#include "listing/listing_file.h"
#include "listing/listing_lines.h"
#include "listing/listing_save_dialog.h"
#include "listing/print_dialog.h"
#include "listing/printer_output.h"
#include "listing/printer_setup_dialog.h"
#include "platform/message_box.h"

namespace dirtwin::app {

namespace {

// The dialogs and the printer live as long as the window, so each offers what it last had.
void MakePrintObjects(TMainForm& form) {
  if (!form.Printer) form.Printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  if (!form.PrintDialog1) form.PrintDialog1 = new listing::TPrintDialog(&form);
  if (!form.PrinterSetupDialog1) form.PrinterSetupDialog1 = new listing::TPrinterSetupDialog(&form);
  if (!form.SaveDialog1) form.SaveDialog1 = new listing::TListingSaveDialog(&form);
  form.SaveDialog1->SetFolder(form.ListingFolder());
}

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

void TMainForm::PrintListing1Click() {
  MakePrintObjects(*this);
  if (!PrintDialog1->Execute(*Printer)) return;
  // Copies: the listing only reads the captions and the table.
  const std::string source_spec = SideSpec(Side::kSource);
  const std::string target_spec = SideSpec(Side::kTarget);

  if (PrintDialog1->PrintToFile()) {
    if (!SaveDialog1->Execute()) return;
    const std::string path = SaveDialog1->FileName();
    RememberListingFolder(path);
    if (NameExists(path) &&
        platform::ShowMessageBox(platform::BoxKind::kConfirmation, "Overwrite " + path + "?") !=
            platform::BoxAnswer::kOk) {
      return;
    }
    BusyCursor busy;
    // A failure throws; the command wrapper shows it and the file keeps what reached it.
    listing::ListingFile file(path);
    listing::WriteListing(file, source_spec, target_spec, Table(), false);
    file.Close();
    return;
  }

  BusyCursor busy;
  // The job's name in the print queue (and a PDF's title).
  Printer->setDocName(QStringLiteral("Dirtwin32 listing"));
  listing::PrinterOutput printer(*Printer);
  QFont font = StringGrid1->font();
  font.setBold(true);
  font.setPointSize(9);
  printer.SetFont(font);
  // The grid's text is black; on paper it stays black even under a dark desktop theme.
  printer.SetColor(Qt::black);
  listing::WriteListing(printer, source_spec, target_spec, Table(), true);
  printer.Close();
}

void TMainForm::PrinterSetup1Click() {
  MakePrintObjects(*this);
  PrinterSetupDialog1->Execute(*Printer);
}

}  // namespace dirtwin::app
