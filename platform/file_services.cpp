#include "platform/file_services.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "base/name_rules.h"
#include "base/path_parts.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "platform/dir_search.h"
#include "platform/leftovers.h"
#include "platform/write_all.h"

namespace dirtwin::platform {
namespace {

std::error_code Error(int error_number) {
  return std::error_code(error_number, std::generic_category());
}

// A path handed to the system must not hold a zero byte: it would name another file.
bool HasZeroByte(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// The directory of a path ("." when it has no '/') and its last component, for system calls.
struct PathParts {
  explicit PathParts(std::string_view path) : PathParts(base::SplitPath(path)) {}
  explicit PathParts(base::PathParts parts) : directory(parts.folder), name(parts.name) {}
  std::string directory;
  std::string name;
};

// Tries fresh hidden names of the kind beside name until attempt (which makes the name: a new
// file or a link) no longer fails with EEXIST. Fills temp_name; returns attempt's result, a
// value >= 0 on success or -1 with errno set.
template <typename Attempt>
int WithTemporaryName(const std::string& name, HiddenKind kind, std::string& temp_name,
                      Attempt attempt) {
  for (int tries = 0; tries < 100; ++tries) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
      // No entropy yet: the process id and the try still give distinct names.
      for (size_t i = 0; i < sizeof random; ++i) {
        random[i] = static_cast<unsigned char>((::getpid() >> (i * 4)) + tries * 7 + i);
      }
    }
    temp_name = HiddenName(name, kind, random);
    int result = attempt(temp_name);
    if (result >= 0 || errno != EEXIST) return result;
  }
  errno = EEXIST;
  return -1;
}

// Gives the file of no name open as fd the name in dir_fd; fails with EEXIST where it exists.
int LinkUnnamed(int fd, int dir_fd, const std::string& name) {
  if (::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return -1;
  // Without the capability for the direct form, the descriptor's path in /proc serves.
  const std::string fd_path = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, fd_path.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW);
}

// Copies from the current offsets to the end of in, expected_size bytes as the source was
// stat'ed. In-kernel copying first; where the file systems refuse it (or it stops short, as on
// pseudo files), plain reads and writes go on from where it stopped, to the real end of the
// file. Returns the number of bytes copied, or -1 with errno set.
int64_t CopyData(int in, int out, int64_t expected_size) {
  int64_t copied = 0;
  // Where the file system shares blocks, the new file takes the source's in one step. The
  // clone leaves the offsets alone; its size is what it took, and a source that changed size
  // meanwhile fails the check after the copy, as ever.
  if (expected_size > 0) {
    const bool cloned = ::ioctl(out, FICLONE, in) == 0;
    struct stat st;
    if (::fstat(out, &st) != 0) return -1;
    if (cloned) return st.st_size;
    // A refused clone should leave the file empty; should it not, the copy starts afresh.
    if (st.st_size != 0 && ::ftruncate(out, 0) != 0) return -1;
  }
  for (;;) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n > 0) {
      copied += n;
      // No call just to hear the end: a file that grew meanwhile fails the check after the copy.
      if (copied == expected_size) return copied;
      continue;
    }
    if (n == 0) {
      if (copied >= expected_size) return copied;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL ||
        errno == EPERM || errno == ETXTBSY) {
      break;
    }
    return -1;
  }
  constexpr size_t kBufferSize = size_t{1} << 20;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
  for (;;) {
    ssize_t n = ::read(in, buffer.get(), kBufferSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return copied;
    if (!WriteAll(out, buffer.get(), static_cast<size_t>(n))) return -1;
    copied += n;
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameContentState(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The mode the copy gets: the source's permission bits; set-user-ID and set-group-ID only where
// the copy has the source's owner or group, so a copy never gains someone else's identity.
mode_t CopyMode(const struct stat& source, const struct stat& copy) {
  mode_t mode = source.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX);
  if ((source.st_mode & S_ISUID) && copy.st_uid == source.st_uid) mode |= S_ISUID;
  if ((source.st_mode & S_ISGID) && copy.st_gid == source.st_gid) mode |= S_ISGID;
  return mode;
}

// Flushes a file or directory to the device. A descriptor that cannot be synchronized at all
// (EINVAL) has nothing more to give.
bool Sync(int fd) { return ::fsync(fd) == 0 || errno == EINVAL; }
bool DataSync(int fd) { return ::fdatasync(fd) == 0 || errno == EINVAL; }

}  // namespace

std::error_code SyncFolder(int folder) {
  if (Sync(folder)) return {};
  if (errno != EBADF) return Error(errno);
  // A folder opened only to pass through (O_PATH) is flushed through a descriptor of its own.
  base::UniqueFd dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return Error(errno);
  if (!Sync(dir.get())) return Error(errno);
  return {};
}

namespace {

class FileRefusalCategoryImpl : public std::error_category {
 public:
  const char* name() const noexcept override { return "dirtwin file refusal"; }
  std::string message(int value) const override {
    switch (static_cast<FileRefusal>(value)) {
      case FileRefusal::kSourceChanged:
        return "The source changed since it was listed";
      case FileRefusal::kDestinationChanged:
        return "The destination changed since it was listed";
      case FileRefusal::kSameFile:
        return "Source and destination are the same file";
      case FileRefusal::kNotAFolder:
        return "A folder on the path is a link or not a folder";
    }
    return "Unknown refusal";
  }
};

uint32_t AttributesOf(const struct stat& st, std::string_view name) {
  uint32_t attributes = 0;
  if (IsReadOnlyMode(st.st_mode)) attributes |= kAttrReadOnly;
  if (base::IsHiddenName(name)) attributes |= kAttrHidden;
  if (S_ISDIR(st.st_mode)) {
    attributes |= kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attributes |= kAttrArchive;
  } else {
    attributes |= kAttrSystem;
  }
  return attributes;
}

}  // namespace

const std::error_category& FileRefusalCategory() {
  static const FileRefusalCategoryImpl category;
  return category;
}

std::error_code MakeError(FileRefusal refusal) {
  return std::error_code(static_cast<int>(refusal), FileRefusalCategory());
}

std::optional<uint32_t> FileAttributes(std::string_view path) {
  if (HasZeroByte(path)) return std::nullopt;
  struct stat st;
  if (::stat(std::string(path).c_str(), &st) != 0) return std::nullopt;
  return AttributesOf(st, base::SplitPath(path).name);
}

std::optional<uint32_t> FileAttributes(FileAt file) {
  if (HasZeroByte(file.name)) return std::nullopt;
  struct stat st;
  if (::fstatat(file.folder, std::string(file.name).c_str(), &st, 0) != 0) return std::nullopt;
  return AttributesOf(st, file.name);
}

NameLook Look(FileAt file, bool inodes_kept) {
  NameLook look;
  look.inodes_kept = inodes_kept;
  if (HasZeroByte(file.name)) {
    look.error = Error(EINVAL);
    return look;
  }
  const std::string name(file.name);
  struct stat st;
  if (::fstatat(file.folder, name.c_str(), &st, 0) != 0) {
    const int error_number = errno;
    // Nothing there, or a link that leads nowhere: only the name itself can tell.
    if (::fstatat(file.folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      look.kind = NameLook::Kind::kOther;
    } else if (errno != ENOENT) {
      look.error = Error(errno);
    } else if (error_number != ENOENT) {
      look.error = Error(error_number);
    }
    return look;
  }
  look.kind = S_ISREG(st.st_mode)   ? NameLook::Kind::kFile
              : S_ISDIR(st.st_mode) ? NameLook::Kind::kDirectory
                                    : NameLook::Kind::kOther;
  look.read_only = IsReadOnlyMode(st.st_mode);
  look.identity = FileIdentity::Of(st);
  return look;
}

OpenedFolder OpenFolder(std::string_view path) {
  OpenedFolder folder;
  if (HasZeroByte(path)) {
    folder.error = Error(EINVAL);
    return folder;
  }
  const std::string name(path.empty() ? std::string_view(".") : path);
  // Read access gives a descriptor that can be flushed; without it, one to pass through.
  folder.fd.Reset(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.fd.valid() && errno == EACCES) {
    folder.fd.Reset(::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  struct stat st;
  if (!folder.fd.valid() || ::fstat(folder.fd.get(), &st) != 0) {
    folder.error = Error(errno);
    folder.fd.Reset();
    return folder;
  }
  folder.identity = FileIdentity::Of(st);
  return folder;
}

bool PathLeadsTo(std::string_view path, const FileIdentity& folder) {
  if (HasZeroByte(path)) return false;
  struct stat st;
  const std::string name(path.empty() ? std::string_view(".") : path);
  return ::stat(name.c_str(), &st) == 0 && folder.SameFolder(st);
}

namespace {

// How a file system says that it keeps no Unix mode or owner (FAT, exFAT, NTFS, SMB).
bool KeepsNoPermissions(int error_number) {
  return error_number == EPERM || error_number == ENOSYS || error_number == EOPNOTSUPP;
}

// One step of a walk below a folder: the component as a folder of its own, never through a
// link. Without read access, a descriptor to pass through. -1 with errno set; kNotAFolder is
// told by ENOTDIR.
int OpenStep(int parent, const std::string& component) {
  constexpr int kFlags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::openat(parent, component.c_str(), O_RDONLY | kFlags);
  if (fd < 0 && errno == EACCES) fd = ::openat(parent, component.c_str(), O_PATH | kFlags);
  if (fd < 0) {
    // O_NOFOLLOW refuses a link as ELOOP: it is no folder here.
    if (errno == ELOOP) errno = ENOTDIR;
    return -1;
  }
  return fd;
}

// The mode a folder made for a source folder gets: see MakeFolderBelow.
mode_t FolderModeFor(const FolderMode& source, const struct stat& made) {
  mode_t mode = (source.mode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX)) | S_IRWXU;
  if ((source.mode & S_ISGID) && made.st_gid == source.group) mode |= S_ISGID;
  return mode;
}

// The walk of OpenFolderBelow and MakeFolderBelow: make, where given, makes a missing folder.
FolderBelow WalkBelow(int top, std::string_view relative, bool keep_modes,
                      const std::vector<FolderMode>* make) {
  FolderBelow below;
  if (relative.empty() || HasZeroByte(relative)) {
    below.error = Error(EINVAL);
    return below;
  }
  base::UniqueFd current;
  size_t start = 0;
  for (size_t depth = 0;; ++depth) {
    const size_t slash = relative.find('/', start);
    const size_t end = slash == std::string_view::npos ? relative.size() : slash;
    below.failed_at = end;
    const std::string component(relative.substr(start, end - start));
    if (component.empty() || component == "." || component == "..") {
      below.error = Error(EINVAL);
      return below;
    }
    const int parent = current.valid() ? current.get() : top;
    base::UniqueFd next(OpenStep(parent, component));
    bool made = false;
    if (!next.valid() && errno == ENOENT && make) {
      // Marked before it exists: a command killed before its file is there leaves a mark by
      // which the next listing knows the folder as its own to take away.
      if (!below.mark.valid()) below.mark = FolderMark::Make(parent, component);
      if (::mkdirat(parent, component.c_str(), 0700) == 0) {
        made = true;
        if (below.made_at == std::string_view::npos) below.made_at = start;
      } else if (errno != EEXIST) {  // made by someone else meanwhile: it is opened as it is
        below.error = Error(errno);
        return below;
      }
      next.Reset(OpenStep(parent, component));
    }
    struct stat st;
    if (!next.valid() || ::fstat(next.get(), &st) != 0) {
      below.error = errno == ENOTDIR ? MakeError(FileRefusal::kNotAFolder) : Error(errno);
      return below;
    }
    if (!S_ISDIR(st.st_mode)) {
      below.error = MakeError(FileRefusal::kNotAFolder);
      return below;
    }
    if (made && depth < make->size() &&
        ::fchmod(next.get(), FolderModeFor((*make)[depth], st)) != 0 &&
        !KeepsNoPermissions(errno)) {
      below.error = Error(errno);
      return below;
    }
    if (made) below.mark.Record(component, next.get());
    if (keep_modes) below.modes.push_back({st.st_mode, st.st_gid});
    current = std::move(next);  // only two descriptors at a time, however deep
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  below.fd = std::move(current);
  below.failed_at = 0;
  return below;
}

}  // namespace

FolderBelow OpenFolderBelow(int top, std::string_view relative, bool keep_modes) {
  return WalkBelow(top, relative, keep_modes, nullptr);
}

FolderBelow MakeFolderBelow(int top, std::string_view relative,
                            const std::vector<FolderMode>& modes) {
  return WalkBelow(top, relative, false, &modes);
}

void RemoveMadeFolders(int top, std::string_view relative, size_t made_at) {
  if (made_at >= relative.size() || (made_at > 0 && relative[made_at - 1] != '/')) return;
  // made[i] lies in parents[i]; held keeps those folders open until the removals are done.
  std::vector<base::UniqueFd> held;
  std::vector<int> parents;
  std::vector<std::string> made;
  int parent = top;
  if (made_at > 0) {
    FolderBelow above = OpenFolderBelow(top, relative.substr(0, made_at - 1));
    if (above.error) return;
    parent = above.fd.get();
    held.push_back(std::move(above.fd));
  }
  for (size_t start = made_at;;) {
    const size_t slash = relative.find('/', start);
    made.emplace_back(relative.substr(start, slash - start));
    parents.push_back(parent);
    if (slash == std::string_view::npos) break;
    base::UniqueFd next(OpenStep(parent, made.back()));
    if (!next.valid()) break;  // what is below is not there, or not to be gone through
    parent = next.get();
    held.push_back(std::move(next));
    start = slash + 1;
  }
  // Deepest first; a folder that is not empty stops it, and so keeps every folder above.
  for (size_t i = made.size(); i-- > 0;) {
    if (::unlinkat(parents[i], made[i].c_str(), AT_REMOVEDIR) != 0) return;
  }
}

namespace {

// Whether files of no name can be linked into place here; cleared at the first refusal.
std::atomic<bool> unnamed_files_usable{true};

// How linking a file of no name is refused where the file system or the caller cannot.
bool UnnamedLinkRefused(int error_number) {
  return error_number == ENOENT || error_number == EPERM || error_number == EOPNOTSUPP ||
         error_number == EXDEV;
}

// Renames from to to without ever replacing a file there; 0, or -1 with errno set. Where the
// file system knows no such rename, a hard link takes the name; where it has no hard links
// either (FAT), the name is first claimed by an empty file of its own, which the rename then
// replaces, and the file keeps its times.
int RenameNoReplaceRaw(int from_dir, const char* from, int to_dir, const char* to) {
  if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  auto undo = [&] {
    const int error_number = errno;
    ::unlinkat(to_dir, to, 0);  // back to the one name, as a rename that failed leaves it
    errno = error_number;
    return -1;
  };
  if (::linkat(from_dir, from, to_dir, to, 0) == 0) {
    return ::unlinkat(from_dir, from, 0) == 0 ? 0 : undo();
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return -1;
  // Such a file system (fusefat) may give the renamed file the claim's times: set its own again.
  struct stat from_st;
  if (::fstatat(from_dir, from, &from_st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  const int claim =
      ::openat(to_dir, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (claim < 0) return -1;
  ::close(claim);
  if (::renameat(from_dir, from, to_dir, to) != 0) return undo();
  const timespec times[2] = {from_st.st_atim, from_st.st_mtim};
  (void)::utimensat(to_dir, to, times, AT_SYMLINK_NOFOLLOW);
  return 0;
}

// A file of a copy: its folder's descriptor and its name there, as the system calls take it.
struct FileName {
  int folder;
  std::string name;
};

// One copy of a file into its destination's directory, in the steps that make it. Whatever
// step fails, the destructor takes away the temporary file.
class CopyJob {
 public:
  CopyJob(const FileName& source, const FileName& target, const CopyOptions& options)
      : source_(source), target_(target), dir_(target.folder), options_(options) {}
  ~CopyJob() {
    out_.Reset(-1);
    if (!temp_name_.empty()) ::unlinkat(dir_, temp_name_.c_str(), 0);
  }
  CopyJob(const CopyJob&) = delete;
  CopyJob& operator=(const CopyJob&) = delete;

  // Opens the source and the destination's directory, and judges what stands under the name.
  std::error_code Prepare();
  // Makes the file the copy is built in: one of no name where asked and the file system has
  // them, else one under a hidden temporary name.
  std::error_code CreateTemporary(bool try_unnamed);
  // Copies the data, then the owner, mode and times; refuses a source that did not hold still.
  std::error_code Fill();
  // Puts the copy under the destination's name. Nothing when a file of no name could not be
  // given a name: everything is then as it was, and a named temporary file can try again.
  std::optional<CopyResult> Place();
  // Hands the source's state, and its descriptor where asked, to a result.
  void GiveSource(CopyResult& result) {
    result.copied = FileIdentity::Of(source_st_);
    if (options_.hold_source) result.source = std::move(in_);
  }

 private:
  // What stands under the destination's name now, judged as the listing shows it.
  std::error_code JudgeDestination();
  // Keeps the temporary file's lock past the close that reports its write errors, until the
  // job ends: a second descriptor of the same open file holds it.
  void HoldLock() { lock_.Reset(::fcntl(out_.get(), F_DUPFD_CLOEXEC, 0)); }
  // The copy stands in place; a durable one has its name flushed too.
  CopyResult Placed() {
    temp_name_.clear();
    // Some file systems without Unix permissions (FAT through FUSE) give a file that took an
    // existing name that file's times: set them again, as far as the file system keeps them.
    if (keeps_no_permissions_) {
      const timespec times[2] = {source_st_.st_atim, source_st_.st_mtim};
      (void)::utimensat(dir_, target_.name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    CopyResult result{options_.durable ? SyncFolder(dir_) : std::error_code(), true};
    GiveSource(result);
    return result;
  }

  const FileName& source_;
  const FileName& target_;
  const int dir_;  // the destination's folder
  const CopyOptions& options_;
  // The close of the written copy is checked by hand: out_ gives it up by Release.
  base::UniqueFd in_, out_;
  base::UniqueFd lock_;  // released only after the temporary name is gone
  struct stat source_st_ {};
  bool destination_exists_ = false;
  // A file replaced keeps its owner and group, as a file written over in place would; a copy
  // made by root into someone's directory would otherwise take that file away from them.
  std::optional<std::pair<uid_t, gid_t>> replaced_owner_;
  bool unnamed_ = false;
  bool keeps_no_permissions_ = false;  // the file system refused the copy's mode
  std::string temp_name_;              // the hidden name the copy holds until it is put in place
};

std::error_code CopyJob::Prepare() {
  // Look before opening: opening a FIFO or a device can block or act on the device.
  const char* source = source_.name.c_str();
  if (::fstatat(source_.folder, source, &source_st_, 0) != 0) return Error(errno);
  if (S_ISDIR(source_st_.st_mode)) return Error(EISDIR);
  if (!S_ISREG(source_st_.st_mode)) return Error(EINVAL);
  in_.Reset(::openat(source_.folder, source, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in_.valid()) return Error(errno);
  // The name may have been swapped for something else since the look.
  if (::fstat(in_.get(), &source_st_) != 0) return Error(errno);
  if (!S_ISREG(source_st_.st_mode)) return Error(EINVAL);
  if (options_.source_listed &&
      !options_.source_listed->Matches(source_st_, KeepsInodeNumbers(in_.get()))) {
    return MakeError(FileRefusal::kSourceChanged);
  }
  return JudgeDestination();
}

std::error_code CopyJob::JudgeDestination() {
  destination_exists_ = false;
  replaced_owner_.reset();
  const char* name = target_.name.c_str();
  struct stat st;
  if (::fstatat(dir_, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? std::error_code() : Error(errno);
  }
  if (options_.placement == Placement::kCreate) return Error(EEXIST);
  destination_exists_ = true;
  if (S_ISREG(st.st_mode)) replaced_owner_.emplace(st.st_uid, st.st_gid);
  // A link is judged by what it points to (as the listing shows it) but is never written
  // through: the rename replaces the link itself. A dangling one is simply replaced, unless
  // the listing showed a file there.
  if (S_ISLNK(st.st_mode) && ::fstatat(dir_, name, &st, 0) != 0) {
    return options_.destination_listed ? MakeError(FileRefusal::kDestinationChanged)
                                       : std::error_code();
  }
  if (S_ISDIR(st.st_mode)) return Error(EISDIR);
  if (SameFile(st, source_st_)) return MakeError(FileRefusal::kSameFile);
  if (options_.destination_listed &&
      !options_.destination_listed->Matches(st, KeepsInodeNumbers(dir_))) {
    return MakeError(FileRefusal::kDestinationChanged);
  }
  if (IsReadOnlyMode(st.st_mode)) return Error(EACCES);
  // Nor is a file replaced that the user running the program may not write, though the
  // directory lets the user swap names. A running program (ETXTBSY) may be replaced: it keeps
  // its old file.
  if (::faccessat(dir_, name, W_OK, AT_EACCESS) != 0 && errno != ETXTBSY) {
    return Error(errno);
  }
  return {};
}

std::error_code CopyJob::CreateTemporary(bool try_unnamed) {
  if (try_unnamed) {
    out_.Reset(::openat(dir_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    unnamed_ = out_.valid();
    if (unnamed_) {
      // Locked before it can have a name: a hidden name it takes to replace a file is then
      // never taken for a leftover.
      (void)::flock(out_.get(), LOCK_EX);
      HoldLock();
      return {};
    }
  }
  // Locked while it is written, so that the next listing removes it only once its copy died.
  out_.Reset(
      WithTemporaryName(target_.name, HiddenKind::kCopy, temp_name_, [&](const std::string& name) {
        base::UniqueFd made(
            ::openat(dir_, name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
        if (!made.valid()) return -1;
        if (!LockHiddenFile(made.get(), dir_, name.c_str())) return -1;
        return made.Release();
      }));
  if (out_.valid()) {
    HoldLock();
    return {};
  }
  const int error_number = errno;
  temp_name_.clear();  // never made
  return Error(error_number);
}

std::error_code CopyJob::Fill() {
  const int64_t copied = CopyData(in_.get(), out_.get(), source_st_.st_size);
  if (copied < 0) return Error(errno);
  // Best effort: without the right to give the file away it stays the copier's.
  if (replaced_owner_) (void)!::fchown(out_.get(), replaced_owner_->first, replaced_owner_->second);
  // The mode is set after the owner, which clears set-ID bits, and judged by the owner it got.
  // Where the file system keeps no mode, the copy has the one it gives every file.
  struct stat copy_st;
  if (::fstat(out_.get(), &copy_st) != 0) return Error(errno);
  if (::fchmod(out_.get(), CopyMode(source_st_, copy_st)) != 0) {
    if (!KeepsNoPermissions(errno)) return Error(errno);
    keeps_no_permissions_ = true;
  }
  const timespec times[2] = {source_st_.st_atim, source_st_.st_mtim};
  if (::futimens(out_.get(), times) != 0) return Error(errno);
  // A source written to while it was read gives a copy of no single state: refuse it.
  struct stat after_st;
  if (::fstat(in_.get(), &after_st) != 0) return Error(errno);
  if (!SameContentState(source_st_, after_st) || copied != source_st_.st_size) {
    return Error(EAGAIN);
  }
  // On the device before it takes a name, so that no crash leaves a name on a copy without its
  // bytes. Local file systems report a failed write-back only here, never at the close.
  if (!(options_.durable ? Sync(out_.get()) : DataSync(out_.get()))) return Error(errno);
  return {};
}

std::optional<CopyResult> CopyJob::Place() {
  const char* name = target_.name.c_str();
  // Only a rename replaces a file: a file of no name that is to replace one takes a hidden
  // name first.
  if (unnamed_ && destination_exists_) {
    const int linked = WithTemporaryName(
        target_.name, HiddenKind::kCopy, temp_name_,
        [&](const std::string& temp) { return LinkUnnamed(out_.get(), dir_, temp); });
    if (linked < 0) {
      const int error_number = errno;
      temp_name_.clear();  // not ours
      if (UnnamedLinkRefused(error_number)) return std::nullopt;
      return CopyResult{Error(error_number)};
    }
  }
  // The close is where some file systems report a failed write.
  if (!temp_name_.empty() && ::close(out_.Release()) != 0) return CopyResult{Error(errno)};
  // The file may have been made read-only, or its name taken by another, while the copy ran:
  // judge it again at the last moment.
  if (destination_exists_) {
    if (std::error_code error = JudgeDestination()) return CopyResult{error};
  }
  if (options_.last_check) {
    if (std::error_code error = options_.last_check()) return CopyResult{error};
  }
  if (temp_name_.empty()) {
    // A free name takes the file of no name directly, in one step that fails if it appeared.
    if (LinkUnnamed(out_.get(), dir_, target_.name) != 0) {
      if (UnnamedLinkRefused(errno)) return std::nullopt;
      return CopyResult{Error(errno)};
    }
    if (::close(out_.Release()) == 0) return Placed();
    const int error_number = errno;
    ::unlinkat(dir_, name, 0);
    return CopyResult{Error(error_number)};
  }
  const int renamed = destination_exists_
                          ? ::renameat(dir_, temp_name_.c_str(), dir_, name)
                          : RenameNoReplaceRaw(dir_, temp_name_.c_str(), dir_, name);
  if (renamed != 0) return CopyResult{Error(errno)};
  return Placed();
}

// One try of the copy; nothing when a file of no name could not be given its name.
std::optional<CopyResult> CopyOnce(const FileName& source, const FileName& target,
                                   const CopyOptions& options, bool use_unnamed) {
  CopyJob job(source, target, options);
  if (std::error_code error = job.Prepare()) return CopyResult{error};
  if (std::error_code error = job.CreateTemporary(use_unnamed)) return CopyResult{error};
  if (std::error_code error = job.Fill()) return CopyResult{error};
  return job.Place();
}

}  // namespace

namespace {

// The copy within opened folders, with a second try through a named temporary file where a
// file of no name could not be given its name.
CopyResult CopyNames(const FileName& source, const FileName& target, const CopyOptions& options) {
  if (target.name.empty() || target.name == "." || target.name == "..") return {Error(EISDIR)};
  std::optional<CopyResult> result = CopyOnce(source, target, options, unnamed_files_usable);
  if (!result) {
    // The file system gives files of no name but no way to name them: named ones from now on.
    unnamed_files_usable = false;
    result = CopyOnce(source, target, options, false);
  }
  return result ? std::move(*result) : CopyResult{Error(EIO)};
}

// What is wrong with a source by its look alone, for a copy that cannot go on anyway: a copy
// names the source's fault before the destination's.
std::error_code SourceFault(const std::string& source) {
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) return Error(errno);
  if (S_ISDIR(st.st_mode)) return Error(EISDIR);
  if (!S_ISREG(st.st_mode)) return Error(EINVAL);
  return {};
}

}  // namespace

CopyResult CopyFileIntoPlace(std::string_view source, std::string_view destination,
                             const CopyOptions& options) {
  if (HasZeroByte(source) || HasZeroByte(destination)) return {Error(EINVAL)};
  const PathParts target(destination);
  const FileName source_name{AT_FDCWD, std::string(source)};
  if (target.name.empty() || target.name == "." || target.name == "..") return {Error(EISDIR)};
  base::UniqueFd dir(::open(target.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    const std::error_code error = Error(errno);
    if (std::error_code fault = SourceFault(source_name.name)) return {fault};
    return {error};
  }
  return CopyNames(source_name, {dir.get(), target.name}, options);
}

CopyResult CopyFileIntoPlace(FileAt source, FileAt destination, const CopyOptions& options) {
  if (HasZeroByte(source.name) || HasZeroByte(destination.name)) return {Error(EINVAL)};
  return CopyNames({source.folder, std::string(source.name)},
                   {destination.folder, std::string(destination.name)}, options);
}

void SetUnnamedCopies(bool enabled) { unnamed_files_usable = enabled; }

std::error_code RenameNoReplace(std::string_view source, std::string_view destination) {
  if (HasZeroByte(source) || HasZeroByte(destination)) return Error(EINVAL);
  const std::string from(source);
  const std::string to(destination);
  if (RenameNoReplaceRaw(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) != 0) return Error(errno);
  return {};
}

std::error_code RenameNoReplace(FileAt source, FileAt destination) {
  if (HasZeroByte(source.name) || HasZeroByte(destination.name)) return Error(EINVAL);
  const std::string from(source.name);
  const std::string to(destination.name);
  if (RenameNoReplaceRaw(source.folder, from.c_str(), destination.folder, to.c_str()) != 0) {
    return Error(errno);
  }
  return {};
}

bool IsRegularFileName(std::string_view path) {
  if (HasZeroByte(path)) return false;
  struct stat st;
  return ::lstat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsRegularFileName(FileAt file) {
  if (HasZeroByte(file.name)) return false;
  struct stat st;
  return ::fstatat(file.folder, std::string(file.name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(st.st_mode);
}

std::error_code CheckListed(FileAt file, const FileIdentity& listed, FileRefusal refusal) {
  if (HasZeroByte(file.name)) return Error(EINVAL);
  struct stat st;
  if (::fstatat(file.folder, std::string(file.name).c_str(), &st, 0) != 0) return Error(errno);
  if (!listed.Matches(st, KeepsInodeNumbers(file.folder))) return MakeError(refusal);
  return {};
}

bool IsDirectoryPath(std::string_view path) {
  if (HasZeroByte(path)) return false;
  struct stat st;
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::error_code DeleteFileName(std::string_view path) {
  if (HasZeroByte(path)) return Error(EINVAL);
  if (::unlink(std::string(path).c_str()) != 0) return Error(errno);
  return {};
}

namespace {

// Why the file under the name may not be removed: another file than expected, or read-only.
std::error_code RemovalRefused(int folder, const char* name, const FileIdentity& expected) {
  struct stat st;
  if (::fstatat(folder, name, &st, 0) != 0) {
    // A dangling link or something gone is not the listed file either.
    return errno == ENOENT || errno == ELOOP ? MakeError(FileRefusal::kSourceChanged)
                                             : Error(errno);
  }
  if (!expected.Matches(st, KeepsInodeNumbers(folder))) {
    return MakeError(FileRefusal::kSourceChanged);
  }
  if (IsReadOnlyMode(st.st_mode)) return Error(EACCES);
  return {};
}

// Whether a rename inside one folder is something the file system cannot do at all, so a
// removal has to judge the name in place.
bool RenameUnsupported(int error_number) {
  return error_number == ENOSYS || error_number == EOPNOTSUPP || error_number == EINVAL ||
         error_number == EXDEV;
}

}  // namespace

std::error_code RemoveListedFile(FileAt file, const FileIdentity& expected, std::string* kept_as) {
  if (HasZeroByte(file.name)) return Error(EINVAL);
  const std::string name(file.name);
  struct stat st;
  // Nothing to take aside: say so as the removal would.
  if (::fstatat(file.folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Error(errno);
  std::string hidden;
  const int taken =
      WithTemporaryName(name, HiddenKind::kSetAside, hidden, [&](const std::string& temp) {
        return RenameNoReplaceRaw(file.folder, name.c_str(), file.folder, temp.c_str());
      });
  if (taken != 0) {
    const int error_number = errno;
    if (!RenameUnsupported(error_number)) return Error(error_number);
    // Judged in place: only the moment between the look and the removal is open.
    if (std::error_code refused = RemovalRefused(file.folder, name.c_str(), expected)) {
      return refused;
    }
    if (::unlinkat(file.folder, name.c_str(), 0) != 0) return Error(errno);
    return {};
  }
  std::error_code refused = RemovalRefused(file.folder, hidden.c_str(), expected);
  if (!refused) {
    if (::unlinkat(file.folder, hidden.c_str(), 0) == 0) return {};
    refused = Error(errno);
  }
  // Not ours to remove: it goes back under its name, unless that has been taken meanwhile.
  if (RenameNoReplaceRaw(file.folder, hidden.c_str(), file.folder, name.c_str()) != 0 && kept_as) {
    *kept_as = hidden;
  }
  return refused;
}

}  // namespace dirtwin::platform
