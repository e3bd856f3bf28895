// The command line: the listing to standard output, --help, --version, and the two sides that
// the window opens with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/comparison_rule.h"
#include "core/side.h"

namespace dirtwin::cli {

// What the arguments ask of the program.
struct CommandLine {
  enum class Action { kWindow, kDone } action = Action::kWindow;
  int exit_code = 0;  // meaningful when action is kDone
  // For kWindow: each side's directory spec with its folder made absolute, empty when no
  // folder was given for it or its folder cannot be read; and the folder the argument names,
  // as given.
  std::string source_spec;
  std::string target_spec;
  std::string source_folder;
  std::string target_folder;
  // For kWindow: the side's spec is a snapshot file that stands for it.
  bool source_snapshot = false;
  bool target_snapshot = false;
  // For kWindow: a side whose folder cannot be read (it does not exist, is no folder, or may
  // not be searched), with the system's error; the window opens and says so in a box.
  struct UnreadFolder {
    core::Side side;
    std::string folder;
    int error;
  };
  std::vector<UnreadFolder> unread;
  // For kWindow: the folders after the first two, which the window leaves out and names.
  std::vector<std::string> left_out;
  // For kWindow, when a rule option was given: the rule of that window, made as for --listing
  // (what no option names is the default), in force for its session only.
  std::optional<core::ComparisonRule> rule;
};

// Handles --listing, --help and --version (and bad arguments) completely, writing to stdout and
// stderr; for the window, returns kWindow with the sides' directory specs. The window takes no
// folder (both sides empty), one (the source: a file manager's "Open With" on a folder), two
// (source and target), or more folders, all of them folders (the first two are compared).
CommandLine ParseAndRun(int argc, char** argv);

// A side given on the command line as a directory spec: a directory (mask "*.*") or a
// directory followed by a last part with a wildcard. Returns false with a message otherwise.
bool SideSpec(std::string_view argument, std::string& spec, std::string& error);

// The usage text.
std::string UsageText();

}  // namespace dirtwin::cli
