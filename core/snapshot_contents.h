// The content comparison where a side is a snapshot: its files are not at hand, so the hash of
// each live file's bytes is compared with the hash the snapshot holds.
#pragma once

#include <string_view>

#include "core/content_comparison.h"

namespace dirtwin::core {

// As CompareContents, for a comparison one or both of whose lists come from a snapshot. Only
// the live side is read; a pair whose snapshot holds no hash fails, saying so.
ContentVerdicts CompareAgainstSnapshot(const Comparison& comparison, std::string_view source_dir,
                                       std::string_view target_dir, ContentProgress& progress);

}  // namespace dirtwin::core
