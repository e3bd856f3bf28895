/*
 * Merges the environment, starts the program with both outputs redirected to temporary files,
 * waits for it, then reads the files back and removes them. A program that cannot be started is
 * reported through the result's err with exit_code left at -1, while failing to create the files
 * throws.
 */
#include "tests/about/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace dirtwin::testing {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment) {
  // Keyed by the name before the equals sign, so a given entry replaces an inherited one of the
  // same name instead of standing beside it.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    env[entry.substr(0, entry.find('='))] = entry;
  }
  for (const std::string& entry : environment) env[entry.substr(0, entry.find('='))] = entry;
  std::vector<char*> envp;
  // These pointers lead into the map's own strings, so env must stay unchanged until the spawn.
  for (auto& [name, entry] : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  // Output goes to files, so a chatty child never blocks on a full pipe.
  char out_name[] = "/tmp/dirtwin-child-out-XXXXXX";
  char err_name[] = "/tmp/dirtwin-child-err-XXXXXX";
  const int out_fd = ::mkstemp(out_name);
  const int err_fd = ::mkstemp(err_name);
  if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_fd);
  ::close(err_fd);

  ChildResult result;
  if (spawned == 0) {
    int status = 0;
    // A signal can interrupt the wait, and the child would then stay uncollected.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  } else {
    // posix_spawn returns the error number itself, so errno is not consulted.
    result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
  }
  result.out = Slurp(out_name);
  result.err += Slurp(err_name);
  ::unlink(out_name);
  ::unlink(err_name);
  return result;
}

}  // namespace dirtwin::testing
