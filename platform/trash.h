// The desktop's trash as freedesktop.org lays it out: the home trash ($XDG_DATA_HOME/Trash) for
// files on the home file system, $topdir/.Trash/$uid or $topdir/.Trash-$uid on others, each
// with files/ and an info/NAME.trashinfo saying where a file came from and when.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/unique_fd.h"
#include "platform/file_identity.h"
#include "platform/file_services.h"

namespace dirtwin::platform {

// The trash that takes the files of one folder, opened for the length of a command.
struct Trash {
  base::UniqueFd files;
  base::UniqueFd info;
  // The folder the info files' paths are relative to; empty for the home trash, whose paths
  // are absolute.
  std::string top;
  std::error_code error;  // why the folder's file system has no usable trash
  dev_t device = 0;       // the file system it takes files from
  // The trashes of other file systems mounted below the folder, opened as files there come.
  std::vector<std::unique_ptr<Trash>> others;
};
// The trash for the files of the folder (its descriptor and absolute path), made where it does
// not exist yet. The top of the folder's file system is found from the folder itself (its
// device and the mount table), not from the path, which may pass a link. A file system on which
// none can be made gives the error, never another file system's trash.
Trash OpenTrashFor(int folder, std::string_view folder_path);

// Moves the name into the trash while it leads to the expected file and that file is not
// read-only (EACCES), with its info file written first; a file that has taken the name meanwhile
// is given back (kSourceChanged). A file on another file system than the trash's goes to that
// file system's own trash. On any failure the file stays where it was.
std::error_code MoveListedFileToTrash(Trash& trash, FileAt file, std::string_view path,
                                      const FileIdentity& expected);

}  // namespace dirtwin::platform
