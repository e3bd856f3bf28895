// The directory picker commands of the main window.
#include <QPointer>
#include <string>

#include "app/main_window.h"
#include "app/panel.h"
#include "picker/directory_picker.h"

namespace dirtwin::app {
namespace {

// Keeps the window disabled for as long as it lives, whichever way the scope is left.
// Disabling takes the keyboard focus away; it is given back to the control that had it, so
// that the keys work again where they did before the browser opened.
class DisabledWhile {
 public:
  explicit DisabledWhile(QWidget& window) : window_(window), focus_(window.focusWidget()) {
    window_.setEnabled(false);
  }
  ~DisabledWhile() {
    window_.setEnabled(true);
    window_.activateWindow();
    if (focus_ && focus_->isEnabled()) focus_->setFocus(Qt::ActiveWindowFocusReason);
  }
  DisabledWhile(const DisabledWhile&) = delete;
  DisabledWhile& operator=(const DisabledWhile&) = delete;

 private:
  QWidget& window_;
  QPointer<QWidget> focus_;
};

}  // namespace

void MainWindow::OnPickSource() { ChooseDirectory(Side::kSource); }

void MainWindow::OnPickTarget() { ChooseDirectory(Side::kTarget); }

void MainWindow::ChooseDirectory(Side side) {
  std::string caption;
  {
    DisabledWhile disabled(*this);
    picker::DirectoryPicker dialog;
    // The other side's folder gives a first pick its start; a snapshot has no folder here.
    const Side other = core::OtherSide(side);
    dialog.StartAt(SideSpec(side), document_.Mask(),
                   document_.IsSnapshot(other) ? std::string_view() : SideSpec(other));
    dialog.exec();
    // The mask is shared by both sides and kept even when the pick is cancelled.
    document_.SetMask(dialog.Mask());
    caption = dialog.ChosenCaption();
  }
  // Cancelled: the side stays as it was.
  if (caption.empty()) return;
  SetSideSpec(side, caption);
  ListSide(side);
  LayOutColumns();
  NoteSideChosen();
}

}  // namespace dirtwin::app
