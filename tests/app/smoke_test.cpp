// The real program: started offscreen with two sides, it runs and quits cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_tree.h"

extern char** environ;

namespace dirtwin::testing {
namespace {

struct Started {
  pid_t pid = -1;
  std::string err_path;
};

// Starts the program with args, its standard error into a file, no display but the offscreen one;
// in the directory cwd when one is given.
Started Start(const std::vector<std::string>& args, const TempTree& scratch, bool offscreen,
              const std::string& cwd = "") {
  Started run;
  run.err_path = scratch / "stderr.txt";
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        v.rfind("QT_QPA_PLATFORM=", 0) == 0) {
      continue;
    }
    env_store.push_back(v);
  }
  if (offscreen) env_store.push_back("QT_QPA_PLATFORM=offscreen");
  std::vector<char*> env;
  for (auto& v : env_store) env.push_back(v.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_store = {DIRTWIN32_PROGRAM};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, run.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  EXPECT_EQ(posix_spawn(&run.pid, DIRTWIN32_PROGRAM, &actions, nullptr, argv.data(), env.data()),
            0);
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// Waits up to timeout for the program to end; -1 while it still runs.
int WaitFor(pid_t pid, std::chrono::milliseconds timeout, int& status) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// Whether the process has its own handler for sig: a sign that it got past its start-up.
bool Catches(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) {
      unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
      return (mask >> (sig - 1)) & 1;
    }
  }
  return false;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits for the quit handler, installed once the window is made, however slow the start.
::testing::AssertionResult WaitUntilUp(const Started& run) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (!Catches(run.pid, SIGTERM)) {
    if (WaitFor(run.pid, std::chrono::milliseconds(50), status) == 0) {
      return ::testing::AssertionFailure() << "ended early: " << ReadAll(run.err_path);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure() << "never got going";
    }
  }
  return ::testing::AssertionSuccess();
}

// A polite request to quit (as a session logout sends) closes the window with status 0.
::testing::AssertionResult QuitsCleanly(const Started& run) {
  kill(run.pid, SIGTERM);
  int status = 0;
  if (WaitFor(run.pid, std::chrono::seconds(20), status) != 0) {
    kill(run.pid, SIGKILL);
    waitpid(run.pid, &status, 0);
    return ::testing::AssertionFailure() << "did not quit";
  }
  const std::string err = ReadAll(run.err_path);
  if (!WIFEXITED(status)) return ::testing::AssertionFailure() << "killed by a signal: " << err;
  if (WEXITSTATUS(status) != 0) {
    return ::testing::AssertionFailure() << "exit status " << WEXITSTATUS(status) << ": " << err;
  }
  return ::testing::AssertionSuccess();
}

TEST(Smoke, WindowOpensWithTwoSidesAndQuitsCleanly) {
  TempTree scratch, source, target;
  source.File("a.txt", "one");
  target.File("a.txt", "two");
  target.File("b.txt");
  Started run = Start({source.path(), target.path()}, scratch, /*offscreen=*/true);
  ASSERT_GT(run.pid, 0);
  ASSERT_TRUE(WaitUntilUp(run));
  // Still running a while later: the sides are listed and it waits for the user.
  int status = 0;
  ASSERT_EQ(WaitFor(run.pid, std::chrono::milliseconds(1000), status), -1)
      << "ended early: " << ReadAll(run.err_path);
  EXPECT_TRUE(QuitsCleanly(run));
  const std::string err = ReadAll(run.err_path);
  EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
}

// Folders named as Qt's own options are sides: the window opens on them and quits cleanly.
TEST(Smoke, SidesNamedAsQtOptionsAreSides) {
  TempTree scratch, sides;
  for (const char* name : {"-platform", "-style", "-display"}) sides.Dir(name);
  const std::vector<std::vector<std::string>> cases = {{"-platform", "-style"},
                                                       {"--", "-platform", "-display"}};
  for (const auto& args : cases) {
    Started run = Start(args, scratch, /*offscreen=*/true, sides.path());
    ASSERT_GT(run.pid, 0);
    ASSERT_TRUE(WaitUntilUp(run)) << args[0];
    EXPECT_TRUE(QuitsCleanly(run)) << args[0];
  }
}

TEST(Smoke, VersionNeedsNoDisplay) {
  // The command line answers before any window exists: no platform plugin is touched.
  TempTree scratch;
  Started run = Start({"--version"}, scratch, /*offscreen=*/false);
  int status = 0;
  ASSERT_EQ(WaitFor(run.pid, std::chrono::seconds(20), status), 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(run.err_path);
}

}  // namespace
}  // namespace dirtwin::testing
