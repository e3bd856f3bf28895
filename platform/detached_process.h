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

}  // namespace dirtwin::platform
