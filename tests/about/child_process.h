// Test helper: runs a program to its end and collects its exit status and output.
#pragma once

#include <string>
#include <vector>

namespace dirtwin::testing {

struct ChildResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with the given arguments; environment entries "NAME=value" are added
// to this process's environment.
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment = {});

}  // namespace dirtwin::testing
