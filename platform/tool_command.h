// The user's diff tool: a command line with %1 and %2 for the two files, made into arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dirtwin::platform {

// The tools looked for, in this order, when the user has chosen none.
inline constexpr const char* kKnownDiffTools[] = {"meld", "kdiff3", "kompare", "diffuse"};

// The first of kKnownDiffTools that FindProgram finds, as a command ("meld %1 %2").
std::optional<std::string> DefaultDiffTool();

// The words of a command: split at blanks, with '...' taken literally, "..." with an escaped
// quote or backslash inside, and a backslash outside quotes taking the next character as it is.
struct SplitResult {
  std::vector<std::string> words;
  std::string error;  // why the command cannot be split; empty when it can
};
SplitResult SplitCommand(std::string_view command);

// The arguments that run the command on two files: %1 and %2 in any word become the files'
// paths, byte for byte, and %% a percent sign; a command without %1 or %2 gets both paths at
// its end. The error says what is wrong when the command names no program.
SplitResult ToolArguments(std::string_view command, std::string_view first,
                          std::string_view second);

}  // namespace dirtwin::platform
