// The window module: where the program finds it and the one function it exports. The window
// is a module so that the command line runs without loading Qt.
#pragma once

#include "cli/command_line.h"

// The module's file name: it sits beside the program's file.
inline constexpr const char* kWindowModuleName = "dirtwin32-window.so";
inline constexpr const char* kWindowEntryName = "dirtwin32_run_window";

// Runs the window for command until it closes; returns the exit status (RunProgramWindow).
extern "C" int dirtwin32_run_window(char* program_name, const dirtwin::cli::CommandLine* command);
using WindowEntry = int (*)(char*, const dirtwin::cli::CommandLine*);
