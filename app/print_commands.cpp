#include "app/print_commands.h"

#include <sys/stat.h>

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QPrinter>
#include <QWidget>
#include <utility>

#include "base/path_parts.h"
#include "core/comparison_document.h"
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

PrintCommands::PrintCommands(QWidget& window, const core::ComparisonDocument& document,
                             const QWidget& grid)
    : window_(window), document_(document), grid_(grid) {}

// The dialogs are the window's children and go with it.
PrintCommands::~PrintCommands() = default;

void PrintCommands::UseSettings(const SettingsFile& settings, std::string listing_folder) {
  settings_ = settings;
  listing_folder_ = std::move(listing_folder);
}

void PrintCommands::MakePrintObjects() {
  if (!printer_) printer_ = std::make_shared<QPrinter>(QPrinter::HighResolution);
  if (!print_dialog_) print_dialog_ = new listing::PrintListingDialog(&window_);
  if (!printer_setup_dialog_) printer_setup_dialog_ = new listing::PrinterSetupDialog(&window_);
  if (!save_dialog_) save_dialog_ = new listing::ListingSaveDialog(&window_);
  save_dialog_->SetFolder(listing_folder_);
}

void PrintCommands::PrintListing() {
  MakePrintObjects();
  if (!print_dialog_->Execute(*printer_)) return;
  // Copies: the listing only reads the captions and the table.
  const std::string source_spec = document_.Spec(core::Side::kSource);
  const std::string target_spec = document_.Spec(core::Side::kTarget);

  if (print_dialog_->PrintToFile()) {
    SaveListingFile(source_spec, target_spec, false);
    return;
  }

  BusyCursor busy;
  // The job's name in the print queue (and a PDF's title).
  printer_->setDocName(QStringLiteral("Dirtwin32 listing"));
  listing::PrinterOutput printer(*printer_);
  QFont font = grid_.font();
  font.setBold(true);
  font.setPointSize(9);
  printer.SetFont(font);
  // The grid's text is black; on paper it stays black even under a dark desktop theme.
  printer.SetColor(Qt::black);
  listing::WriteListing(printer, source_spec, target_spec, document_.Table(), true,
                        [this](int row) { return document_.HighlightedSide(row); });
  printer.Close();
}

void PrintCommands::SaveListing() {
  MakePrintObjects();
  SaveListingFile(document_.Spec(core::Side::kSource), document_.Spec(core::Side::kTarget), true);
}

void PrintCommands::SaveListingFile(const std::string& source_spec, const std::string& target_spec,
                                    bool record_types) {
  if (!save_dialog_->Execute(record_types)) return;
  const std::string path = save_dialog_->FileName();
  listing_folder_ = std::string(base::SplitPath(path).folder);
  if (settings_) settings_->WriteListingFolder(listing_folder_);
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
    listing::WriteListing(file, source_spec, target_spec, document_.Table(), false);
  } else {
    listing::WriteRecords(file, format, document_.Lists());
  }
  file.Close();
}

void PrintCommands::PrinterSetup() {
  MakePrintObjects();
  printer_setup_dialog_->Execute(*printer_);
}

}  // namespace dirtwin::app
