// The listing printout commands of the main window.
#include "app/main_form.h"
#include "app/print_commands.h"

namespace dirtwin::app {

void MainWindow::OnPrintListing() { printing_->PrintListing(); }

void MainWindow::OnSaveListing() { printing_->SaveListing(); }

void MainWindow::OnPrinterSetup() { printing_->PrinterSetup(); }

const std::shared_ptr<QPrinter>& MainWindow::Printer() const { return printing_->Printer(); }

// Taken by value and moved on, so the window keeps no share in the printer for itself.
void MainWindow::SetPrinter(std::shared_ptr<QPrinter> printer) {
  printing_->SetPrinter(std::move(printer));
}

}  // namespace dirtwin::app
