// The single-file services the file commands stand on: attributes, copy, rename, delete.
// Every failure comes back as an errno value in std::generic_category().
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/unique_fd.h"
#include "platform/file_identity.h"
#include "platform/leftovers.h"

namespace dirtwin::platform {

// A file by the descriptor of its folder and its name there. A command opens its folders once
// and goes relative to them, so a folder renamed or swapped for a link meanwhile receives
// nothing meant for the one it listed.
struct FileAt {
  int folder = -1;
  std::string_view name;
};

// The program's own refusals, beside the system's errno values.
enum class FileRefusal {
  kSourceChanged = 1,   // the source is no longer the file it was listed as
  kDestinationChanged,  // the file to be replaced is no longer the one it was listed as
  kSameFile,            // source and destination are one file
  kNotAFolder,          // a folder on a file's path is a symbolic link or no folder at all
};
const std::error_category& FileRefusalCategory();
std::error_code MakeError(FileRefusal refusal);

// The attribute bits of a path (links followed), as the directory search reports them;
// nothing when the path cannot be stat'ed.
std::optional<uint32_t> FileAttributes(std::string_view path);
std::optional<uint32_t> FileAttributes(FileAt file);

// What stands under a name when a command comes to it (links followed, as the listing went).
struct NameLook {
  enum class Kind { kNothing, kFile, kDirectory, kOther };
  Kind kind = Kind::kNothing;
  bool read_only = false;   // by the program's rule, whatever the kind
  FileIdentity identity;    // of what the name leads to
  std::error_code error;    // why the name could not be examined, if it could not
  bool inodes_kept = true;  // the file system keeps inode numbers (KeepsInodeNumbers)
};
// Looks at a name in a folder. Nothing there is kNothing; a link that leads nowhere is kOther.
NameLook Look(FileAt file, bool inodes_kept);

// A folder opened for the length of a command, with what it is (device and inode).
struct OpenedFolder {
  base::UniqueFd fd;
  std::error_code error;  // why it could not be opened; fd is then invalid
  FileIdentity identity;
};
// Opens a folder by its path, through symbolic links as the listing went. Read access is not
// needed: a folder the user may only write to and pass through opens too.
OpenedFolder OpenFolder(std::string_view path);
// Whether the path still leads to the folder of that device and inode.
bool PathLeadsTo(std::string_view path, const FileIdentity& folder);

// A folder below a command's folder, reached a component at a time, each opened with
// O_NOFOLLOW|O_DIRECTORY relative to the one before: neither a symbolic link nor anything but
// a folder is ever passed through, so nothing is reached outside the tree, and no whole path
// is handed to the system (a path below the folder may be longer than PATH_MAX).
// What a folder passed gives the one made for it: its mode and group.
struct FolderMode {
  mode_t mode = 0;
  gid_t group = 0;
};
struct FolderBelow {
  base::UniqueFd fd;      // the folder reached; invalid on failure
  std::error_code error;  // why a step failed: kNotAFolder, ENOENT, or the system's reason
  // The bytes of the relative path up to the end of the component that failed.
  size_t failed_at = 0;
  // The mode of each folder passed, from the first component on (where asked for).
  std::vector<FolderMode> modes;
  // Where in relative the first folder MakeFolderBelow made begins; npos where it made none.
  size_t made_at = std::string_view::npos;
  // The mark of the folders made, to be kept until the file they were made for is in place.
  FolderMark mark;
};
// Opens relative (components joined by '/'; none empty, "." or "..") below the folder top.
FolderBelow OpenFolderBelow(int top, std::string_view relative, bool keep_modes = false);
// The same, making each missing folder with mkdirat. A folder made gets the mode of modes at its
// depth (the corresponding source folder's), set-group-ID only where it has that folder's
// group, and always the owner's read, write and search bits, so the command can fill it; where
// modes has no such depth, the system's default.
FolderBelow MakeFolderBelow(int top, std::string_view relative,
                            const std::vector<FolderMode>& modes);
// Removes the folders of relative from made_at on, deepest first and only while they are
// empty: what MakeFolderBelow made for a file that then could not be put there.
void RemoveMadeFolders(int top, std::string_view relative, size_t made_at);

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
  // What the listing showed of the source and of the file the copy replaces: a source or a
  // destination that is another file now fails the copy (kSourceChanged, kDestinationChanged)
  // with everything as it was. A listed destination that has gone is simply created.
  const FileIdentity* source_listed = nullptr;
  const FileIdentity* destination_listed = nullptr;
  // Keep the source open in the result, so its inode cannot pass to another file while the
  // caller still judges names by it.
  bool hold_source = false;
};

// What a copy came to.
struct CopyResult {
  CopyResult() = default;
  CopyResult(std::error_code copy_error, bool is_placed = false)  // NOLINT: implicit by design
      : error(copy_error), placed(is_placed) {}

  std::error_code error;
  // The copy stands under the destination's name although error is set: only the flush of
  // a durable copy failed.
  bool placed = false;
  // The source as it was copied, and its descriptor where hold_source asked for it.
  FileIdentity copied;
  base::UniqueFd source;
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
CopyResult CopyFileIntoPlace(std::string_view source, std::string_view destination,
                             const CopyOptions& options = {});
// The same within folders the caller opened.
CopyResult CopyFileIntoPlace(FileAt source, FileAt destination, const CopyOptions& options = {});

// Whether copies are built in a file of no name where the file system has them (the default,
// and one directory entry fewer per copy); off, every copy goes through a hidden temporary
// name. Either way the destination's name appears only when the copy is complete.
void SetUnnamedCopies(bool enabled);

// Renames source to destination, failing with EEXIST when destination exists and EXDEV across
// file systems; never replaces anything, also where the file system knows no such rename.
std::error_code RenameNoReplace(std::string_view source, std::string_view destination);
std::error_code RenameNoReplace(FileAt source, FileAt destination);

// Whether the name itself holds a regular file: a symbolic link is not followed.
bool IsRegularFileName(std::string_view path);
bool IsRegularFileName(FileAt file);

// Whether the name still leads (through links) to the file the listing saw; an error when it
// cannot be examined (ENOENT when nothing is there).
std::error_code CheckListed(FileAt file, const FileIdentity& listed, FileRefusal refusal);

// Whether the path leads to a directory, through symbolic links as a user opening it would go.
bool IsDirectoryPath(std::string_view path);

// Removes the name; a symbolic link is removed, never what it points to.
std::error_code DeleteFileName(std::string_view path);

// Removes the name only while it leads to the expected file (through a link, as the listing
// saw it; the link is what goes) and that file is not read-only (EACCES). The name is first
// taken to a private hidden name, judged there and then removed, or given back: a file put
// under the name meanwhile is never the one removed (kSourceChanged). Where it could not be
// given back because the name was taken again, kept_as receives the hidden name it keeps.
std::error_code RemoveListedFile(FileAt file, const FileIdentity& expected,
                                 std::string* kept_as = nullptr);

// Flushes the folder's entries to the device.
std::error_code SyncFolder(int folder);

}  // namespace dirtwin::platform
