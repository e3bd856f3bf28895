// Test helper: the one Qt application of a test program (offscreen), made on first use.
#pragma once

#include <QApplication>

namespace dirtwin::testing {

inline QApplication& TestApp() {
  static int argc = 1;
  static char name[] = "dirtwin-test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: widgets of finished tests may outlive any static destruction order.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace dirtwin::testing
