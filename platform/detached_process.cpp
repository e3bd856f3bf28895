#include "platform/detached_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

namespace {

constexpr size_t kOutputKept = 16 * 1024;

bool WriteWhole(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

size_t ReadWhole(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, bytes + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

long long NowMs() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// In the watcher, a child process of its own: starts the program with its error output on a
// pipe and reports on the report pipe: first the exec's error number (0 once it started);
// then, if it ends with an error within the watch time, its status and error output. After
// the watch time it passes the program's error output on until the program closes it. Only
// async-signal-safe calls: the parent may have threads.
[[noreturn]] void Watch(int report, const char* program, char** args, char** env) {
  int errors[2], started[2];
  if (::pipe2(errors, O_CLOEXEC) != 0 || ::pipe2(started, O_CLOEXEC) != 0) {
    ReportAndExit(report, errno);
  }
  const pid_t tool = ::fork();
  if (tool < 0) ReportAndExit(report, errno);
  if (tool == 0) {
    ::dup2(errors[1], STDERR_FILENO);
    ::execve(program, args, env);
    ReportAndExit(started[1], errno);
  }
  ::close(errors[1]);
  ::close(started[1]);
  int exec_error = 0;
  if (ReadWhole(started[0], &exec_error, sizeof exec_error) != sizeof exec_error) exec_error = 0;
  ::close(started[0]);
  WriteWhole(report, &exec_error, sizeof exec_error);
  if (exec_error != 0) ::_exit(127);

  char output[kOutputKept];
  size_t kept = 0;
  bool open = true;
  int status = 0;
  bool ended = false;
  const long long deadline = NowMs() + kEarlyExitMilliseconds;
  ::fcntl(errors[0], F_SETFL, O_NONBLOCK);
  while (!ended && NowMs() < deadline) {
    if (open) {
      pollfd p{errors[0], POLLIN, 0};
      ::poll(&p, 1, 10);
      char chunk[4096];
      const ssize_t n = ::read(errors[0], chunk, sizeof chunk);
      if (n == 0) open = false;
      for (ssize_t i = 0; i < n && kept < sizeof output; ++i) output[kept++] = chunk[i];
      // What the program says goes on to this program's error output as ever.
      if (n > 0) WriteWhole(STDERR_FILENO, chunk, static_cast<size_t>(n));
    } else {
      const timespec pause{0, 10 * 1000000};
      ::nanosleep(&pause, nullptr);
    }
    ended = ::waitpid(tool, &status, WNOHANG) == tool;
  }
  if (ended && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    // What it wrote until its end.
    for (;;) {
      char chunk[4096];
      const ssize_t n = ::read(errors[0], chunk, sizeof chunk);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n && kept < sizeof output; ++i) output[kept++] = chunk[i];
      WriteWhole(STDERR_FILENO, chunk, static_cast<size_t>(n));
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const uint32_t size = static_cast<uint32_t>(kept);
    WriteWhole(report, &code, sizeof code);
    WriteWhole(report, &size, sizeof size);
    WriteWhole(report, output, kept);
  }
  ::close(report);
  if (ended) ::_exit(0);
  // Still running: its error output is passed on until it closes it, then it is reaped.
  ::fcntl(errors[0], F_SETFL, 0);
  for (;;) {
    char chunk[4096];
    const ssize_t n = ::read(errors[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    WriteWhole(STDERR_FILENO, chunk, static_cast<size_t>(n));
  }
  while (::waitpid(tool, &status, 0) < 0 && errno == EINTR) {
  }
  ::_exit(0);
}

// Starts the program, watched when watch is given.
std::error_code StartProgram(const std::vector<std::string>& argv, int* watch) {
  if (watch) *watch = -1;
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
  const bool want_watch = watch != nullptr;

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
    // A watcher that nobody reads would die of the closed pipe: the program is left alone.
    if (!want_watch) {
      ::execve(program->c_str(), args.data(), env);
      ReportAndExit(report[1], errno);
    }
    Watch(report[1], program->c_str(), args.data(), env);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Unwatched, the pipe closes on a successful exec and a failure sends its errno first; the
  // watcher sends 0 once the program started.
  int error_number = 0;
  const size_t got = ReadWhole(report[0], &error_number, sizeof error_number);
  if (got == sizeof error_number && error_number != 0) {
    ::close(report[0]);
    return Error(error_number);
  }
  if (want_watch && got == sizeof error_number) {
    *watch = report[0];
  } else {
    ::close(report[0]);
  }
  return {};
}

}  // namespace

std::error_code StartDetached(const std::vector<std::string>& argv) {
  return StartProgram(argv, nullptr);
}

std::error_code StartDetached(const std::vector<std::string>& argv, int& watch) {
  return StartProgram(argv, &watch);
}

EarlyExit ReadEarlyExit(int watch) {
  EarlyExit result;
  int code = 0;
  uint32_t size = 0;
  if (ReadWhole(watch, &code, sizeof code) == sizeof code &&
      ReadWhole(watch, &size, sizeof size) == sizeof size) {
    result.failed = true;
    result.status = code;
    result.output.resize(std::min<size_t>(size, kOutputKept));
    result.output.resize(ReadWhole(watch, result.output.data(), result.output.size()));
  }
  ::close(watch);
  return result;
}

}  // namespace dirtwin::platform
