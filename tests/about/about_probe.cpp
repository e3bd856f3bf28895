// A small program with the About box and a version block of its own: it makes the box offscreen
// and prints the texts of its Version and Copyright labels, one "name<TAB>text" line each.
#include <QApplication>
#include <QLabel>
#include <cstdlib>
#include <iostream>

#include "about/about_box.h"
#include "about/program_icon.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  QApplication::setWindowIcon(dirtwin::about::ProgramIcon());
  dirtwin::about::AboutDialog box;
  std::cout << "Version\t"
            << box.findChild<QLabel*>(QStringLiteral("Version"))->text().toStdString() << "\n"
            << "Copyright\t"
            << box.findChild<QLabel*>(QStringLiteral("Copyright"))->text().toStdString() << "\n";
  return 0;
}
