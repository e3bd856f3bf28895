// The real program: started offscreen with two sides, it runs and quits cleanly.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::testing {
namespace {

// Starts the program with args, with no display but the offscreen one when asked for; in the
// directory cwd when one is given.
std::unique_ptr<Child> Start(const std::vector<std::string>& args, bool offscreen,
                             const std::string& cwd = "", const std::string& config = "") {
  std::vector<std::string> argv = {DIRTWIN32_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildOptions options;
  // The settings go to a scratch folder, never to the user's own.
  static const TempTree scratch_config;
  options.environment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                         "XDG_CONFIG_HOME=" + (config.empty() ? scratch_config.path() : config)};
  if (offscreen) options.environment.push_back("QT_QPA_PLATFORM=offscreen");
  options.working_directory = cwd;
  auto child = std::make_unique<Child>(argv, options);
  EXPECT_EQ(child->start_error(), "");
  return child;
}

// Whether sig is in the process's signal mask of that kind ("SigCgt:" caught, "SigIgn:" ignored).
bool InSignalMask(pid_t pid, const std::string& kind, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(kind, 0) == 0) {
      unsigned long long mask = std::strtoull(line.c_str() + kind.size(), nullptr, 16);
      return (mask >> (sig - 1)) & 1;
    }
  }
  return false;
}

// Whether the process has its own handler for sig: a sign that it got past its start-up.
bool Catches(pid_t pid, int sig) { return InSignalMask(pid, "SigCgt:", sig); }

// Waits for the quit handler, installed once the window is made, however slow the start.
::testing::AssertionResult WaitUntilUp(Child& run) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!Catches(run.pid(), SIGTERM)) {
    if (run.WaitFor(50ms)) return ::testing::AssertionFailure() << "ended early: " << run.Err();
    if (std::chrono::steady_clock::now() > deadline) {
      return ::testing::AssertionFailure() << "never got going";
    }
  }
  return ::testing::AssertionSuccess();
}

// A polite request to quit (as a session logout sends) closes the window with status 0.
::testing::AssertionResult QuitsCleanly(Child& run) {
  run.Signal(SIGTERM);
  if (!run.WaitFor(20s)) return ::testing::AssertionFailure() << "did not quit";
  if (run.term_signal() != 0) {
    return ::testing::AssertionFailure()
           << "killed by signal " << run.term_signal() << ": " << run.Err();
  }
  if (run.exit_code() != 0) {
    return ::testing::AssertionFailure() << "exit status " << run.exit_code() << ": " << run.Err();
  }
  return ::testing::AssertionSuccess();
}

TEST(Smoke, WindowOpensWithTwoSidesAndQuitsCleanly) {
  TempTree source, target, config;
  source.File("a.txt", "one");
  target.File("a.txt", "two");
  target.File("b.txt");
  std::unique_ptr<Child> run =
      Start({source.path(), target.path()}, /*offscreen=*/true, "", config.path());
  ASSERT_TRUE(WaitUntilUp(*run));
  // A listing saved to a FIFO whose reader left must fail in a box, not end the window.
  EXPECT_TRUE(InSignalMask(run->pid(), "SigIgn:", SIGPIPE));
  // The sides listed, it keeps the pair it compared, and waits for the user.
  const std::string settings_path = config / "dirtwin32/dirtwin32.conf";
  auto holds = [&](const std::string& text) {
    std::ifstream in(settings_path, std::ios::binary);
    const std::string settings((std::istreambuf_iterator<char>(in)), {});
    return settings.find(text) != std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!holds(source.path() + "/*.*") || !holds(target.path() + "/*.*")) {
    ASSERT_FALSE(run->WaitFor(20ms)) << "ended early: " << run->Err();
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never listed the sides";
  }
  EXPECT_TRUE(QuitsCleanly(*run));
  const std::string err = run->Err();
  EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
  // The pair it compared and the window's place are kept for the next run.
  const std::string settings = ReadWholeFile(config / "dirtwin32/dirtwin32.conf");
  EXPECT_NE(settings.find(source.path() + "/*.*"), std::string::npos) << settings;
  EXPECT_NE(settings.find(target.path() + "/*.*"), std::string::npos) << settings;
  EXPECT_NE(settings.find("geometry="), std::string::npos) << settings;
}

// Folders named as Qt's own options are sides: the window opens on them and quits cleanly.
TEST(Smoke, SidesNamedAsQtOptionsAreSides) {
  TempTree sides;
  for (const char* name : {"-platform", "-style", "-display"}) sides.Dir(name);
  const std::vector<std::vector<std::string>> cases = {{"-platform", "-style"},
                                                       {"--", "-platform", "-display"}};
  for (const auto& args : cases) {
    std::unique_ptr<Child> run = Start(args, /*offscreen=*/true, sides.path());
    ASSERT_TRUE(WaitUntilUp(*run)) << args[0];
    EXPECT_TRUE(QuitsCleanly(*run)) << args[0];
  }
}

// As a launcher or a file manager starts it: one folder, more than two, or one that does not
// exist. The window opens each time (saying in a box what it could not read) and quits cleanly;
// nothing is said on standard error, where nobody would read it.
TEST(Smoke, TheWindowOpensForAnyFoldersAFileManagerGives) {
  TempTree sides;
  const std::string a = sides.Dir("a"), b = sides.Dir("b"), c = sides.Dir("c");
  const std::vector<std::vector<std::string>> cases = {
      {a}, {a, b, c}, {sides / "missing", b}, {a, sides / "missing"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front() + " ... (" + std::to_string(args.size()) + ")");
    std::unique_ptr<Child> run = Start(args, /*offscreen=*/true);
    ASSERT_TRUE(WaitUntilUp(*run));
    ASSERT_FALSE(run->WaitFor(500ms)) << "ended early: " << run->Err();
    EXPECT_TRUE(QuitsCleanly(*run));
    EXPECT_EQ(run->Err().find("dirtwin32:"), std::string::npos) << run->Err();
  }
}

TEST(Smoke, VersionNeedsNoDisplay) {
  // The command line answers before any window exists: no platform plugin is touched.
  std::unique_ptr<Child> run = Start({"--version"}, /*offscreen=*/false);
  ASSERT_TRUE(run->WaitFor(20s));
  EXPECT_EQ(run->exit_code(), 0) << run->Err();
}

}  // namespace
}  // namespace dirtwin::testing
