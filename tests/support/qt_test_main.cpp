// The one main of every test program with widgets: a real QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "tests/support/child_process.h"
#include "tests/support/hermetic_environment.h"

// Fontconfig keeps a few pattern allocations for the life of the process, out of our reach;
// the leak checker of the sanitizer builds is told to pass over them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  // Before anything reads a setting or asks for a printer.
  dirtwin::testing::MakeHermeticEnvironment();
  // ctest sets it too; this keeps a test run by hand (and the test listing) off the display.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  dirtwin::testing::FilterChildSuites();
  return RUN_ALL_TESTS();
}
