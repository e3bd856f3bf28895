// Opens the file named by its argument as the window's Open does, and says by its exit status
// whether an application took it: 0 taken, 3 none, 2 a bad call. The tests run it with a
// session bus and desktop folders of their own.
#include <QCoreApplication>
#include <cstdio>

#include "app/desktop_services.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: open_probe FILE\n");
    return 2;
  }
  const char* path = argv[1];
  int qt_argc = 1;
  QCoreApplication application(qt_argc, argv);
  return dirtwin::app::Desktop().OpenUrl(dirtwin::app::FileUrl(path)) ? 0 : 3;
}
