// Ends the program cleanly on SIGTERM, SIGINT or SIGHUP (a logout, kill, Ctrl+C in a terminal):
// the main window closes as it always does, and the program ends with status 0, whatever dialog
// or listing is open at the time.
#pragma once

class QWidget;

namespace dirtwin::app {

void CloseOnTerminationSignals(QWidget* window);

}  // namespace dirtwin::app
