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

#include "platform/dir_search.h"
#include "platform/write_all.h"

namespace dirtwin::platform {
namespace {

std::error_code Error(int error_number) {
  return std::error_code(error_number, std::generic_category());
}

// A path handed to the system must not hold a zero byte: it would name another file.
bool HasZeroByte(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// Closes a descriptor once; the close of a written file is checked by hand instead.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The directory of a path ("." when it has no '/') and its last component.
struct PathParts {
  std::string directory;
  std::string name;
};

PathParts SplitPath(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(path)};
  std::string directory(path.substr(0, slash));
  if (directory.empty()) directory.assign(1, '/');
  return {directory, std::string(path.substr(slash + 1))};
}

// Keeps at most max_bytes of text without ending inside a UTF-8 character.
std::string_view Utf8Prefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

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
  stem.append(Utf8Prefix(name, room)).append(kTag);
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
  Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
  if (SplitPath(path).name.starts_with('.')) attributes |= kAttrHidden;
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

// One try of the copy. Sets retry_named when a file of no name could not be given its name,
// which leaves everything as it was, so the caller tries again with a named temporary file.
std::error_code CopyOnce(const std::string& source_path, const PathParts& target, bool use_unnamed,
                         const CopyOptions& options, bool& retry_named) {
  retry_named = false;
  // Look before opening: opening a FIFO or a device can block or act on the device.
  struct stat source_st;
  if (::stat(source_path.c_str(), &source_st) != 0) return Error(errno);
  if (S_ISDIR(source_st.st_mode)) return Error(EISDIR);
  if (!S_ISREG(source_st.st_mode)) return Error(EINVAL);
  Descriptor in(::open(source_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in.valid()) return Error(errno);
  // The name may have been swapped for something else since the look.
  if (::fstat(in.get(), &source_st) != 0) return Error(errno);
  if (!S_ISREG(source_st.st_mode)) return Error(EINVAL);

  Descriptor dir(::open(target.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return Error(errno);

  struct stat dest_st;
  bool destination_exists = false;
  // A file replaced keeps its owner and group, as a file written over in place would; a copy
  // made by root into someone's directory would otherwise take that file away from them.
  std::optional<std::pair<uid_t, gid_t>> replaced_owner;
  if (::fstatat(dir.get(), target.name.c_str(), &dest_st, AT_SYMLINK_NOFOLLOW) == 0) {
    destination_exists = true;
    if (S_ISREG(dest_st.st_mode)) replaced_owner.emplace(dest_st.st_uid, dest_st.st_gid);
    // A link is judged by what it points to (as the listing shows it) but is never written
    // through: the rename below replaces the link itself.
    bool resolved = true;
    if (S_ISLNK(dest_st.st_mode)) {
      resolved = ::fstatat(dir.get(), target.name.c_str(), &dest_st, 0) == 0;
    }
    if (resolved) {
      if (S_ISDIR(dest_st.st_mode)) return Error(EISDIR);
      if (SameFile(dest_st, source_st)) return Error(EINVAL);
      if (!(dest_st.st_mode & S_IWUSR)) return Error(EACCES);
    }
  } else if (errno != ENOENT) {
    return Error(errno);
  }

  // The copy is built in a file of no name where the file system has them, else under a hidden
  // temporary name; the destination's name appears only once the copy is complete.
  std::string temp_name;
  Descriptor out;
  if (use_unnamed) out.Reset(::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  const bool unnamed = out.valid();
  if (!unnamed) {
    out.Reset(WithTemporaryName(target.name, temp_name, [&](const std::string& name) {
      return ::openat(dir.get(), name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    }));
    if (!out.valid()) return Error(errno);
  }
  auto fail = [&](int error_number) {
    if (out.valid()) ::close(out.Release());
    if (!temp_name.empty()) ::unlinkat(dir.get(), temp_name.c_str(), 0);
    return Error(error_number);
  };

  int64_t copied = CopyData(in.get(), out.get(), source_st.st_size);
  if (copied < 0) return fail(errno);
  // Best effort: without the right to give the file away it stays the copier's.
  if (replaced_owner) (void)!::fchown(out.get(), replaced_owner->first, replaced_owner->second);
  // The mode is set after the owner, which clears set-ID bits, and judged by the owner it got.
  struct stat copy_st;
  if (::fstat(out.get(), &copy_st) != 0) return fail(errno);
  if (::fchmod(out.get(), CopyMode(source_st, copy_st)) != 0) return fail(errno);
  const timespec times[2] = {source_st.st_atim, source_st.st_mtim};
  if (::futimens(out.get(), times) != 0) return fail(errno);

  // A source written to while it was read gives a copy of no single state: refuse it.
  struct stat after_st;
  if (::fstat(in.get(), &after_st) != 0) return fail(errno);
  if (!SameContentState(source_st, after_st) || copied != source_st.st_size) return fail(EAGAIN);
  // Local file systems report a failed write-back only here, never at the close.
  if (options.durable && !Sync(out.get())) return fail(errno);
  // Once the name is in place the copy is complete; a failed flush of the name fails the copy
  // but leaves it there, since putting the name in place cannot be undone.
  auto placed = [&]() -> std::error_code {
    return options.durable ? SyncDirectory(target.directory) : std::error_code();
  };

  if (unnamed) {
    auto refused = [](int e) { return e == ENOENT || e == EPERM || e == EOPNOTSUPP || e == EXDEV; };
    if (!destination_exists) {
      // A free name takes the copy directly, in one step that fails if the name appeared.
      if (LinkUnnamed(out.get(), dir.get(), target.name) == 0) {
        if (::close(out.Release()) == 0) return placed();
        int error_number = errno;
        ::unlinkat(dir.get(), target.name.c_str(), 0);
        return Error(error_number);
      }
      if (refused(errno)) {
        retry_named = true;
        return fail(errno);
      }
      if (errno != EEXIST) return fail(errno);
      // The name appeared meanwhile: replace it as any existing destination.
    }
    int linked = WithTemporaryName(target.name, temp_name, [&](const std::string& name) {
      return LinkUnnamed(out.get(), dir.get(), name);
    });
    if (linked < 0) {
      temp_name.clear();  // not ours
      retry_named = refused(errno);
      return fail(errno);
    }
  }
  // The close is where some file systems report a failed write.
  if (::close(out.Release()) != 0) return fail(errno);
  if (::renameat(dir.get(), temp_name.c_str(), dir.get(), target.name.c_str()) != 0) {
    return fail(errno);
  }
  return placed();
}

}  // namespace

std::error_code CopyFileReplacing(std::string_view source, std::string_view destination,
                                  const CopyOptions& options) {
  if (HasZeroByte(source) || HasZeroByte(destination)) return Error(EINVAL);
  const std::string source_path(source);
  const PathParts target = SplitPath(destination);
  if (target.name.empty() || target.name == "." || target.name == "..") return Error(EISDIR);
  bool retry_named = false;
  std::error_code error = CopyOnce(source_path, target, unnamed_files_usable, options, retry_named);
  if (retry_named) {
    unnamed_files_usable = false;
    error = CopyOnce(source_path, target, false, options, retry_named);
  }
  return error;
}

void SetUnnamedCopies(bool enabled) { unnamed_files_usable = enabled; }

std::error_code RenameNoReplace(std::string_view source, std::string_view destination) {
  if (HasZeroByte(source) || HasZeroByte(destination)) return Error(EINVAL);
  const std::string from(source);
  const std::string to(destination);
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return Error(errno);
  // File systems without the no-replace flag: a hard link also fails where the name exists.
  if (::link(from.c_str(), to.c_str()) != 0) return Error(errno);
  if (::unlink(from.c_str()) != 0) {
    int error_number = errno;
    ::unlink(to.c_str());  // back to one name, as a rename that failed leaves it
    return Error(error_number);
  }
  return {};
}

std::error_code DeleteFileName(std::string_view path) {
  if (HasZeroByte(path)) return Error(EINVAL);
  if (::unlink(std::string(path).c_str()) != 0) return Error(errno);
  return {};
}

}  // namespace dirtwin::platform
