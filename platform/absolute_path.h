// Paths made absolute from the working directory without resolving their links, so that a folder
// reached through a link keeps the name the user gave it.
#pragma once

#include <string>
#include <string_view>

namespace dirtwin::platform {

// The working directory as the user's shell names it: $PWD where that is an absolute path
// without "." or ".." parts to this very directory (a folder reached through a link keeps the
// link's name), else the directory's own path. Empty when neither is known (it was removed).
std::string WorkingDirectory();

// A relative path made absolute from the working directory, by its text: "." parts and doubled
// '/' dropped, and a ".." folded into the part before it only where that part is a real
// directory: after a link, ".." is the parent of the link's target and stays. A final '/'
// stays. An absolute path is returned as it is; a relative one is empty when the working
// directory is not known.
std::string AbsolutePath(std::string_view path);

}  // namespace dirtwin::platform
