// A child process stopped at a chosen moment of its work, for tests that kill a program there.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace dirtwin::testing {

// A child that runs work and, where work calls the pause it is given, says so on a pipe and
// waits there until it is killed.
class PausedChild {
 public:
  explicit PausedChild(const std::function<void(const std::function<void()>&)>& work) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const int tell = fds[1];
      work([tell] {
        (void)!::write(tell, "p", 1);
        for (;;) ::pause();
      });
      ::_exit(3);  // work ended without pausing
    }
    ::close(fds[1]);
    pipe_ = fds[0];
  }
  ~PausedChild() {
    Kill();
    if (pipe_ >= 0) ::close(pipe_);
  }
  // Waits for the pause (up to a minute, for a machine under load); false where the child
  // ended or never got there.
  bool Paused() {
    pollfd p{pipe_, POLLIN, 0};
    char c;
    return pid_ > 0 && ::poll(&p, 1, 60000) == 1 && ::read(pipe_, &c, 1) == 1;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
};

}  // namespace dirtwin::testing
