// The kit's child processes: every other test trusts these waits, so they are checked here.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

namespace dirtwin::testing {
namespace {

TEST(ChildTest, WaitsForTheEndReportsItAndKeepsTheOutput) {
  // The three commands give each result its own value, so a mix-up of exit code, output and error
  // output would show.
  Child done({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
  ASSERT_EQ(done.start_error(), "");
  ASSERT_TRUE(done.WaitFor(60s));
  EXPECT_EQ(done.exit_code(), 3);
  EXPECT_EQ(done.term_signal(), 0);
  EXPECT_EQ(done.Out(), "out\n");
  EXPECT_EQ(done.Err(), "err\n");

  // A wait on a child that runs on lasts its whole limit, then says so.
  Child running({"/bin/sh", "-c", "exec tail -f /dev/null"});
  // The clock starts after the child does, so only the wait itself is measured.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(running.WaitFor(300ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_TRUE(running.Running());
  // The shell's exec put tail in its own place, so the signal reaches the program itself and no
  // grandchild is left behind.
  running.Signal(SIGTERM);
  ASSERT_TRUE(running.WaitFor(60s));
  EXPECT_EQ(running.term_signal(), SIGTERM);
  EXPECT_EQ(running.exit_code(), -1);

  // A program that never started has nothing to wait for, so even a limit of zero reports it as
  // ended.
  Child missing({"/nonexistent/program"});
  EXPECT_NE(missing.start_error(), "");
  EXPECT_TRUE(missing.WaitFor(0ms));
}

TEST(ChildTest, RunChildSetsAndRemovesVariablesAndKillsAtTheLimit) {
  // The form ${NAME-unset} falls back only for a variable that does not exist, not for an empty
  // one, so "unset" proves that HOME was removed.
  const ChildResult env = RunChild({"/bin/sh", "-c", "echo ${DIRTWIN_A-unset} ${HOME-unset}"},
                                   {"DIRTWIN_A=set", "HOME"});
  EXPECT_EQ(env.exit_code, 0) << env.err;
  EXPECT_EQ(env.out, "set unset\n");

  const ChildResult stuck = RunChild({"/bin/sh", "-c", "exec tail -f /dev/null"}, {}, 1s);
  EXPECT_TRUE(stuck.timed_out);
  EXPECT_EQ(stuck.exit_code, -1);
}

TEST(RunInChildTest, ReportsFailuresSkipsAndACrash) {
  const ChildReport report = RunInChild([](ChildReport& r) {
    r.Expect(true, "not reported");
    r.Expect(false, "two\nlines");
  });
  // The line break comes back as a backslash and an n, so a failure of two lines stays one entry.
  EXPECT_EQ(report.failures(), std::vector<std::string>{"two\\nlines"});
  EXPECT_EQ(RunInChild([](ChildReport& r) { r.Skip("why"); }).skip_reason(), "why");
  // SIGKILL cannot be caught, so the child has no chance to report and the failure must come from
  // the parent.
  const ChildReport crashed = RunInChild([](ChildReport&) { ::raise(SIGKILL); });
  ASSERT_EQ(crashed.failures().size(), 1u);
  EXPECT_NE(crashed.failures()[0].find("without its report"), std::string::npos);
}

}  // namespace
}  // namespace dirtwin::testing
