// The one main of every test program without widgets.
#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/hermetic_environment.h"

int main(int argc, char** argv) {
  dirtwin::testing::MakeHermeticEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  dirtwin::testing::FilterChildSuites();
  return RUN_ALL_TESTS();
}
