// Starting another program that outlives this one, with arguments passed as exact bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace dirtwin::platform {

// The program a name stands for: a name with a slash as it is, else the first executable
// regular file of that name in the folders of $PATH. Nothing when there is none.
std::optional<std::string> FindProgram(std::string_view name);

// Starts argv[0] (found as FindProgram finds it) with argv as its arguments, no shell between,
// in a session of its own, so it outlives this program and is never left a zombie. Returns
// once the program has been started (ENOENT when it is not found, or the error exec gave).
std::error_code StartDetached(const std::vector<std::string>& argv);

// How long after its start a program that ends with an error counts as having failed to run.
inline constexpr int kEarlyExitMilliseconds = 1500;

// The same, and the program watched for its first moments: watch receives a descriptor that
// becomes readable (end of file included) within kEarlyExitMilliseconds of the start, when
// the program has ended or the time is up. Its error output is passed on to this program's.
std::error_code StartDetached(const std::vector<std::string>& argv, int& watch);

// What the watch tells, read once it is readable (the descriptor is closed here): whether
// the program ended at once with an error, its exit status (or 128 + the signal that ended it)
// and the start of its error output.
struct EarlyExit {
  bool failed = false;
  int status = 0;
  std::string output;
};
EarlyExit ReadEarlyExit(int watch);

}  // namespace dirtwin::platform
