// The single-file services the file commands stand on: attributes, copy, rename, delete.
// Every failure comes back as an errno value in std::generic_category().
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

namespace dirtwin::platform {

// The attribute bits of a path (links followed), as the directory search reports them;
// nothing when the path cannot be stat'ed.
std::optional<uint32_t> FileAttributes(std::string_view path);

// Whether a copy may take the place of a file that stands under the destination's name.
enum class Placement {
  kReplace,  // the file there is replaced (a row that shows it)
  // Only a free name is taken: a file that has appeared under it (also one that a
  // case-insensitive file system takes for the same name) fails the copy with EEXIST.
  kCreate,
};

// How a copy is put in place.
struct CopyOptions {
  // Flush the copy and its name to the device before success is reported: a late write error
  // then fails the copy, and a crash cannot lose it. For a copy whose source is deleted next.
  // Only a failed flush of the name, once the copy stands in place, fails with the copy there.
  bool durable = false;
  Placement placement = Placement::kReplace;
  // Run just before the step that puts the copy in place, after the destination has been
  // judged again; an error it returns fails the copy with everything as it was.
  std::function<std::error_code()> last_check;
};

// What a copy came to.
struct CopyResult {
  std::error_code error;
  // The copy stands under the destination's name although error is set: only the flush of
  // a durable copy failed.
  bool placed = false;
  explicit operator bool() const { return static_cast<bool>(error); }
};

// Copies source to destination through a temporary file in the destination's directory,
// put in place once the copy is complete. Keeps the mode bits and the access
// and modification times (to the nanosecond); a replaced file keeps its owner and group where
// the copier may give them. Mode and owner that the file system cannot keep (FAT, NTFS, SMB)
// do not fail the copy. Refuses: a source that is not a regular file (EINVAL, EISDIR) or
// that changed while it was copied (EAGAIN); a destination that is a directory (EISDIR),
// read-only, also for root (EACCES), or not writable by whoever runs the program
// (EACCES); a destination that is the source itself (EINVAL). The destination is judged
// before the copy and again just before it is replaced. A destination that is a symbolic
// link is replaced, never written through. A name found free is only ever taken, never
// replaced. On failure the old destination is untouched and no temporary file remains.
CopyResult CopyFileReplacing(std::string_view source, std::string_view destination,
                             const CopyOptions& options = {});

// Whether copies are built in a file of no name where the file system has them (the default,
// and one directory entry fewer per copy); off, every copy goes through a hidden temporary
// name. Either way the destination's name appears only when the copy is complete.
void SetUnnamedCopies(bool enabled);

// Renames source to destination, failing with EEXIST when destination exists and EXDEV across
// file systems; never replaces anything, also where the file system knows no such rename.
std::error_code RenameNoReplace(std::string_view source, std::string_view destination);

// Whether the name itself holds a regular file: a symbolic link is not followed.
bool IsRegularFileName(std::string_view path);

// Whether the path leads to a directory, through symbolic links as a user opening it would go.
bool IsDirectoryPath(std::string_view path);

// Removes the name; a symbolic link is removed, never what it points to.
std::error_code DeleteFileName(std::string_view path);

}  // namespace dirtwin::platform
