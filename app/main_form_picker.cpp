// The directory picker commands of the main window.
#include <optional>
#include <string>

#include "app/current_mask.h"
#include "app/main_form.h"
#include "app/panel.h"
#include "picker/directory_picker.h"

namespace dirtwin::app {
namespace {

// Keeps the window disabled for as long as it lives, whichever way the scope is left.
class DisabledWhile {
 public:
  explicit DisabledWhile(QWidget& window) : window_(window) { window_.setEnabled(false); }
  ~DisabledWhile() { window_.setEnabled(true); }
  DisabledWhile(const DisabledWhile&) = delete;
  DisabledWhile& operator=(const DisabledWhile&) = delete;

 private:
  QWidget& window_;
};

}  // namespace

void TMainForm::SourceDirectoryBtnClick() { ChooseDirectory(SourcePanel, SourceList()); }

void TMainForm::TargetDirectoryBtnClick() { ChooseDirectory(TargetPanel, TargetList()); }

void TMainForm::ChooseDirectory(Panel* panel, core::EntryList& list) {
  std::optional<std::string> caption;
  {
    DisabledWhile disabled(*this);
    caption = picker::PickDirectory(panel->Caption(), CurrentMask);
  }
  // Cancelled: the side stays as it was; only the mask may have changed.
  if (!caption) return;
  panel->SetCaption(*caption);
  list.Clear();
  ActiveList() = &list;
  LoadDir(*caption);
  FormResize();
}

}  // namespace dirtwin::app
