// What a file's name alone says of it: whether it is hidden, and how it is shown to a person.
#pragma once

#include <string>
#include <string_view>

namespace dirtwin::base {

// A hidden name begins with a dot, as on every desktop of this system.
inline bool IsHiddenName(std::string_view name) { return name.starts_with('.'); }

// Whether a path below a folder ("a/.git/config") has a hidden part: a file in a hidden folder
// is as hidden as the folder.
inline bool HasHiddenPart(std::string_view path) {
  return IsHiddenName(path) || path.find("/.") != std::string_view::npos;
}

// A name as a listing or the grid shows it: each control character (C0, DEL, C1) as '?', so a
// name never breaks a line and its character count stays the same. Only names holding one are
// copied; the exact bytes stay the listing's (CSV, JSON) and the commands'.
bool HasControlCharacter(std::string_view name);
// The name shown in scratch when it holds a control character, else the name itself.
std::string_view VisibleName(std::string_view name, std::string& scratch);

}  // namespace dirtwin::base
