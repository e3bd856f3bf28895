// The program: the command line first; the window only when it asks for one.
#include <QApplication>
#include <QDialog>
#include <QMetaObject>
#include <csignal>
#include <string>

#include "app/about_factory.h"
#include "app/command_line.h"
#include "app/desktop_portal.h"
#include "app/main_form.h"
#include "app/qt_message_box.h"
#include "app/quit_on_signal.h"
#include "app/settings_file.h"
#include "platform/command_guard.h"

int main(int argc, char** argv) {
  using namespace dirtwin::app;
  // Past a file-size limit a write then fails with EFBIG and is reported like any other
  // failure, instead of the signal ending the program in the middle of a copy.
  std::signal(SIGXFSZ, SIG_IGN);
  const CommandLine command = ParseAndRun(argc, argv);
  if (command.action == CommandLine::Action::kDone) return command.exit_code;

  // A listing saved to a FIFO whose reader goes away fails with "Broken pipe" in a box, instead
  // of the signal ending the window. The command line keeps the default: "| head" ends it.
  std::signal(SIGPIPE, SIG_IGN);

  // The arguments are the program's alone: Qt gets the program's name only, so a side named
  // -platform or -style is never taken for one of Qt's options.
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  PreferDesktopPortal();
  QApplication application(qt_argc, qt_argv);
  application.setApplicationName(QStringLiteral("Dirtwin32"));
  InstallQtMessageBoxHandler();

  TMainForm MainForm;
  MainForm.UseSettings(SettingsFile(SettingsFile::DefaultPath()));
  MainForm.AboutBox = CreateAboutBox(&MainForm);
  CloseOnTerminationSignals(&MainForm);
  MainForm.show();
  if (!command.source_spec.empty() || !command.target_spec.empty()) {
    // Listed once the loop runs, so the window is on screen while the sides are read.
    const std::string source = command.source_spec;
    const std::string target = command.target_spec;
    QMetaObject::invokeMethod(
        &MainForm,
        [&MainForm, source, target] {
          dirtwin::platform::RunCommand([&] {
            MainForm.OpenSides(source, target);
            MainForm.RememberComparison();
          });
        },
        Qt::QueuedConnection);
  }
  return application.exec();
}
