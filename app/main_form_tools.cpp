// What the window does with the files of a row: open one, compare a pair in the diff tool,
// show one in the file manager.
#include <QInputDialog>
#include <QLineEdit>
#include <string>

#include "app/desktop_services.h"
#include "app/file_text.h"
#include "app/main_form.h"
#include "app/string_grid.h"
#include "base/path_parts.h"
#include "platform/detached_process.h"
#include "platform/message_box.h"
#include "platform/system_error.h"
#include "platform/tool_command.h"

namespace dirtwin::app {
namespace {

using platform::BoxKind;

void Tell(BoxKind kind, const std::string& text) { platform::ShowMessageBox(kind, text); }

}  // namespace

// Gives an empty string when the row is out of range, the side has no file there or its spec has
// no directory. The commands below take empty to mean that there is no file.
std::string MainWindow::RowFilePath(Side side, int row) const {
  if (row < 0 || row >= Table().RowCount()) return {};
  const core::FileEntry* file = Table().File(side, row);
  if (!file) return {};
  const std::string_view folder = base::SplitSpec(SideSpec(side)).directory;
  if (folder.empty()) return {};
  // No separator is added, so the directory part must end with its own: "/a/" and "x.txt" give
  // "/a/x.txt".
  return std::string(folder) + std::string(file->name());
}

bool MainWindow::DeleteToTrash() const { return delete_to_trash_item_->isChecked(); }

// An empty command is stored too; it makes OnComparePair look for an installed tool.
void MainWindow::SetDiffTool(const std::string& command) {
  diff_tool_ = command;
  if (settings_) settings_->WriteDiffTool(command);
}

void MainWindow::OnOpen() {
  const int row = grid_->Row();
  std::string path = RowFilePath(Side::kSource, row);
  // The source side goes first, so the target's file is opened only when the source has none on
  // this row.
  if (path.empty()) path = RowFilePath(Side::kTarget, row);
  if (path.empty()) {
    Tell(BoxKind::kInformation, "No file to open on this row");
    return;
  }
  if (!Desktop().OpenUrl(FileUrl(path))) {
    Tell(BoxKind::kError, "No application could open " + path);
  }
}

void MainWindow::OnComparePair() {
  const int row = grid_->Row();
  const std::string source = RowFilePath(Side::kSource, row);
  const std::string target = RowFilePath(Side::kTarget, row);
  if (source.empty() || target.empty()) {
    Tell(BoxKind::kInformation, "Compare Pair needs a row with a file on both sides");
    return;
  }
  // A copy, so a tool found below serves this run only. diff_tool_ stays empty and the search is
  // made afresh next time.
  std::string command = diff_tool_;
  if (command.empty()) {
    if (std::optional<std::string> found = platform::DefaultDiffTool()) {
      command = *found;
    } else {
      Tell(BoxKind::kInformation,
           "No diff tool is installed: install meld, kdiff3, kompare or diffuse, or choose a "
           "command under Options > Diff Tool...");
      return;
    }
  }
  const platform::SplitResult arguments = platform::ToolArguments(command, source, target);
  // The words are used only once error is known to be empty.
  if (!arguments.error.empty()) {
    Tell(BoxKind::kError, "The diff tool \"" + command + "\" cannot run: " + arguments.error);
    return;
  }
  // An error code tests true when it holds an error, so this branch is the failed start; success
  // shows no message.
  if (const std::error_code error = platform::StartDetached(arguments.words)) {
    Tell(BoxKind::kError, "Could not start the diff tool " + arguments.words[0] + ": " +
                              platform::SystemErrorText(error.value()));
  }
}

void MainWindow::OnShowInFolder() {
  const int row = grid_->Row();
  std::string path = RowFilePath(Side::kSource, row);
  if (path.empty()) path = RowFilePath(Side::kTarget, row);
  if (path.empty()) {
    Tell(BoxKind::kInformation, "No file to show on this row");
    return;
  }
  if (Desktop().ShowItems({FileUrl(path)})) return;
  // No file manager that selects files: its folder, opened by whatever the desktop has.
  const std::string folder(base::SplitPath(path).folder);
  if (!Desktop().OpenUrl(FileUrl(folder))) {
    Tell(BoxKind::kError, "No application could show " + folder);
  }
}

// Stores the command only after the checks have passed. Cancel or a failed check leaves the old
// one in use.
void MainWindow::OnDiffTool() {
  QInputDialog dialog(this);
  dialog.setObjectName(QStringLiteral("DiffToolDialog"));
  dialog.setWindowTitle(QStringLiteral("Diff Tool"));
  dialog.setLabelText(QStringLiteral(
      "The command Compare Pair runs, with %1 for the source file and %2 for the target file.\n"
      "Leave it empty for the first installed of meld, kdiff3, kompare and diffuse."));
  dialog.setTextValue(FromBytes(diff_tool_));
  if (const std::optional<std::string> found = platform::DefaultDiffTool()) {
    // A placeholder shows only while the field is empty, so it names the tool that an empty
    // command would run at present.
    if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setPlaceholderText(FromBytes(*found));
  }
  if (dialog.exec() != QDialog::Accepted) return;
  const QByteArray typed = dialog.textValue().trimmed().toUtf8();
  const std::string command(typed.constData(), static_cast<size_t>(typed.size()));
  // Empty is a valid choice, the default tool, so it skips the checks and is stored.
  if (!command.empty()) {
    // There is no pair here, so each placeholder is passed as its own value; the call serves only
    // to check the command and to get its program as the first word.
    const platform::SplitResult arguments = platform::ToolArguments(command, "%1", "%2");
    if (!arguments.error.empty()) {
      Tell(BoxKind::kError, "The diff tool \"" + command + "\" cannot run: " + arguments.error);
      return;
    }
    // A program that cannot be found is refused here, before the command is stored, and not first
    // at the next Compare Pair.
    if (!platform::FindProgram(arguments.words[0])) {
      Tell(BoxKind::kError, "The diff tool \"" + command + "\" cannot run: there is no program " +
                                arguments.words[0]);
      return;
    }
  }
  SetDiffTool(command);
}

}  // namespace dirtwin::app
