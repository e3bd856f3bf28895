/*
 * Turns a tool's command line into an argument list by its own quoting rules. SplitCommand cuts
 * the line into words, then ToolArguments puts the two texts in for %1 and %2. Because splitting
 * comes first, a text with blanks or quotes stays within one argument. A failure comes back as a
 * message in error, with no words.
 */
#include "platform/tool_command.h"

#include "platform/detached_process.h"

namespace dirtwin::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<std::string> DefaultDiffTool() {
  for (const char* tool : kKnownDiffTools) {
    if (FindProgram(tool)) return std::string(tool) + " %1 %2";
  }
  return std::nullopt;
}

SplitResult SplitCommand(std::string_view command) {
  SplitResult result;
  std::string word;
  // Tells an empty quoted word from no word: '' gives an empty argument, a run of blanks none.
  bool in_word = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (IsBlank(c)) {
      if (in_word) result.words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word.
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'') {
      const size_t end = command.find('\'', i + 1);
      if (end == std::string_view::npos) return {{}, "a quote (') is not closed"};
      word.append(command.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= command.size()) return {{}, "a quote (\") is not closed"};
        if (command[i] == '"') break;
        // Within double quotes a backslash escapes only a quote or a backslash; before anything
        // else it is kept.
        if (command[i] == '\\' && i + 1 < command.size() &&
            (command[i + 1] == '"' || command[i + 1] == '\\')) {
          ++i;
        }
        word.push_back(command[i]);
      }
    } else if (c == '\\' && i + 1 < command.size()) {
      word.push_back(command[++i]);
    } else {
      word.push_back(c);
    }
  }
  if (in_word) result.words.push_back(std::move(word));
  return result;
}

SplitResult ToolArguments(std::string_view command, std::string_view first,
                          std::string_view second) {
  SplitResult split = SplitCommand(command);
  if (!split.error.empty()) return split;
  if (split.words.empty() || split.words[0].empty()) return {{}, "the command names no program"};
  bool placed = false;
  for (std::string& word : split.words) {
    std::string made;
    for (size_t i = 0; i < word.size(); ++i) {
      // Inserted text is not scanned again, so a % in it stays. "%%1" gives a literal "%1" and
      // does not count as placed.
      if (word[i] == '%' && i + 1 < word.size()) {
        const char next = word[i + 1];
        if (next == '1' || next == '2') {
          made.append(next == '1' ? first : second);
          placed = true;
          ++i;
          continue;
        }
        if (next == '%') {
          made.push_back('%');
          ++i;
          continue;
        }
      }
      made.push_back(word[i]);
    }
    word = std::move(made);
  }
  if (!placed) {
    split.words.emplace_back(first);
    split.words.emplace_back(second);
  }
  return split;
}

}  // namespace dirtwin::platform
