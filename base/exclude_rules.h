// Exclude rules: patterns, one a line, read as people write them in ignore files. A name alone
// matches at any depth, "*.o" by its ending, "dir/" only folders, a '/' at the start or in the
// middle anchors the pattern at the side's top, "**" spans folders, '!' takes a name back in,
// '#' starts a comment, '\' makes the next character plain, and trailing spaces are dropped.
// The last pattern that matches a path decides; a file below an excluded folder can never be
// taken back in, since that folder is never read. Names are matched as bytes, case and all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dirtwin::base {

// Whether a line holds a pattern: neither blank (after its trailing spaces) nor a comment.
bool IsPatternLine(std::string_view line);

// Why a line's pattern cannot be used ("the '[' is never closed"); empty when it can, or when
// the line holds no pattern.
std::string PatternFault(std::string_view line);

// The number of lines that hold a pattern.
size_t PatternCount(std::span<const std::string> lines);

// The lines of a text such as an exclude file: split at each '\n', a '\r' before it and a
// byte-order mark at the start dropped, no empty last line for the final '\n'.
std::vector<std::string> PatternLines(std::string_view text);

// Patterns compiled once for many questions: literal names, endings and beginnings are looked
// up in tables, so a list of a hundred thousand names costs a few lookups a path; only the other
// patterns are tried one by one. Safe to ask from several threads at once.
class ExcludeRules {
 public:
  ExcludeRules();
  ~ExcludeRules();
  ExcludeRules(ExcludeRules&&) noexcept;
  ExcludeRules& operator=(ExcludeRules&&) noexcept;

  // Compiles the lines in their order; false (with the first bad line's text and why) when a
  // pattern cannot be used, the rules then left empty.
  static bool Compile(std::span<const std::string> lines, ExcludeRules& rules,
                      std::string& bad_line, std::string& why);

  // Whether the entry `name` of the folder `folder` (its path below the side's folder, each
  // component followed by '/'; empty for the side's folder) is left out.
  bool Excluded(std::string_view folder, std::string_view name, bool is_folder) const;
  bool Empty() const;

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

}  // namespace dirtwin::base
