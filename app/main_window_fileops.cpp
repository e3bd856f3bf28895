// The copy, move and delete commands of the main window: thin adapters to the file commands.
#include <utility>

#include "app/gauge.h"
#include "app/main_window.h"
#include "app/sync_dialog.h"
#include "fileops/file_commands.h"
#include "platform/message_box.h"

namespace dirtwin::app {
namespace {

// The window's gauge as the commands see it; each change is painted at once, since the command
// holds the event loop until it ends.
class WindowGauge : public fileops::ProgressGauge {
 public:
  explicit WindowGauge(Gauge& gauge) : gauge_(gauge) {}
  void SetMaxValue(int64_t max_value) override { gauge_.SetMaxValue(max_value); }
  int64_t Progress() const override { return gauge_.Progress(); }
  // The value is stored even while the gauge is hidden, so a later SetVisible(true) paints the
  // current progress.
  void SetProgress(int64_t progress) override {
    gauge_.SetProgress(progress);
    if (gauge_.isVisible()) gauge_.repaint();
  }
  void SetVisible(bool visible) override {
    gauge_.setVisible(visible);
    if (visible) gauge_.repaint();
  }

 private:
  // Borrowed, not owned: the adapter lives on the stack of one command and must not outlive it.
  Gauge& gauge_;
};

// Both sides listed again as the window lists them, source first.
class WindowRelister : public fileops::Relister {
 public:
  explicit WindowRelister(MainWindow& window) : window_(window) {}
  void ListBothSides() override { window_.ListBothSides(); }

 private:
  MainWindow& window_;
};

}  // namespace

void MainWindow::OnCopy() { CopyMove(fileops::Transfer::kCopy); }

void MainWindow::OnMove() { CopyMove(fileops::Transfer::kMove); }

// Only a snapshot source refuses the delete. SnapshotBlocksDelete does not look at the target, so
// a snapshot there leaves the command usable, unlike in CopyMove.
void MainWindow::OnDelete() {
  if (const std::string why = SnapshotBlocksDelete(); !why.empty()) {
    platform::ShowMessageBox(platform::BoxKind::kInformation, why);
    return;
  }
  WindowGauge gauge(*command_gauge_);
  WindowRelister relister(*this);
  fileops::DeleteMarked(
      fileops::SelectionOf(document_.Lists(), SideSpec(Side::kSource), SideSpec(Side::kTarget)),
      gauge, relister, fileops::MessageBoxReport(),
      DeleteToTrash() ? fileops::Removal::kTrash : fileops::Removal::kDelete);
}

void MainWindow::OnSynchronise() {
  SyncSetup setup{SideSpec(Side::kSource), SideSpec(Side::kTarget), document_.Rule(), {}};
  // Both sides must be named before the dialog opens. A snapshot side, tested next, does not end
  // the command: the dialog still opens and is handed the reason in setup.blocked.
  if (setup.source_spec.empty() || setup.target_spec.empty()) {
    platform::ShowMessageBox(platform::BoxKind::kInformation, "Two directories not open.");
    return;
  }
  if (document_.IsSnapshot(Side::kSource) || document_.IsSnapshot(Side::kTarget)) {
    setup.blocked = "A snapshot side can only be read from: its files are not on this computer.";
  }
  // setup is moved from here, so every test and change of it has to come before this line.
  SyncDialog dialog(std::move(setup), this);
  dialog.exec();
  // A dialog closed without running anything leaves both lists as they are.
  if (dialog.RanAny()) ListBothSides();
}

// Shared by OnCopy and OnMove. The transfer picks both the wording of the refusal and the
// operation. The refusal comes first, so a blocked command builds no selection and touches neither
// gauge nor files.
void MainWindow::CopyMove(fileops::Transfer transfer) {
  if (const std::string why = SnapshotBlocks(transfer); !why.empty()) {
    platform::ShowMessageBox(platform::BoxKind::kInformation, why);
    return;
  }
  WindowGauge gauge(*command_gauge_);
  WindowRelister relister(*this);
  fileops::CopyMove(
      transfer,
      fileops::SelectionOf(document_.Lists(), SideSpec(Side::kSource), SideSpec(Side::kTarget)),
      gauge, relister, fileops::RealPrimitives(), fileops::MessageBoxReport(),
      never_replace_newer_item_->isChecked() ? fileops::Replacing::kKeepNewer
                                             : fileops::Replacing::kAny);
}

}  // namespace dirtwin::app
