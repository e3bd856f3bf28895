/*
 * Runs checks and programs in separate processes and brings their results back to the test.
 * RunInChild forks and receives a text report through a pipe, while Child spawns a program whose
 * output goes to temporary files; both end in Reap, which waits with a limit. RunChild wraps
 * Child, and RunTestInChild uses it to start this test binary again for one suite, marked by an
 * environment variable that FilterChildSuites reads. The mount helpers return an empty string on
 * success and the reason otherwise. EnterPrivateMounts changes the calling process for good, so it
 * belongs in a child.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace dirtwin::testing {
namespace {

// Set by RunTestInChild; its presence alone tells a process that it is such a child.
constexpr char kChildSuiteVariable[] = "DIRTWIN_TEST_CHILD_SUITE";

// Waits up to limit for pid to end and reaps it: true with its wait status once it has ended.
// The wait is a poll on a process descriptor, so it returns the moment the child ends.
bool Reap(pid_t pid, std::chrono::milliseconds limit, int& status) {
  // The descriptor becomes readable when the process ends. If it cannot be opened, a failure is
  // recorded and the code below looks once without waiting.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    ADD_FAILURE() << "pidfd_open: " << std::strerror(errno);
  } else {
    // Rounded up, and polled again until the limit has passed: a wait never ends early.
    const auto end = std::chrono::steady_clock::now() + limit;
    // The time left is worked out before each poll, so an interrupted wait resumes with the
    // remainder. With nothing left, one last poll with a zero timeout still runs.
    for (;;) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{pidfd, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (r > 0 || (r < 0 && errno != EINTR) || left.count() <= 0) break;
    }
    ::close(pidfd);
  }
  // WNOHANG gives 0 for a child that still runs, so the result is false and the caller may try
  // again. After true the pid is released and must not be signalled or waited for.
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    return r == pid;
  }
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string TempOutputFile(const char* what) {
  // mkstemp replaces the X's in place, so the name has to be a writable string. The file stays
  // behind for the caller to remove.
  std::string name = std::string("/tmp/dirtwin-child-") + what + "-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return "";
  ::close(fd);
  return name;
}

// Failures travel as lines: "F <text>" or "S <reason>"; line breaks in texts are escaped.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // A pipe may take only part of the text, so writing goes on from the bytes already done.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool WriteFile(const char* path, const std::string& text) {
  // Without O_CREAT a missing file is an error. The text goes out in a single write, as the kernel
  // demands for uid_map and gid_map.
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

}  // namespace

void ChildReport::Expect(bool ok, const std::string& what) {
  if (!ok) failures_.push_back(what);
}

ChildReport RunInChild(const std::function<void(ChildReport&)>& check, int timeout_seconds) {
  ChildReport result;
  int fds[2];
  // With O_CLOEXEC a program started by the check does not inherit the write end, which would hold
  // back the end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.failures_.push_back(std::string("pipe: ") + std::strerror(errno));
    return result;
  }
  pid_t pid = ::fork();
  if (pid < 0) {
    result.failures_.push_back(std::string("fork: ") + std::strerror(errno));
    ::close(fds[0]);
    ::close(fds[1]);
    return result;
  }
  if (pid == 0) {
    ::close(fds[0]);
    // The check works on the child's copy of memory, so only what it puts in this report reaches
    // the parent; a gtest failure raised here would be lost.
    ChildReport report;
    check(report);
    std::string text;
    if (!report.skip_.empty()) text += "S " + Escape(report.skip_) + "\n";
    for (const std::string& f : report.failures_) text += "F " + Escape(f) + "\n";
    text += "END\n";
    // _exit follows, so exit handlers and stdio buffers copied from the parent do not run or flush
    // a second time.
    WriteAll(fds[1], text);
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has just closed its own write end; while that was open, read would never report the
  // end of file.
  std::string text;
  timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  bool timed_out = false;
  for (;;) {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and still adds up: from 10.9 s to 12.1 s is 2000 - 800 =
    // 1200 ms, which leaves 3800 of a 5 s limit.
    long left_ms = timeout_seconds * 1000L -
                   ((now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L);
    if (left_ms <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left_ms));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      timed_out = r == 0;
      break;
    }
    char buffer[4096];
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero means that no process holds the write end any more.
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  // The child has closed its end: it is ending now (or was just killed).
  if (!Reap(pid, 60s, status)) {
    ::kill(pid, SIGKILL);
    Reap(pid, 60s, status);
  }
  if (timed_out) {
    result.failures_.push_back("the check did not finish in " + std::to_string(timeout_seconds) +
                               " s (blocked?)");
    return result;
  }
  // Lines that did arrive are still read below, so a child that died late keeps its failures.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.find("END\n") == std::string::npos) {
    result.failures_.push_back("the child ended without its report (status " +
                               std::to_string(status) + ")");
  }
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (line.starts_with("F ")) result.failures_.push_back(line.substr(2));
    if (line.starts_with("S ")) result.skip_ = line.substr(2);
    pos = end + 1;
  }
  return result;
}

Child::Child(const std::vector<std::string>& argv, const ChildOptions& options) {
  // Keyed by name, so an option "A=1" replaces an inherited A, and a bare "A" removes it.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    env[entry.substr(0, entry.find('='))] = entry;
  }
  for (const std::string& entry : options.environment) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      env.erase(entry);
    } else {
      env[entry.substr(0, equals)] = entry;
    }
  }
  // These pointers refer to the strings inside env, which must stay unchanged until the spawn.
  std::vector<char*> envp;
  for (auto& [name, entry] : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  out_path_ = TempOutputFile("out");
  err_path_ = TempOutputFile("err");
  if (args.empty() || out_path_.empty() || err_path_.empty()) {
    start_error_ = args.empty() ? "nothing to run" : "no file for the output";
    // Marked as ended because there is no process, which keeps the other methods from using pid_.
    ended_ = true;
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Output goes to files, so the child cannot block on a full pipe while nobody reads.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path_.c_str(), O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path_.c_str(), O_WRONLY, 0);
  if (!options.working_directory.empty()) {
    // Takes effect in the child only; the test's own directory stays as it is.
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  }
  const int spawned = ::posix_spawnp(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    ended_ = true;
    // posix_spawnp returns the error number instead of setting errno.
    start_error_ = "cannot start " + args[0] + ": " + std::strerror(spawned);
  }
}

Child::~Child() {
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    // Reaps the killed child so that no zombie is left.
    WaitFor(60s);
  }
  if (!out_path_.empty()) ::unlink(out_path_.c_str());
  if (!err_path_.empty()) ::unlink(err_path_.c_str());
}

bool Child::WaitFor(std::chrono::milliseconds limit) {
  if (ended_) return true;
  int status = 0;
  // False means still running, and a later call may wait again.
  if (!Reap(pid_, limit, status)) return false;
  ended_ = true;
  if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) term_signal_ = WTERMSIG(status);
  return true;
}

void Child::Signal(int signal_number) {
  // After reaping, the pid may belong to another process, so it is not signalled.
  if (!ended_) ::kill(pid_, signal_number);
}

std::string Child::Out() const { return out_path_.empty() ? "" : Slurp(out_path_); }

std::string Child::Err() const {
  return start_error_ + (err_path_.empty() ? "" : Slurp(err_path_));
}

ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::vector<std::string>& environment, std::chrono::seconds limit) {
  Child child(argv, {environment, ""});
  ChildResult result;
  if (!child.WaitFor(limit)) {
    result.timed_out = true;
    child.Signal(SIGKILL);
    child.WaitFor(60s);
  }
  // Reported as -1 even if the child exited by itself just before the kill.
  result.exit_code = result.timed_out ? -1 : child.exit_code();
  result.out = child.Out();
  result.err = child.Err();
  if (result.timed_out) result.err += "\n(killed: still running after the limit)";
  return result;
}

ChildResult RunTestInChild(const std::string& suite, bool private_mounts,
                           std::vector<std::string> environment) {
  std::vector<std::string> argv;
  if (private_mounts) {
    argv = {"unshare"};
    // A normal user needs a user namespace with itself mapped to root before it may create a mount
    // namespace.
    if (::geteuid() != 0) argv.push_back("-Ur");
    argv.insert(argv.end(), {"-m", "--"});
  }
  // Resolved here, since inside unshare the link would name unshare itself.
  argv.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
  argv.push_back("--gtest_filter=" + suite + ".*");
  environment.push_back(std::string(kChildSuiteVariable) + "=" + suite);
  return RunChild(argv, environment);
}

ScopedFileFlag::ScopedFileFlag(std::string path, char flag) : path_(std::move(path)), flag_(flag) {
  set_ = RunChild({"chattr", std::string("+") + flag_, path_}).exit_code == 0;
}

ScopedFileFlag::~ScopedFileFlag() {
  // Clears the flag only if setting it succeeded.
  if (set_) RunChild({"chattr", std::string("-") + flag_, path_});
}

bool InTestChild() { return std::getenv(kChildSuiteVariable) != nullptr; }

void FilterChildSuites() {
  std::string filter = GTEST_FLAG_GET(filter);
  if (const char* suite = std::getenv(kChildSuiteVariable)) {
    filter = std::string(suite) + ".*";
  } else {
    // Excludes the child suites from a normal run: "*" becomes "*-*Child.*", while "A.*-B.*"
    // already has a negative part and becomes "A.*-B.*:*Child.*".
    filter += filter.find('-') == std::string::npos ? "-*Child.*" : ":*Child.*";
  }
  GTEST_FLAG_SET(filter, filter);
}

std::string EnterPrivateMounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::geteuid() == 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    // A normal user maps itself to root in a user namespace of its own (unshare -Urm).
    uid_t uid = ::geteuid();
    // Both ids are read before the new namespace, where they would show as the overflow id until
    // mapped.
    gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return std::string("unshare(CLONE_NEWUSER|CLONE_NEWNS): ") + std::strerror(errno);
    }
    // The kernel wants this before an unprivileged gid_map write. The maps then read, for user
    // 1000, "0 1000 1": one id, 0 inside and 1000 outside.
    WriteFile("/proc/self/setgroups", "deny");
    if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "cannot map the user into its namespace";
    }
  }
  // Keep the mounts that follow out of the parent's namespace.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("making mounts private: ") + std::strerror(errno);
  }
  return "";
}

std::string MountTmpfs(const std::string& dir, const std::string& size) {
  const std::string options = "size=" + size + ",mode=0755";
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return "mount -t tmpfs on " + dir + ": " + std::strerror(errno);
  }
  return "";
}

void ExpectReport(const ChildReport& report) {
  // The skip returns from this function only, and the failures are then not raised.
  if (!report.skip_reason().empty()) GTEST_SKIP() << report.skip_reason();
  for (const std::string& failure : report.failures()) ADD_FAILURE() << failure;
}

std::string MountForeign(ForeignFileSystem kind, const std::string& image, const std::string& dir,
                         bool make_new) {
  const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) return std::string("no FUSE here: /dev/fuse: ") + std::strerror(errno);
  ::close(fuse);
  const bool ntfs = kind == ForeignFileSystem::kNtfsIgnoringCase;
  if (make_new) {
    const int image_fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Extends the empty file to 32 MiB without writing data.
    const bool sized = image_fd >= 0 && ::ftruncate(image_fd, 32 << 20) == 0;
    if (image_fd >= 0) ::close(image_fd);
    if (!sized) return "cannot make the image " + image;
  }
  std::vector<std::vector<std::string>> steps;
  if (make_new) {
    steps.push_back(ntfs ? std::vector<std::string>{"mkntfs", "-F", "-f", "-q", image}
                         : std::vector<std::string>{"mkfs.vfat", image});
  }
  // Without make_new the existing image is mounted with its contents.
  steps.push_back(ntfs ? std::vector<std::string>{"lowntfs-3g", "-o", "ignore_case", image, dir}
                       : std::vector<std::string>{"fusefat", "-o", "rw+", image, dir});
  for (const std::vector<std::string>& step : steps) {
    // The tools live in sbin, which a user's search path may lack.
    const ChildResult run =
        RunChild(step, {"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"}, 60s);
    if (run.exit_code != 0) {
      return step[0] + " failed (is it installed? scripts/setup-deps.sh adds it): " + run.err;
    }
  }
  constexpr long kFuseMagic = 0x65735546;
  struct statfs fs {};
  if (::statfs(dir.c_str(), &fs) != 0 || fs.f_type != kFuseMagic) {
    UnmountForeign(dir);
    return steps.back()[0] + " reported success, but no FUSE file system is mounted on " + dir;
  }
  return "";
}

void UnmountForeign(const std::string& dir) {
  // A busy file system refuses the first call; the second detaches it at once and finishes when
  // its last user is gone.
  if (::umount2(dir.c_str(), 0) != 0) ::umount2(dir.c_str(), MNT_DETACH);
}

}  // namespace dirtwin::testing
