#include "platform/file_services.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "base/path_parts.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "platform/dir_search.h"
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

// Tries fresh hidden temporary names beside name until attempt (which makes the name: a new
// file or a link) no longer fails with EEXIST. Fills temp_name; returns attempt's result, a
// value >= 0 on success or -1 with errno set.
template <typename Attempt>
int WithTemporaryName(const std::string& name, std::string& temp_name, Attempt attempt) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  static constexpr std::string_view kTag = ".dtw~";
  static constexpr size_t kRandomLength = 8;
  const size_t room = NAME_MAX - 1 - kTag.size() - kRandomLength;
  // Built by appending: GCC 12 warns wrongly (-Wrestrict) about operator+ on these strings.
  std::string stem(1, '.');
  stem.append(base::Utf8PrefixBytes(name, room)).append(kTag);
  for (int tries = 0; tries < 100; ++tries) {
    unsigned char random[kRandomLength];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
      // No entropy yet: the process id and the try still give distinct names.
      for (size_t i = 0; i < kRandomLength; ++i) {
        random[i] = static_cast<unsigned char>((::getpid() >> (i * 4)) + tries * 7 + i);
      }
    }
    temp_name = stem;
    for (unsigned char byte : random) temp_name += kDigits[byte % (sizeof kDigits - 1)];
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

// Flushes the directory's entries, so that a name just put in place survives a crash.
std::error_code SyncDirectory(const std::string& directory) {
  base::UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return Error(errno);
  if (!Sync(dir.get())) return Error(errno);
  return {};
}

}  // namespace

std::optional<uint32_t> FileAttributes(std::string_view path) {
  if (HasZeroByte(path)) return std::nullopt;
  struct stat st;
  if (::stat(std::string(path).c_str(), &st) != 0) return std::nullopt;
  uint32_t attributes = 0;
  if (!(st.st_mode & S_IWUSR)) attributes |= kAttrReadOnly;
  if (base::SplitPath(path).name.starts_with('.')) attributes |= kAttrHidden;
  if (S_ISDIR(st.st_mode)) {
    attributes |= kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attributes |= kAttrArchive;
  } else {
    attributes |= kAttrSystem;
  }
  return attributes;
}

namespace {

// Whether files of no name can be linked into place here; cleared at the first refusal.
std::atomic<bool> unnamed_files_usable{true};

// How a file system says that it keeps no Unix mode or owner (FAT, exFAT, NTFS, SMB).
bool KeepsNoPermissions(int error_number) {
  return error_number == EPERM || error_number == ENOSYS || error_number == EOPNOTSUPP;
}

// How linking a file of no name is refused where the file system or the caller cannot.
bool UnnamedLinkRefused(int error_number) {
  return error_number == ENOENT || error_number == EPERM || error_number == EOPNOTSUPP ||
         error_number == EXDEV;
}

// Renames from to to without ever replacing a file there; 0, or -1 with errno set. Where the
// file system knows no such rename, a hard link takes the name; where it has no hard links
// either (FAT), the name is first claimed by an empty file of its own, which the rename then
// replaces, and the file keeps its times.
int RenameNoReplaceAt(int from_dir, const char* from, int to_dir, const char* to) {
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

// One copy of a file into its destination's directory, in the steps that make it. Whatever
// step fails, the destructor takes away the temporary file.
class CopyJob {
 public:
  CopyJob(const std::string& source_path, const PathParts& target, const CopyOptions& options)
      : source_path_(source_path), target_(target), options_(options) {}
  ~CopyJob() {
    out_.Reset(-1);
    if (!temp_name_.empty()) ::unlinkat(dir_.get(), temp_name_.c_str(), 0);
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

 private:
  // What stands under the destination's name now, judged as the listing shows it.
  std::error_code JudgeDestination();
  // The copy stands in place; a durable one has its name flushed too.
  CopyResult Placed() {
    temp_name_.clear();
    // Some file systems without Unix permissions (FAT through FUSE) give a file that took an
    // existing name that file's times: set them again, as far as the file system keeps them.
    if (keeps_no_permissions_) {
      const timespec times[2] = {source_st_.st_atim, source_st_.st_mtim};
      (void)::utimensat(dir_.get(), target_.name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return {options_.durable ? SyncDirectory(target_.directory) : std::error_code(), true};
  }

  const std::string& source_path_;
  const PathParts& target_;
  const CopyOptions& options_;
  // The close of the written copy is checked by hand: out_ gives it up by Release.
  base::UniqueFd in_, dir_, out_;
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
  if (::stat(source_path_.c_str(), &source_st_) != 0) return Error(errno);
  if (S_ISDIR(source_st_.st_mode)) return Error(EISDIR);
  if (!S_ISREG(source_st_.st_mode)) return Error(EINVAL);
  in_.Reset(::open(source_path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in_.valid()) return Error(errno);
  // The name may have been swapped for something else since the look.
  if (::fstat(in_.get(), &source_st_) != 0) return Error(errno);
  if (!S_ISREG(source_st_.st_mode)) return Error(EINVAL);
  dir_.Reset(::open(target_.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir_.valid()) return Error(errno);
  return JudgeDestination();
}

std::error_code CopyJob::JudgeDestination() {
  destination_exists_ = false;
  replaced_owner_.reset();
  const char* name = target_.name.c_str();
  struct stat st;
  if (::fstatat(dir_.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? std::error_code() : Error(errno);
  }
  if (options_.placement == Placement::kCreate) return Error(EEXIST);
  destination_exists_ = true;
  if (S_ISREG(st.st_mode)) replaced_owner_.emplace(st.st_uid, st.st_gid);
  // A link is judged by what it points to (as the listing shows it) but is never written
  // through: the rename replaces the link itself. A dangling one is simply replaced.
  if (S_ISLNK(st.st_mode) && ::fstatat(dir_.get(), name, &st, 0) != 0) return {};
  if (S_ISDIR(st.st_mode)) return Error(EISDIR);
  if (SameFile(st, source_st_)) return Error(EINVAL);
  if (!(st.st_mode & S_IWUSR)) return Error(EACCES);
  // Nor is a file replaced that the user running the program may not write, though the
  // directory lets the user swap names. A running program (ETXTBSY) may be replaced: it keeps
  // its old file.
  if (::faccessat(dir_.get(), name, W_OK, AT_EACCESS) != 0 && errno != ETXTBSY) {
    return Error(errno);
  }
  return {};
}

std::error_code CopyJob::CreateTemporary(bool try_unnamed) {
  if (try_unnamed) {
    out_.Reset(::openat(dir_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    unnamed_ = out_.valid();
    if (unnamed_) return {};
  }
  out_.Reset(WithTemporaryName(target_.name, temp_name_, [&](const std::string& name) {
    return ::openat(dir_.get(), name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  }));
  if (out_.valid()) return {};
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
  // Local file systems report a failed write-back only here, never at the close.
  if (options_.durable && !Sync(out_.get())) return Error(errno);
  return {};
}

std::optional<CopyResult> CopyJob::Place() {
  const char* name = target_.name.c_str();
  // Only a rename replaces a file: a file of no name that is to replace one takes a hidden
  // name first.
  if (unnamed_ && destination_exists_) {
    const int linked = WithTemporaryName(target_.name, temp_name_, [&](const std::string& temp) {
      return LinkUnnamed(out_.get(), dir_.get(), temp);
    });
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
    if (LinkUnnamed(out_.get(), dir_.get(), target_.name) != 0) {
      if (UnnamedLinkRefused(errno)) return std::nullopt;
      return CopyResult{Error(errno)};
    }
    if (::close(out_.Release()) == 0) return Placed();
    const int error_number = errno;
    ::unlinkat(dir_.get(), name, 0);
    return CopyResult{Error(error_number)};
  }
  const int renamed = destination_exists_
                          ? ::renameat(dir_.get(), temp_name_.c_str(), dir_.get(), name)
                          : RenameNoReplaceAt(dir_.get(), temp_name_.c_str(), dir_.get(), name);
  if (renamed != 0) return CopyResult{Error(errno)};
  return Placed();
}

// One try of the copy; nothing when a file of no name could not be given its name.
std::optional<CopyResult> CopyOnce(const std::string& source_path, const PathParts& target,
                                   const CopyOptions& options, bool use_unnamed) {
  CopyJob job(source_path, target, options);
  if (std::error_code error = job.Prepare()) return CopyResult{error};
  if (std::error_code error = job.CreateTemporary(use_unnamed)) return CopyResult{error};
  if (std::error_code error = job.Fill()) return CopyResult{error};
  return job.Place();
}

}  // namespace

CopyResult CopyFileReplacing(std::string_view source, std::string_view destination,
                             const CopyOptions& options) {
  if (HasZeroByte(source) || HasZeroByte(destination)) return {Error(EINVAL)};
  const std::string source_path(source);
  const PathParts target(destination);
  if (target.name.empty() || target.name == "." || target.name == "..") return {Error(EISDIR)};
  std::optional<CopyResult> result = CopyOnce(source_path, target, options, unnamed_files_usable);
  if (!result) {
    // The file system gives files of no name but no way to name them: named ones from now on.
    unnamed_files_usable = false;
    result = CopyOnce(source_path, target, options, false);
  }
  return result.value_or(CopyResult{Error(EIO)});
}

void SetUnnamedCopies(bool enabled) { unnamed_files_usable = enabled; }

std::error_code RenameNoReplace(std::string_view source, std::string_view destination) {
  if (HasZeroByte(source) || HasZeroByte(destination)) return Error(EINVAL);
  const std::string from(source);
  const std::string to(destination);
  if (RenameNoReplaceAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) != 0) return Error(errno);
  return {};
}

bool IsRegularFileName(std::string_view path) {
  if (HasZeroByte(path)) return false;
  struct stat st;
  return ::lstat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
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

}  // namespace dirtwin::platform
