#include "app/program_window.h"

#include <QApplication>
#include <QMetaObject>
#include <csignal>
#include <string>

#include "app/about_factory.h"
#include "app/desktop_portal.h"
#include "app/main_form.h"
#include "app/qt_message_box.h"
#include "app/quit_on_signal.h"
#include "app/settings_file.h"
#include "platform/command_guard.h"

namespace dirtwin::app {

int RunProgramWindow(char* program_name, const CommandLine& command,
                     const std::function<void(TMainForm&)>& once_running) {
  // A listing saved to a FIFO whose reader goes away fails with "Broken pipe" in a box, instead
  // of the signal ending the window. The command line keeps the default: "| head" ends it.
  std::signal(SIGPIPE, SIG_IGN);

  // The arguments are the program's alone: Qt gets the program's name only, so a side named
  // -platform or -style is never taken for one of Qt's options.
  int qt_argc = 1;
  char* qt_argv[] = {program_name, nullptr};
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
          platform::RunCommand([&] {
            MainForm.OpenSides(source, target);
            MainForm.RememberComparison();
          });
        },
        Qt::QueuedConnection);
  }
  if (once_running) {
    QMetaObject::invokeMethod(
        &MainForm, [&MainForm, &once_running] { once_running(MainForm); }, Qt::QueuedConnection);
  }
  return application.exec();
}

}  // namespace dirtwin::app
