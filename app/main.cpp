// The program: the command line first; the window only when it asks for one.
#include <csignal>

#include "app/program_window.h"
#include "cli/command_line.h"

int main(int argc, char** argv) {
  using namespace dirtwin::app;
  // Past a file-size limit a write then fails with EFBIG and is reported like any other
  // failure, instead of the signal ending the program in the middle of a copy.
  std::signal(SIGXFSZ, SIG_IGN);
  const CommandLine command = ParseAndRun(argc, argv);
  if (command.action == CommandLine::Action::kDone) return command.exit_code;
  return RunProgramWindow(argv[0], command);
}
