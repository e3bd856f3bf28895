// The About box's two texts from the program's version resource, with their fallbacks.
#pragma once

#include <cstdint>
#include <string>

#include "dirtwin_version.h"

namespace dirtwin::about {

// One lookup: the query path, the shortest accepted value and what stands in for it.
struct VersionQuery {
  const char* path;
  uint32_t threshold;  // accepted when the reported length, zero included, is greater
  const char* fallback;
};

// The copyright line shown when the resource has none worth showing.
inline constexpr const char* kBuiltInCopyright = "Copyright \u00A9 the Dirtwin32 developers";

inline constexpr VersionQuery kFileVersionQuery{"\\StringFileInfo\\040904E4\\FileVersion", 7,
                                                build::kShortVersion};
inline constexpr VersionQuery kLegalCopyrightQuery{"\\StringFileInfo\\040904E4\\LegalCopyright", 9,
                                                   kBuiltInCopyright};

// The value at query.path in the version resource of the program file at executable, or the
// query's fallback when it is missing, unreadable or too short. Reads the file each time.
std::string VersionString(const char* executable, const VersionQuery& query);

// The file version of the running program, or the short version (major.minor).
std::string GetFileVersionText();

// The copyright line of the running program, or the built-in line.
std::string GetLegalCopyrightText();

}  // namespace dirtwin::about
