/*
 * Cuts paths at their last slash into views of the caller's text, which must therefore outlive the
 * results.
 */
#include "base/path_parts.h"

namespace dirtwin::base {

SpecParts SplitSpec(std::string_view spec) {
  const size_t slash = spec.rfind('/');
  if (slash == std::string_view::npos) return {{}, spec};
  return {spec.substr(0, slash + 1), spec.substr(slash + 1)};
}

PathParts SplitPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", path};
  // Right under the root, the slash itself is kept as the folder.
  return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

std::string_view WithoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace dirtwin::base
