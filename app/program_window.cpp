#include "app/program_window.h"

#include <QApplication>
#include <QMetaObject>
#include <csignal>
#include <string>
#include <tuple>

#include "app/about_factory.h"
#include "app/desktop_portal.h"
#include "app/main_window.h"
#include "app/qt_message_box.h"
#include "app/quit_on_signal.h"
#include "app/settings_file.h"
#include "platform/command_guard.h"
#include "platform/message_box.h"
#include "platform/system_error.h"

namespace dirtwin::app {

void OpenCommandLineSides(MainWindow& form, const cli::CommandLine& command) {
  // The rule first, so the sides are listed and judged by it.
  if (command.rule) form.UseSessionRule(*command.rule);
  if (command.source_snapshot || command.target_snapshot) {
    // A snapshot file stands for its side; one that cannot be read is named in a box.
    for (const auto& [side, spec, snapshot] :
         {std::tuple{core::Side::kSource, &command.source_spec, command.source_snapshot},
          {core::Side::kTarget, &command.target_spec, command.target_snapshot}}) {
      if (snapshot) {
        form.Document().SetSnapshot(side, *spec);
      } else {
        form.SetSideSpec(side, *spec);
      }
    }
    form.ListBothSides();
  } else if (!command.source_spec.empty() || !command.target_spec.empty()) {
    form.OpenSides(command.source_spec, command.target_spec);
  }
  std::string unread;
  auto report = [&unread](core::Side side, const std::string& folder, int error) {
    if (!unread.empty()) unread += '\r';
    unread += std::string("Could not read the ") +
              (side == core::Side::kSource ? "source" : "target") + " folder " + folder + ": " +
              platform::SystemErrorText(error);
  };
  for (const cli::CommandLine::UnreadFolder& folder : command.unread) {
    report(folder.side, folder.folder, folder.error);
  }
  // A folder that exists but could not be listed (or only in part) says so too; what a tree
  // left out below it is counted in the status line, as after every listing.
  for (core::Side side : {core::Side::kSource, core::Side::kTarget}) {
    const std::string& spec =
        side == core::Side::kSource ? command.source_spec : command.target_spec;
    const std::error_code error = form.ListingError(side);
    if (form.Document().IsSnapshot(side)) continue;  // its own box said what is wrong
    if (!spec.empty() && error && error != std::errc::operation_canceled &&
        form.Document().ListingErrorPath(side).empty()) {
      report(side, side == core::Side::kSource ? command.source_folder : command.target_folder,
             error.value());
    }
  }
  if (!unread.empty()) platform::ShowMessageBox(platform::BoxKind::kError, unread);
  if (!command.left_out.empty()) {
    std::string names;
    for (const std::string& folder : command.left_out) names += "\r" + folder;
    platform::ShowMessageBox(platform::BoxKind::kInformation,
                             "Only two folders are compared; left out:" + names);
  }
  // A pair with a side that could not be read is not one to come back to.
  if (unread.empty()) form.RememberComparison();
}

int RunProgramWindow(char* program_name, const cli::CommandLine& command,
                     const std::function<void(MainWindow&)>& once_running) {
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

  MainWindow main_window;
  main_window.UseSettings(SettingsFile(SettingsFile::DefaultPath()));
  main_window.SetAboutBox(CreateAboutBox(&main_window));
  CloseOnTerminationSignals(&main_window);
  main_window.show();
  if (!command.source_spec.empty() || !command.target_spec.empty() || !command.unread.empty() ||
      !command.left_out.empty() || command.rule) {
    // Listed once the loop runs, so the window is on screen while the sides are read.
    QMetaObject::invokeMethod(
        &main_window,
        [&main_window, command] {
          platform::RunCommand([&] { OpenCommandLineSides(main_window, command); });
        },
        Qt::QueuedConnection);
  }
  if (once_running) {
    QMetaObject::invokeMethod(
        &main_window, [&main_window, &once_running] { once_running(main_window); },
        Qt::QueuedConnection);
  }
  return application.exec();
}

}  // namespace dirtwin::app
