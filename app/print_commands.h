// File > Print Listing, Save Listing and Printer Setup: the document's listing on a printer or
// in a file, with the dialogs that choose where.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/settings_file.h"

class QPrinter;
class QWidget;

namespace dirtwin::core {
class ComparisonDocument;
}

namespace dirtwin::listing {
class ListingSaveDialog;
class PrintListingDialog;
class PrinterSetupDialog;
}  // namespace dirtwin::listing

namespace dirtwin::app {

class PrintCommands final {
 public:
  // The dialogs belong to window; the printout takes the grid's font.
  PrintCommands(QWidget& window, const core::ComparisonDocument& document, const QWidget& grid);
  ~PrintCommands();
  PrintCommands(const PrintCommands&) = delete;
  PrintCommands& operator=(const PrintCommands&) = delete;

  // Keeps the folder the listing file is saved to in settings from now on, starting from the
  // folder the file holds.
  void UseSettings(const SettingsFile& settings, std::string listing_folder);

  // Asks for the printer (or a file, with Print to file) and prints the listing there.
  void PrintListing();
  // The listing file print-to-file writes, named in the same save dialog, without printing;
  // a name ending in .csv, .json or .jsonl gets the listing as records.
  void SaveListing();
  void PrinterSetup();

  // The printer the listing goes to, made on first use; each printout starts from the printer
  // the last one set up.
  const std::shared_ptr<QPrinter>& Printer() const { return printer_; }
  void SetPrinter(std::shared_ptr<QPrinter> printer) { printer_ = std::move(printer); }

 private:
  // The dialogs and the printer live as long as the window, so each offers what it last had.
  void MakePrintObjects();
  // Names the listing file in the save dialog and writes it there, unless the user cancels.
  void SaveListingFile(const std::string& source_spec, const std::string& target_spec,
                       bool record_types);

  QWidget& window_;
  const core::ComparisonDocument& document_;
  const QWidget& grid_;
  listing::PrintListingDialog* print_dialog_ = nullptr;
  listing::PrinterSetupDialog* printer_setup_dialog_ = nullptr;
  listing::ListingSaveDialog* save_dialog_ = nullptr;
  std::shared_ptr<QPrinter> printer_;
  // The folder the listing file was last saved to.
  std::string listing_folder_;
  std::optional<SettingsFile> settings_;
};

}  // namespace dirtwin::app
