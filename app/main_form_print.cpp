// The listing printout commands of the main window.
#include "app/main_form.h"

namespace dirtwin::app {

void TMainForm::PrintListing1Click() {}

void TMainForm::PrinterSetup1Click() {}

}  // namespace dirtwin::app
