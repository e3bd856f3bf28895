// Test helper: runs a check in a forked child (for mounts, resource limits and anything that
// could hang) and brings back what it found.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dirtwin::testing {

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

// Gives the calling process a private mount namespace (as root, else through a user
// namespace). Returns the reason when that is not allowed here, "" on success.
std::string EnterPrivateMounts();

// Mounts a tmpfs of the given size ("1m") on dir inside the private namespace; "" or a reason.
std::string MountTmpfs(const std::string& dir, const std::string& size);

}  // namespace dirtwin::testing
