// The About box the main window shows.
#include <QDialog>

#include "app/about_factory.h"

namespace dirtwin::app {

QDialog* CreateAboutBox(QWidget* parent) {
  auto* box = new QDialog(parent);
  box->setObjectName("AboutBox");
  box->setWindowTitle("About");
  return box;
}

}  // namespace dirtwin::app
