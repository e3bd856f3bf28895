// The hidden names a command of this program gives files for a moment, and what a command that
// was killed leaves under them. A copy's temporary file and the mark of folders a command made
// are locked (flock) for as long as the command needs them, so the lock dies with the process:
// one whose lock nobody holds is a leftover, which the next listing of its folder removes.
#pragma once

#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace dirtwin::platform {

enum class HiddenKind {
  kCopy,       // a copy being built: ".NAME.dtw~XXXXXXXX", removed when left behind
  kSetAside,   // a file a removal judges out of the way: ".NAME.dtw-XXXXXXXX", never removed
  kFolderMark  // the mark of folders a command made: ".NAME.dtw+XXXXXXXX"
};

// The hidden name of the kind beside name with the random part given (its bytes become
// digits and lower-case letters), within NAME_MAX.
std::string HiddenName(std::string_view name, HiddenKind kind, const unsigned char (&random)[8]);

// Takes the lock that marks a hidden file of this program as in use, on a file just made under
// name in folder, and checks that the name still holds it (a listing may have judged it a
// leftover in the moment between). False, with errno EEXIST, where it does not: the caller
// tries another name.
bool LockHiddenFile(int fd, int folder, const char* name);

// Whether the name is one a killed command may have left (a copy or a folder mark).
bool IsLeftoverName(std::string_view name);

// Removes what the name in folder holds when it is a leftover: a copy's temporary file, or a
// folder mark with the folders it names, those still empty (holding nothing but leftovers).
// Nothing whose lock is held, nothing of another pattern, nothing the mark does not name by its
// inode. True where the name was removed.
bool RemoveLeftover(int folder, std::string_view name);

// A folder mark, kept and locked while the folders it names wait for the file they were made
// for; gone, with the lock, when it is destroyed. Records the folders below the mark's folder
// one at a time, outermost first, as they are made.
class FolderMark {
 public:
  FolderMark() = default;
  FolderMark(FolderMark&&) noexcept = default;
  FolderMark& operator=(FolderMark&& other) noexcept;
  ~FolderMark() { Remove(); }

  // Makes the mark in folder for the first folder to be made there; an invalid mark where it
  // cannot be made (the folder is then made all the same, as before such marks).
  static FolderMark Make(int folder, std::string_view first_name);
  // Records a folder made (its name in the one recorded before, or in the mark's folder).
  void Record(std::string_view name, int made_fd);
  bool valid() const { return fd_.valid(); }

 private:
  void Remove();

  base::UniqueFd folder_;  // where the mark lies
  base::UniqueFd fd_;
  std::string name_;
};

}  // namespace dirtwin::platform
