#include "platform/detached_process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace dirtwin::platform {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::error_code Error(int error_number) {
  return std::error_code(error_number, std::generic_category());
}

// Writes the whole error number to the pipe; only async-signal-safe calls.
void ReportAndExit(int pipe_fd, int error_number) {
  const char* bytes = reinterpret_cast<const char*>(&error_number);
  size_t left = sizeof error_number;
  while (left > 0) {
    const ssize_t n = ::write(pipe_fd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes += n;
    left -= static_cast<size_t>(n);
  }
  ::_exit(127);
}

}  // namespace

std::optional<std::string> FindProgram(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    return IsExecutableFile(path) ? std::optional<std::string>(path) : std::nullopt;
  }
  const char* env = std::getenv("PATH");
  // Without $PATH the system's default search, as the shell has it.
  std::string_view folders = env ? env : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    // An empty entry is the current folder, by the old rule.
    if (folder.empty()) folder = ".";
    std::string path = folder + "/" + std::string(name);
    if (IsExecutableFile(path)) return path;
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

std::error_code StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error(EINVAL);
  for (const std::string& arg : argv) {
    if (arg.find('\0') != std::string::npos) return Error(EINVAL);
  }
  const std::optional<std::string> program = FindProgram(argv[0]);
  if (!program) return Error(ENOENT);
  // Everything the child needs is made before the fork: after it only async-signal-safe calls.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  char** env = ::environ;

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Error(errno);
  const pid_t child = ::fork();
  if (child < 0) {
    const int error_number = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Error(error_number);
  }
  if (child == 0) {
    ::close(report[0]);
    // The grandchild is the program: its parent ends at once, so init reaps it.
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0) ReportAndExit(report[1], errno);
    if (grandchild > 0) ::_exit(0);
    ::execve(program->c_str(), args.data(), env);
    ReportAndExit(report[1], errno);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes on a successful exec; a failure sends its errno first.
  int error_number = 0;
  size_t got = 0;
  char* bytes = reinterpret_cast<char*>(&error_number);
  while (got < sizeof error_number) {
    const ssize_t n = ::read(report[0], bytes + got, sizeof error_number - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(report[0]);
  if (got == sizeof error_number) return Error(error_number);
  return {};
}

}  // namespace dirtwin::platform
