// The window as a module of its own: the program loads it only when a window is asked for, so
// that the command line's listing starts without loading Qt and its libraries.
#include "app/program_window.h"
#include "cli/window_entry.h"

extern "C" __attribute__((visibility("default"))) int dirtwin32_run_window(
    char* program_name, const dirtwin::cli::CommandLine* command) {
  return dirtwin::app::RunProgramWindow(program_name, *command);
}
