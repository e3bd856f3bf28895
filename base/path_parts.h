// Splitting a directory spec or a path at its last '/'.
#pragma once

#include <string_view>

namespace dirtwin::base {

// A directory spec ("/home/ann/*.txt") as its directory with the final '/' ("/home/ann/") and
// its last part ("*.txt"). Without a '/' the directory is empty and all of it is the last part.
struct SpecParts {
  std::string_view directory;
  std::string_view last;
};
SpecParts SplitSpec(std::string_view spec);

// A path ("/home/ann/a.txt") as its folder without the final '/' ("/home/ann") and its name
// ("a.txt"). A name right under the root has the folder "/", a path without a '/' the folder ".".
struct PathParts {
  std::string_view folder;
  std::string_view name;
};
PathParts SplitPath(std::string_view path);

// The path without its final '/'s, the root staying "/" and "" staying "".
std::string_view WithoutTrailingSlashes(std::string_view path);

}  // namespace dirtwin::base
