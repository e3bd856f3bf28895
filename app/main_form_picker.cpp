// The directory picker commands of the main window.
#include "app/main_form.h"

namespace dirtwin::app {

void TMainForm::SourceDirectoryBtnClick() {}

void TMainForm::TargetDirectoryBtnClick() {}

void TMainForm::ChooseDirectory(Panel* panel, core::EntryList& list) {
  (void)panel;
  (void)list;
}

}  // namespace dirtwin::app
