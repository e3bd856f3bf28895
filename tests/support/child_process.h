// Test helper: other processes, started and waited for with a limit, never with a fixed sleep.
//
// Child runs a program with its output collected in files; RunChild runs one to its end.
// RunInChild forks and runs a check in the child (for mounts, resource limits and anything that
// could hang). RunTestInChild starts this test program again for the suites whose names end in
// "Child", which the shared test main leaves out of an ordinary run.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace dirtwin::testing {

using namespace std::chrono_literals;

struct ChildOptions {
  // Over this process's environment: "NAME=value" sets a variable, "NAME" alone removes it.
  std::vector<std::string> environment;
  std::string working_directory;  // "" keeps this process's
};

// A started program: standard input from /dev/null, its output into files (so a chatty child
// never blocks on a full pipe). The destructor kills and reaps a child that still runs.
class Child {
 public:
  // Runs argv[0] (a path).
  explicit Child(const std::vector<std::string>& argv, const ChildOptions& options = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Empty when the program started, else why it did not.
  const std::string& start_error() const { return start_error_; }
  pid_t pid() const { return pid_; }

  // Waits up to limit for the program to end; true once it has (or it never started).
  bool WaitFor(std::chrono::milliseconds limit);
  bool Running() { return !WaitFor(0ms); }
  void Signal(int signal_number);

  // Once it ended: its exit code (-1 when a signal ended it) and that signal (0 when none).
  int exit_code() const { return exit_code_; }
  int term_signal() const { return term_signal_; }
  // What it wrote so far.
  std::string Out() const;
  std::string Err() const;

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool ended_ = false;
  int exit_code_ = -1;
  int term_signal_ = 0;
  std::string start_error_;
  std::string out_path_, err_path_;
};

struct ChildResult {
  int exit_code = -1;  // -1 when it did not exit normally
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs a program to its end; one that runs past the limit is killed and marked timed out.
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment = {},
                     std::chrono::seconds limit = 120s);

// What a check in a child found: its failures, or the reason it could not run.
class ChildReport {
 public:
  // Records a failure when ok is false.
  void Expect(bool ok, const std::string& what);
  void Skip(const std::string& reason) { skip_ = reason; }

  const std::vector<std::string>& failures() const { return failures_; }
  const std::string& skip_reason() const { return skip_; }

 private:
  friend ChildReport RunInChild(const std::function<void(ChildReport&)>&, int);
  std::vector<std::string> failures_;
  std::string skip_;
};

// Forks, runs check in the child, and returns its report. A child that crashes, exits
// without a report or runs past timeout_seconds (then killed) is a failure in the report.
ChildReport RunInChild(const std::function<void(ChildReport&)>& check, int timeout_seconds = 60);
// In the test that ran the check: skips with the child's reason, or adds its failures.
void ExpectReport(const ChildReport& report);

// Gives the calling process a private mount namespace (as root, else through a user
// namespace). Returns the reason when that is not allowed here, "" on success.
std::string EnterPrivateMounts();

// Mounts a tmpfs of the given size ("1m") on dir inside the private namespace; "" or a reason.
std::string MountTmpfs(const std::string& dir, const std::string& size);

// A file system of another kind, through FUSE: made in an image file (unless it is only to be
// mounted again) and mounted on dir inside the private namespace. "" on success, else why it
// cannot be here (no /dev/fuse, a tool missing, a mount refused or one that did not happen).
enum class ForeignFileSystem {
  kNtfsIgnoringCase,  // NTFS with names compared ignoring case, as external disks are mounted
  kFat,               // FAT, as a memory stick has it: no Unix mode, owner or hard links
};
std::string MountForeign(ForeignFileSystem kind, const std::string& image, const std::string& dir,
                         bool make_new = true);
// Unmounts it again, which also ends its FUSE program.
void UnmountForeign(const std::string& dir);

// Runs the tests of suite (one whose name ends in "Child") in this test program started again,
// in a private mount namespace when private_mounts is set (through unshare). The child knows
// it is one by InTestChild(). environment is given to the child as to RunChild.
ChildResult RunTestInChild(const std::string& suite, bool private_mounts = false,
                           std::vector<std::string> environment = {});
bool InTestChild();

// A file attribute flag ('i' immutable, 'a' append only) set with chattr for the life of this
// object. set() is false where the file system or the machine does not allow it.
class ScopedFileFlag {
 public:
  ScopedFileFlag(std::string path, char flag);
  ~ScopedFileFlag();
  ScopedFileFlag(const ScopedFileFlag&) = delete;
  ScopedFileFlag& operator=(const ScopedFileFlag&) = delete;
  bool set() const { return set_; }

 private:
  std::string path_;
  char flag_;
  bool set_ = false;
};

// For the test main: leaves the child suites out, or runs only the one asked for.
void FilterChildSuites();

}  // namespace dirtwin::testing
