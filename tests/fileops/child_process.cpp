/*
 * Runs a check in a forked process and carries its findings back over a pipe as text lines, since
 * the child's own ChildReport is lost with its memory. The parent reads until end of file or the
 * deadline, reaps the child, and only then parses the lines into its result. The mount functions
 * are meant for use inside such a check: EnterPrivateMounts moves the calling process into a new
 * namespace, and must come before MountTmpfs so that the mount stays out of the parent's view.
 */
#include "tests/fileops/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace dirtwin::testing {
namespace {

// Failures travel as lines: "F <text>" or "S <reason>"; line breaks in texts are escaped.
std::string Escape(const std::string& text) {
  // The parent does not undo this, so a line break in a failure text stays visible as "\n" in the
  // result.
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
  // A pipe may take only part of the text, so each pass resumes at done. An error ends the loop
  // silently; the parent then notices the missing END line.
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool WriteFile(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // One write without a retry, because the kernel takes an id map only as a single write.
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
  // Close-on-exec keeps a program started by the check from holding the write end open, which
  // would delay end of file.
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
    ChildReport report;
    check(report);
    std::string text;
    if (!report.skip_.empty()) text += "S " + Escape(report.skip_) + "\n";
    for (const std::string& f : report.failures_) text += "F " + Escape(f) + "\n";
    // Written last, so its arrival shows that the check returned and the report was sent whole.
    text += "END\n";
    WriteAll(fds[1], text);
    ::_exit(0);
  }
  ::close(fds[1]);
  // With the parent's own write end closed, read can return 0 once the child is gone.
  std::string text;
  timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  bool timed_out = false;
  for (;;) {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Recomputed on each pass, so interruptions and partial reads don't extend the deadline. With
    // 60 s, a start at 10.9 s and now at 12.1 s: 2000 - 800 = 1200 ms used, 58800 left.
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
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  // Must precede waitpid, which would otherwise block on a hung child.
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    result.failures_.push_back("the check did not finish in " + std::to_string(timeout_seconds) +
                               " s (blocked?)");
    return result;
  }
  // Both tests are needed: a check that calls exit(0) itself ends cleanly but sends no END. Lines
  // that did arrive are still parsed below.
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

std::string EnterPrivateMounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::geteuid() == 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    // A normal user maps itself to root in a user namespace of its own (unshare -Urm).
    uid_t uid = ::geteuid();
    // Both ids are read before unshare, because unmapped ids read as the overflow id in the new
    // namespace.
    gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return std::string("unshare(CLONE_NEWUSER|CLONE_NEWNS): ") + std::strerror(errno);
    }
    // Without this the kernel refuses an unprivileged write to gid_map.
    WriteFile("/proc/self/setgroups", "deny");
    // For user 1000 this writes "0 1000 1": one id, 0 inside, standing for 1000 outside.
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

}  // namespace dirtwin::testing
