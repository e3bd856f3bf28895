// A window put back where the user left it, from the bytes QWidget::saveGeometry gave.
#pragma once

#include <QByteArray>

class QWidget;

namespace dirtwin::app {

// Restores geometry on window; whether it could. A geometry saved on a screen of another width
// is restored as if saved on this one, and the window is then kept within the screen.
bool RestoreSavedGeometry(QWidget& window, const QByteArray& geometry);

}  // namespace dirtwin::app
