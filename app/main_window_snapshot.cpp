// A snapshot file as a side of the window: opening one, and the commands that cannot run while a
// side is one (its files are not here, and nothing may be written there).
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <string>

#include "app/file_text.h"
#include "app/main_window.h"
#include "app/speed_button.h"
#include "platform/message_box.h"

namespace dirtwin::app {

namespace {

// The snapshot file the user picks for a side; empty when cancelled.
std::string ChooseSnapshot(QWidget* parent, const char* title) {
  QFileDialog dialog(parent, QString::fromUtf8(title));
  dialog.setObjectName(QStringLiteral("SnapshotDialog"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(
      {QStringLiteral("Snapshots (*.json *.jsonl)"), QStringLiteral("All files (*)")});
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const QByteArray bytes = QFile::encodeName(dialog.selectedFiles().front());
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

void MainWindow::OnOpenSourceSnapshot() {
  const std::string path = ChooseSnapshot(this, "Open Source Snapshot");
  if (!path.empty()) OpenSnapshot(Side::kSource, path);
}

void MainWindow::OnOpenTargetSnapshot() {
  const std::string path = ChooseSnapshot(this, "Open Target Snapshot");
  if (!path.empty()) OpenSnapshot(Side::kTarget, path);
}

void MainWindow::OpenSnapshot(Side side, const std::string& path) {
  const std::string old_spec = SideSpec(side);
  const bool old_snapshot = document_.IsSnapshot(side);
  document_.SetSnapshot(side, path);
  ListSide(side);
  if (document_.ListingProblem(side).empty()) return;
  // The box has named what is wrong; the side goes back to what it was.
  if (old_snapshot) {
    document_.SetSnapshot(side, old_spec);
  } else {
    document_.SetSpec(side, old_spec);
  }
  ListSide(side);
}

void MainWindow::ReportSnapshotProblems(const core::ComparisonDocument::Reading& reading) {
  if (reading.Cancelled()) return;
  for (Side side : {Side::kSource, Side::kTarget}) {
    if (!reading.Reads(side) || document_.ListingProblem(side).empty()) continue;
    platform::ShowMessageBox(
        platform::BoxKind::kError,
        "The snapshot " + SideSpec(side) + " cannot be read: " + document_.ListingProblem(side));
  }
}

std::string MainWindow::SnapshotBlocks(fileops::Transfer transfer) const {
  const char* verb = transfer == fileops::Transfer::kCopy ? "Copy" : "Move";
  if (document_.IsSnapshot(Side::kSource)) {
    return std::string(verb) + ": the source is a snapshot, whose files are not on this computer";
  }
  if (document_.IsSnapshot(Side::kTarget)) {
    return std::string(verb) + ": the target is a snapshot, not a folder that can be written to";
  }
  return {};
}

std::string MainWindow::SnapshotBlocksDelete() const {
  if (document_.IsSnapshot(Side::kSource)) {
    return "Delete: the source is a snapshot, whose files are not on this computer";
  }
  return {};
}

void MainWindow::ShowSnapshotCommands() {
  struct Command {
    QAction* item;
    SpeedButton* button;
    const char* hint;
    std::string why;
  };
  const Command commands[] = {
      {copy_item_, copy_button_, "Copy", SnapshotBlocks(fileops::Transfer::kCopy)},
      {move_item_, move_button_, "Move", SnapshotBlocks(fileops::Transfer::kMove)},
      {delete_item_, delete_button_, "Delete", SnapshotBlocksDelete()},
  };
  bool any_blocked = false;
  for (const Command& c : commands) {
    const bool blocked = !c.why.empty();
    any_blocked = any_blocked || blocked;
    const QString tip = blocked ? FromBytes(c.why) : QString::fromUtf8(c.hint);
    c.item->setEnabled(!blocked);
    // An action's tool tip that is only its caption is never shown in the menu.
    c.item->setToolTip(blocked ? tip : QString());
    c.button->setEnabled(!blocked);
    c.button->setToolTip(tip);
  }
  // The menu shows the reasons only from the first snapshot on, so it stays as it was before.
  if (any_blocked) file_menu_->setToolTipsVisible(true);
}

}  // namespace dirtwin::app
