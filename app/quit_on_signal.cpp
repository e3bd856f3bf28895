#include "app/quit_on_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>

namespace dirtwin::app {
namespace {

int g_signal_fds[2] = {-1, -1};

// Only async-signal-safe work here: one byte down the pipe, the event loop does the rest.
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signal_fds[0], &byte, 1);
}

}  // namespace

void CloseOnTerminationSignals(QWidget* window) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_fds) != 0) return;
  ::fcntl(g_signal_fds[0], F_SETFL, O_NONBLOCK);
  auto* notifier = new QSocketNotifier(g_signal_fds[1], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char buffer[16];
    [[maybe_unused]] ssize_t n = ::read(g_signal_fds[1], buffer, sizeof buffer);
    // The window's own close first: the settings are written and a listing stops.
    window->close();
    // Then every loop ends, the main one and those of the dialogs open over it (the picker and
    // the boxes have no parent to close with the window), and a dialog that a command would
    // still open returns at once, as if cancelled: the program ends, whatever it showed.
    QCoreApplication::exit(0);
  });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

}  // namespace dirtwin::app
