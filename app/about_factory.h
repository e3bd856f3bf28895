// Makes the program's About box, owned by parent and hidden until shown; the application gets
// the program's icon first where it has none, so that every window shows it.
#pragma once

class QDialog;
class QWidget;

namespace dirtwin::app {

QDialog* CreateAboutBox(QWidget* parent);

}  // namespace dirtwin::app
