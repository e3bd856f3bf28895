// The copy, move and delete commands of the main window.
#include "app/main_form.h"

namespace dirtwin::app {

void TMainForm::CopySelectedClick() {}

void TMainForm::MoveSelectedClick() {}

void TMainForm::DeleteSelectedClick() {}

void TMainForm::CopyMove(std::string_view verb) { (void)verb; }

}  // namespace dirtwin::app
