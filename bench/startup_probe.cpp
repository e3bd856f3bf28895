// The window's start-up as the program makes it, ending once the window has painted its grid:
//   XDG_CONFIG_HOME=DIR startup_probe
// Run under hyperfine with a settings folder holding recent pairs against an empty one.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/about_factory.h"
#include "app/main_window.h"
#include "app/qt_message_box.h"
#include "app/settings_file.h"
#include "app/string_grid.h"

namespace {

// Quits the loop after the first paint of what it watches.
class QuitAfterPaint : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !quitting_) {
      quitting_ = true;
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return false;
  }

 private:
  bool quitting_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace dirtwin::app;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  (void)argc;
  QApplication application(qt_argc, qt_argv);
  application.setApplicationName(QStringLiteral("Dirtwin32"));
  InstallQtMessageBoxHandler();
  // The steps of the program's start, in its order.
  MainWindow form;
  QElapsedTimer settings_time;
  settings_time.start();
  form.UseSettings(SettingsFile(SettingsFile::DefaultPath()));
  // What reading the settings and filling the menu cost, apart from the rest of the start.
  std::fprintf(stderr, "settings: %.3f ms\n",
               static_cast<double>(settings_time.nsecsElapsed()) / 1e6);
  form.SetAboutBox(CreateAboutBox(&form));
  QuitAfterPaint quit;
  form.findChild<StringGrid*>(QStringLiteral("StringGrid1"))->installEventFilter(&quit);
  form.show();
  return application.exec();
}
