// What the window does with the files of the current row, and Options > Delete to Trash.
#include <QAction>

#include "app/main_window.h"
#include "app/row_file_tools.h"
#include "app/string_grid.h"

namespace dirtwin::app {

void MainWindow::OnOpen() { row_tools_->Open(grid_->Row()); }

void MainWindow::OnComparePair() { row_tools_->ComparePair(grid_->Row()); }

void MainWindow::OnShowInFolder() { row_tools_->ShowInFolder(grid_->Row()); }

void MainWindow::OnDiffTool() { row_tools_->ChooseDiffTool(); }

const std::string& MainWindow::DiffTool() const { return row_tools_->DiffTool(); }

void MainWindow::SetDiffTool(const std::string& command) { row_tools_->SetDiffTool(command); }

bool MainWindow::DeleteToTrash() const { return delete_to_trash_item_->isChecked(); }

}  // namespace dirtwin::app
