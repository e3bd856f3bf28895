// Makes the program's About box, owned by parent and hidden until shown.
#pragma once

class QDialog;
class QWidget;

namespace dirtwin::app {

QDialog* CreateAboutBox(QWidget* parent);

}  // namespace dirtwin::app
