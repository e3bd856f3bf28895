// The program: the command line first; the window only when it asks for one, from a module
// loaded then, so a listing never pays for loading the window's libraries.
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/window_entry.h"
#include "platform/version_info.h"

namespace {

// The window module beside the program's own file, wherever a link to the program was run
// from; empty when that file cannot be named. Never a bare name, which dlopen would look for
// along the library path.
std::string WindowModulePath() {
  std::string program(4096, '\0');
  const ssize_t size = readlink(dirtwin::platform::kSelfExecutable, program.data(), program.size());
  if (size <= 0 || static_cast<size_t>(size) >= program.size()) return {};
  program.resize(static_cast<size_t>(size));
  return program.substr(0, program.rfind('/') + 1) + kWindowModuleName;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dirtwin::cli;
  // Past a file-size limit a write then fails with EFBIG and is reported like any other
  // failure, instead of the signal ending the program in the middle of a copy.
  std::signal(SIGXFSZ, SIG_IGN);
  const CommandLine command = ParseAndRun(argc, argv);
  if (command.action == CommandLine::Action::kDone) return command.exit_code;

  const std::string module_path = WindowModulePath();
  void* module = module_path.empty() ? nullptr : dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const auto run_window =
      module ? reinterpret_cast<WindowEntry>(dlsym(module, kWindowEntryName)) : nullptr;
  if (!run_window) {
    const char* error = module_path.empty() ? "the program's own file cannot be found" : dlerror();
    std::fprintf(stderr, "dirtwin32: the window cannot be opened: %s\n",
                 error ? error : module_path.c_str());
    return 2;
  }
  // The module stays loaded to the end: its objects may be destroyed at exit.
  return run_window(argv[0], &command);
}
