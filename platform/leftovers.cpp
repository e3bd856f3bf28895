#include "platform/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "platform/write_all.h"

namespace dirtwin::platform {
namespace {

constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr size_t kRandomLength = 8;
constexpr size_t kTagLength = 5;  // ".dtw~"
// A mark names a few folders; anything longer is not one of ours.
constexpr size_t kMarkLimit = 64 * 1024;

std::string_view TagOf(HiddenKind kind) {
  switch (kind) {
    case HiddenKind::kCopy:
      return ".dtw~";
    case HiddenKind::kSetAside:
      return ".dtw-";
    case HiddenKind::kFolderMark:
      return ".dtw+";
  }
  return ".dtw~";
}

// The kind of leftover a name's pattern says; kSetAside for none that may be removed.
HiddenKind LeftoverKind(std::string_view name) {
  if (name.size() < 1 + kTagLength + kRandomLength || name.front() != '.') {
    return HiddenKind::kSetAside;
  }
  const std::string_view random = name.substr(name.size() - kRandomLength);
  if (random.find_first_not_of(std::string_view(kDigits, sizeof kDigits - 1)) !=
      std::string_view::npos) {
    return HiddenKind::kSetAside;
  }
  const std::string_view tag = name.substr(name.size() - kRandomLength - kTagLength, kTagLength);
  if (tag == TagOf(HiddenKind::kCopy)) return HiddenKind::kCopy;
  if (tag == TagOf(HiddenKind::kFolderMark)) return HiddenKind::kFolderMark;
  return HiddenKind::kSetAside;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens a hidden regular file of ours and takes its lock; invalid where it is no regular file,
// cannot be opened, or someone holds the lock.
base::UniqueFd OpenUnlocked(int folder, const char* name, struct stat& st) {
  base::UniqueFd fd(
      ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return {};
  }
  return fd;
}

// Removes the name while it still holds the file locked as fd.
bool UnlinkIfStill(int folder, const char* name, const struct stat& st) {
  struct stat now;
  if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, st)) return false;
  return ::unlinkat(folder, name, 0) == 0;
}

// The leftovers inside a folder a mark names, before the folder itself is tried.
void RemoveLeftoversIn(int folder) {
  const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (IsLeftoverName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) RemoveLeftover(folder, name);
}

// Removes the folders a mark records, deepest first, each only while its name holds the folder
// made (by its inode) and it is empty but for leftovers.
void RemoveMarkedFolders(int folder, const std::string& record) {
  std::vector<base::UniqueFd> opened;  // the folders of the record, outermost first
  std::vector<std::string> names;
  for (size_t at = 0; at < record.size();) {
    const size_t name_end = record.find('\0', at);
    if (name_end == std::string::npos) break;
    const size_t inode_end = record.find('\0', name_end + 1);
    if (inode_end == std::string::npos) break;
    std::string name = record.substr(at, name_end - at);
    const std::string inode = record.substr(name_end + 1, inode_end - name_end - 1);
    at = inode_end + 1;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) break;
    const int parent = opened.empty() ? folder : opened.back().get();
    base::UniqueFd next(
        ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!next.valid() || ::fstat(next.get(), &st) != 0 || std::to_string(st.st_ino) != inode ||
        st.st_uid != ::geteuid()) {
      break;
    }
    opened.push_back(std::move(next));
    names.push_back(std::move(name));
  }
  for (size_t i = names.size(); i-- > 0;) {
    RemoveLeftoversIn(opened[i].get());
    const int parent = i == 0 ? folder : opened[i - 1].get();
    struct stat made, named;
    if (::fstat(opened[i].get(), &made) != 0 ||
        ::fstatat(parent, names[i].c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(made, named)) {
      return;
    }
    // Fails, and ends the removals, where anything but leftovers is there.
    if (::unlinkat(parent, names[i].c_str(), AT_REMOVEDIR) != 0) return;
  }
}

}  // namespace

std::string HiddenName(std::string_view name, HiddenKind kind, const unsigned char (&random)[8]) {
  const size_t room = NAME_MAX - 1 - kTagLength - kRandomLength;
  // Built by appending: GCC 12 warns wrongly (-Wrestrict) about operator+ on these strings.
  std::string hidden(1, '.');
  hidden.append(base::Utf8PrefixBytes(name, room)).append(TagOf(kind));
  for (unsigned char byte : random) hidden += kDigits[byte % (sizeof kDigits - 1)];
  return hidden;
}

bool LockHiddenFile(int fd, int folder, const char* name) {
  // Where the file system has no locks, nothing is ever judged a leftover there either.
  if (::flock(fd, LOCK_EX) != 0) return true;
  struct stat mine, named;
  if (::fstat(fd, &mine) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(mine, named)) {
    return true;
  }
  errno = EEXIST;
  return false;
}

bool IsLeftoverName(std::string_view name) { return LeftoverKind(name) != HiddenKind::kSetAside; }

bool RemoveLeftover(int folder, std::string_view name) {
  const HiddenKind kind = LeftoverKind(name);
  if (kind == HiddenKind::kSetAside) return false;
  const std::string own(name);
  struct stat st;
  const base::UniqueFd fd = OpenUnlocked(folder, own.c_str(), st);
  if (!fd.valid()) return false;
  if (kind == HiddenKind::kFolderMark) {
    // Only a mark of this user's names folders this user made: no one else's mark may point a
    // listing at a folder.
    if (st.st_uid != ::geteuid() || st.st_size > static_cast<off_t>(kMarkLimit)) return false;
    std::string record(static_cast<size_t>(st.st_size), '\0');
    const ssize_t got = ::pread(fd.get(), record.data(), record.size(), 0);
    record.resize(got > 0 ? static_cast<size_t>(got) : 0);
    RemoveMarkedFolders(folder, record);
  }
  return UnlinkIfStill(folder, own.c_str(), st);
}

FolderMark& FolderMark::operator=(FolderMark&& other) noexcept {
  if (this != &other) {
    Remove();
    folder_ = std::move(other.folder_);
    fd_ = std::move(other.fd_);
    name_ = std::move(other.name_);
  }
  return *this;
}

FolderMark FolderMark::Make(int folder, std::string_view first_name) {
  FolderMark mark;
  for (int tries = 0; tries < 100; ++tries) {
    unsigned char random[kRandomLength];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
      for (size_t i = 0; i < kRandomLength; ++i) {
        random[i] = static_cast<unsigned char>((::getpid() >> (i * 4)) + tries * 7 + i);
      }
    }
    std::string name = HiddenName(first_name, HiddenKind::kFolderMark, random);
    base::UniqueFd fd(::openat(folder, name.c_str(),
                               O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               0600));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;
      return mark;
    }
    if (!LockHiddenFile(fd.get(), folder, name.c_str())) continue;
    mark.folder_.Reset(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!mark.folder_.valid()) {
      ::unlinkat(folder, name.c_str(), 0);
      return mark;
    }
    mark.fd_ = std::move(fd);
    mark.name_ = std::move(name);
    return mark;
  }
  return mark;
}

void FolderMark::Record(std::string_view name, int made_fd) {
  struct stat st;
  if (!fd_.valid() || ::fstat(made_fd, &st) != 0) return;
  std::string record(name);
  record.push_back('\0');
  record.append(std::to_string(st.st_ino)).push_back('\0');
  (void)WriteAll(fd_.get(), record.data(), record.size());
}

void FolderMark::Remove() {
  if (fd_.valid() && folder_.valid()) {
    struct stat st;
    if (::fstat(fd_.get(), &st) == 0) UnlinkIfStill(folder_.get(), name_.c_str(), st);
  }
  fd_.Reset();
  folder_.Reset();
  name_.clear();
}

}  // namespace dirtwin::platform
