// The listing printout commands of the main window.
#include "app/main_window.h"
#include "app/print_commands.h"

namespace dirtwin::app {

// The print methods here hold no state of their own; print_commands_ must exist before any of them
// is called.
void MainWindow::OnPrintListing() { print_commands_->PrintListing(); }

void MainWindow::OnSaveListing() { print_commands_->SaveListing(); }

void MainWindow::OnPrinterSetup() { print_commands_->PrinterSetup(); }

// Returns a reference, so it is good only while its holder lives.
const std::shared_ptr<QPrinter>& MainWindow::Printer() const { return print_commands_->Printer(); }

void MainWindow::SetPrinter(std::shared_ptr<QPrinter> printer) {
  print_commands_->SetPrinter(std::move(printer));
}

}  // namespace dirtwin::app
