#include "app/about_factory.h"

#include <QApplication>
#include <QDialog>

#include "about/about_box.h"
#include "about/program_icon.h"

namespace dirtwin::app {

QDialog* CreateAboutBox(QWidget* parent) {
  // Set before the box is made: it takes the application's icon when made.
  if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(about::ProgramIcon());
  return new about::AboutDialog(parent);
}

}  // namespace dirtwin::app
