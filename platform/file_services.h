// The single-file services the file commands stand on: attributes, copy, rename, delete.
// Every failure comes back as an errno value in std::generic_category().
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace dirtwin::platform {

// The attribute bits of a path (links followed), as the directory search reports them;
// nothing when the path cannot be stat'ed.
std::optional<uint32_t> FileAttributes(std::string_view path);

// How a copy is put in place.
struct CopyOptions {
  // Flush the copy and its name to the device before success is reported: a late write error
  // then fails the copy, and a crash cannot lose it. For a copy whose source is deleted next.
  // Only a failed flush of the name, once the copy stands in place, fails with the copy there.
  bool durable = false;
};

// Copies source over destination through a temporary file in the destination's directory,
// put in place once the copy is complete. Keeps the mode bits and the access
// and modification times (to the nanosecond); a replaced file keeps its owner and group where
// the copier may give them. Refuses: a source that is not a regular file
// (EINVAL, EISDIR) or that changed while it was copied (EAGAIN); a destination that is a
// directory (EISDIR) or read-only, also for root (EACCES); a destination that is the source
// itself (EINVAL). A destination that is a symbolic link is replaced, never written through.
// On failure the old destination is untouched and no temporary file remains.
std::error_code CopyFileReplacing(std::string_view source, std::string_view destination,
                                  const CopyOptions& options = {});

// Whether copies are built in a file of no name where the file system has them (the default,
// and one directory entry fewer per copy); off, every copy goes through a hidden temporary
// name. Either way the destination's name appears only when the copy is complete.
void SetUnnamedCopies(bool enabled);

// Renames source to destination, failing with EEXIST when destination exists and EXDEV across
// file systems; never replaces anything.
std::error_code RenameNoReplace(std::string_view source, std::string_view destination);

// Removes the name; a symbolic link is removed, never what it points to.
std::error_code DeleteFileName(std::string_view path);

}  // namespace dirtwin::platform
