// The program's window, run as the program runs it, that opens one of its dialogs (or starts a
// listing) as a user would and then writes "open" on standard output, for the tests that send
// it a signal meanwhile. window_probe WHAT [FOLDER [FOLDER]]:
//   picker, copy, about, print, printer-setup, save, help   that dialog, over SOURCE TARGET
//   recent SLOW OTHER   the pair of File > Recent Comparisons, still listing
//   drop SLOW           a folder dropped on the source side, still listing
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/help_window.h"
#include "app/main_window.h"
#include "app/panel.h"
#include "app/program_window.h"
#include "app/settings_file.h"
#include "app/speed_button.h"
#include "cli/command_line.h"
#include "listing_print/listing_save_dialog.h"
#include "listing_print/print_dialog.h"
#include "listing_print/printer_setup_dialog.h"
#include "picker/directory_picker.h"

namespace {

using dirtwin::app::MainWindow;

// Looks through the top-level windows by type, so a caller needs no pointer to the dialog.
// Visibility counts too, since a dialog object may exist while hidden.
template <typename Dialog>
bool Shown() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<Dialog*>(widget) && widget->isVisible()) return true;
  }
  return false;
}

}  // namespace

// WHAT selects two callables, one that acts as the user and one that tells whether the result is
// on screen; the window is then run with both. Status 64 means an unusable WHAT or folder count,
// 65 that the command line did not ask for a window.
int main(int argc, char** argv) {
  using namespace dirtwin;
  if (argc < 2) return 64;
  const std::string what = argv[1];
  // With WHAT alone the range is empty. The copies also give the argument list below writable
  // strings to point into.
  std::vector<std::string> folders(argv + 2, argv + argc);

  std::function<void(MainWindow&)> open;  // what the user does
  std::function<bool(MainWindow&)> is_open;
  // True only while the source caption still says it is reading, so the folder has to be slow
  // enough for a timer tick to fall within the listing.
  auto listing = [](MainWindow& form) {
    return form.findChild<app::Panel*>(QStringLiteral("SourceFiles"))
        ->Caption()
        .starts_with("Reading");
  };
  if (what == "picker") {
    open = [](MainWindow& form) {
      form.findChild<app::SpeedButton*>(QStringLiteral("SpeedSourceBtn"))->click();
    };
    is_open = [](MainWindow&) { return Shown<picker::DirectoryPicker>(); };
  } else if (what == "copy") {
    open = [](MainWindow& form) {
      form.findChild<app::SpeedButton*>(QStringLiteral("SpeedMarkBtn"))->click();
      form.findChild<app::SpeedButton*>(QStringLiteral("SpeedCopyBtn"))->click();
    };
    is_open = [](MainWindow&) { return Shown<QMessageBox>(); };
  } else if (what == "about") {
    open = [](MainWindow& form) { form.findChild<QAction*>(QStringLiteral("About1"))->trigger(); };
    is_open = [](MainWindow& form) { return form.AboutBox()->isVisible(); };
  } else if (what == "print") {
    open = [](MainWindow& form) {
      form.findChild<QAction*>(QStringLiteral("PrintListing1"))->trigger();
    };
    is_open = [](MainWindow&) { return Shown<listing::PrintListingDialog>(); };
  } else if (what == "printer-setup") {
    open = [](MainWindow& form) {
      form.findChild<QAction*>(QStringLiteral("PrinterSetup1"))->trigger();
    };
    is_open = [](MainWindow&) { return Shown<listing::PrinterSetupDialog>(); };
  } else if (what == "save") {
    // Print to file ticked in the print dialog, then OK: the save dialog follows.
    open = [](MainWindow& form) {
      // Triggering the print action may not return while its dialog is up, so the timer that will
      // press OK is started first. Ticks that find no visible dialog do nothing.
      auto* tick = new QTimer(&form);
      QObject::connect(tick, &QTimer::timeout, [&form, tick] {
        auto* dialog = form.findChild<listing::PrintListingDialog*>();
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before OK is clicked: the save dialog can run its own event loop inside that
        // click, where further ticks would press OK again.
        tick->stop();
        dialog->print_to_file_box()->setChecked(true);
        dialog->buttons()->button(QDialogButtonBox::Ok)->click();
      });
      tick->start(10);
      form.findChild<QAction*>(QStringLiteral("PrintListing1"))->trigger();
    };
    is_open = [](MainWindow&) { return Shown<listing::ListingSaveDialog>(); };
  } else if (what == "help") {
    open = [](MainWindow& form) {
      form.findChild<QAction*>(QStringLiteral("Contents1"))->trigger();
    };
    // Help() can be null until the help window has been made, so it is tested first.
    is_open = [](MainWindow& form) { return form.Help() && form.Help()->isVisible(); };
  } else if (what == "recent" && folders.size() == 2) {
    app::SettingsFile(app::SettingsFile::DefaultPath())
        .WriteRecent({{folders[0] + "/*.*", folders[1] + "/*.*"}});
    // Emptied so that the folders do not also reach the command line; the listing must come from
    // the menu.
    folders.clear();
    open = [](MainWindow& form) { form.findChild<QAction*>(QStringLiteral("Recent1"))->trigger(); };
    is_open = listing;
  } else if (what == "drop" && folders.size() == 1) {
    // Copied before the list is emptied, and captured by value because the lambda runs after this
    // block has ended.
    const std::string folder = folders[0];
    folders.clear();
    open = [folder](MainWindow& form) {
      // The events keep only a pointer to this data. It may live on the stack because sendEvent
      // delivers each one before returning.
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder))});
      const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
      QDragEnterEvent enter(QPoint(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form.findChild<app::Panel*>(QStringLiteral("SourcePanel")), &enter);
      QDragMoveEvent move(QPoint(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form.findChild<app::Panel*>(QStringLiteral("SourcePanel")), &move);
      QDropEvent drop(QPointF(10, 10), actions, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form.findChild<app::Panel*>(QStringLiteral("SourcePanel")), &drop);
    };
    is_open = listing;
  } else {
    // Also reached by recent without exactly two folders and by drop without exactly one.
    return 64;
  }

  std::vector<char*> args = {argv[0]};
  // These pointers lead into the strings of folders, which must not change from here on.
  for (std::string& folder : folders) args.push_back(folder.data());
  const cli::CommandLine command = cli::ParseAndRun(static_cast<int>(args.size()), args.data());
  if (command.action != cli::CommandLine::Action::kWindow) return 65;
  return app::RunProgramWindow(argv[0], command, [&](MainWindow& form) {
    auto* watch = new QTimer(&form);
    QObject::connect(watch, &QTimer::timeout, [&form, watch, &is_open] {
      if (!is_open(form)) return;
      // One report is enough; without the stop, "open" would be written at every tick.
      watch->stop();
      std::fputs("open\n", stdout);
      // Standard output to a pipe is buffered in full, so without the flush the waiting test would
      // not see the word while the program keeps running.
      std::fflush(stdout);
    });
    // The watch starts before the action because a modal dialog can hold open(form) until it
    // closes; the timer still fires in the dialog's event loop.
    watch->start(10);
    open(form);
  });
}
