// The command line: the listing to standard output, --help, --version, and the two sides that
// the window opens with.
#pragma once

#include <string>
#include <string_view>

namespace dirtwin::app {

// What the arguments ask of the program.
struct CommandLine {
  enum class Action { kWindow, kDone } action = Action::kWindow;
  int exit_code = 0;  // meaningful when action is kDone
  // For kWindow: empty when no sides were given, else with absolute folders.
  std::string source_spec;
  std::string target_spec;
};

// Handles --listing, --help and --version (and bad arguments) completely, writing to stdout and
// stderr; for "SOURCE TARGET" or no arguments, returns kWindow with the sides' directory specs.
CommandLine ParseAndRun(int argc, char** argv);

// A side given on the command line as a directory spec: a directory (mask "*.*") or a
// directory followed by a last part with a wildcard. Returns false with a message otherwise.
bool SideSpec(std::string_view argument, std::string& spec, std::string& error);

// The usage text.
std::string UsageText();

}  // namespace dirtwin::app
