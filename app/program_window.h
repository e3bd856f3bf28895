// The program with its window: the application object, the main window with its settings, its
// About box and its handling of termination signals, and the sides of the command line.
#pragma once

#include <functional>

#include "cli/command_line.h"

namespace dirtwin::app {

class MainWindow;

// Opens the sides of command in the window: takes its rule, if any, for this session; lists the
// folders given (one is the source), then says in an error box which of them could not be read
// and why, and in an information box which folders beyond the first two were left out. The
// pair is remembered when both sides listed.
void OpenCommandLineSides(MainWindow& form, const cli::CommandLine& command);

// Runs the window for command (a kWindow one) until it closes; returns the exit status.
// program_name is argv[0], the only argument Qt is given. once_running, when given, is called
// once the event loop runs, after the command line's sides are listed.
int RunProgramWindow(char* program_name, const cli::CommandLine& command,
                     const std::function<void(MainWindow&)>& once_running = {});

}  // namespace dirtwin::app
