// Closes the main window cleanly on SIGTERM, SIGINT or SIGHUP (a logout, Ctrl+C in a terminal).
#pragma once

class QWidget;

namespace dirtwin::app {

void CloseOnTerminationSignals(QWidget* window);

}  // namespace dirtwin::app
