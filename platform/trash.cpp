#include "platform/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

#include "platform/dir_search.h"
#include "platform/write_all.h"

namespace dirtwin::platform {
namespace {

std::error_code Error(int error_number) {
  return std::error_code(error_number, std::generic_category());
}

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// Makes the folder and the ones above it that are missing, each private to the user.
bool MakeFolders(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
  if (path != "/" && !MakeFolders(Parent(path))) return false;
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// The device of the path, or of the nearest folder above it that exists.
dev_t DeviceOf(std::string path) {
  struct stat st;
  while (::stat(path.c_str(), &st) != 0 && path != "/") path = Parent(path);
  return st.st_dev;
}

// A trash folder that is a real folder of ours, never a link someone left there.
bool IsOwnFolder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

std::error_code OpenParts(Trash& trash, const std::string& root) {
  if (!MakeFolders(root + "/files") || !MakeFolders(root + "/info")) return Error(errno);
  trash.files.Reset(::open((root + "/files").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  trash.info.Reset(::open((root + "/info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!trash.files.valid() || !trash.info.valid()) return Error(errno);
  return {};
}

// Whether path is top or lies below it.
bool IsAtOrBelow(const std::string& path, const std::string& top) {
  if (top == "/") return true;
  return path.compare(0, top.size(), top) == 0 &&
         (path.size() == top.size() || path[top.size()] == '/');
}

// A mount point as the mount table writes it: space, tab, newline and backslash as \ooo.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
        out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// The points where the device is mounted, from this process's mount table.
std::vector<std::string> MountPointsOf(dev_t device) {
  std::vector<std::string> points;
  std::ifstream table("/proc/self/mountinfo");
  std::string id, parent, numbers, root, point;
  std::string rest;
  while (table >> id >> parent >> numbers >> root >> point) {
    std::getline(table, rest);
    unsigned major_number = 0, minor_number = 0;
    if (std::sscanf(numbers.c_str(), "%u:%u", &major_number, &minor_number) != 2) continue;
    if (makedev(major_number, minor_number) == device) points.push_back(Unescaped(point));
  }
  return points;
}

// The top of the file system holding the folder: the deepest point where its device is mounted
// that the folder lies at or below; where the mount table does not say, the last folder up
// from it on the same device.
std::string TopOf(const std::string& folder, dev_t device) {
  std::string top;
  for (const std::string& point : MountPointsOf(device)) {
    if (IsAtOrBelow(folder, point) && (top.empty() || point.size() > top.size())) top = point;
  }
  if (!top.empty()) return top;
  top = folder;
  while (top != "/") {
    struct stat st;
    const std::string up = Parent(top);
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    top = up;
  }
  return top;
}

// The trash at the top of a file system other than the home one.
std::error_code OpenTopTrash(Trash& trash, const std::string& folder, dev_t device) {
  const std::string top = TopOf(folder, device);
  trash.top = top;
  const std::string base = top == "/" ? "" : top;
  const std::string uid = std::to_string(::getuid());
  // The administrator's shared trash, when it is a real folder with the sticky bit.
  struct stat shared;
  if (::lstat((base + "/.Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
      (shared.st_mode & S_ISVTX)) {
    const std::string mine = base + "/.Trash/" + uid;
    if ((::mkdir(mine.c_str(), 0700) == 0 || errno == EEXIST) && IsOwnFolder(mine) &&
        !OpenParts(trash, mine)) {
      return {};
    }
  }
  const std::string own = base + "/.Trash-" + uid;
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return Error(errno);
  if (!IsOwnFolder(own)) return Error(EACCES);
  return OpenParts(trash, own);
}

// A path as the info file keeps it: every byte but the unreserved ones and '/' as %XX.
std::string Encoded(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string DeletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

// Writes the info file under a free entry name; the entry name in entry.
std::error_code WriteInfo(const Trash& trash, std::string_view name, const std::string& body,
                          std::string& entry, int attempt) {
  entry.assign(name);
  if (attempt > 1) entry.append(".").append(std::to_string(attempt));
  const std::string info = entry + ".trashinfo";
  base::UniqueFd fd(
      ::openat(trash.info.get(), info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return Error(errno);
  if (!WriteAll(fd.get(), body.data(), body.size()) || ::fsync(fd.get()) != 0) {
    const int error_number = errno;
    fd.Reset();
    ::unlinkat(trash.info.get(), info.c_str(), 0);
    return Error(error_number);
  }
  if (::close(fd.Release()) != 0) {
    const int error_number = errno;
    ::unlinkat(trash.info.get(), info.c_str(), 0);
    return Error(error_number);
  }
  return {};
}

// Where an opened folder is now, from its descriptor: the path the system keeps for it, which
// passes no link. Empty where the system does not say.
std::string RealPathOf(int folder) {
  char link[PATH_MAX];
  const std::string proc = "/proc/self/fd/" + std::to_string(folder);
  const ssize_t n = ::readlink(proc.c_str(), link, sizeof link);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof link || link[0] != '/') return {};
  std::string path(link, static_cast<size_t>(n));
  // A folder removed meanwhile has no path.
  struct stat by_path, by_fd;
  if (::stat(path.c_str(), &by_path) != 0 || ::fstat(folder, &by_fd) != 0 ||
      by_path.st_dev != by_fd.st_dev || by_path.st_ino != by_fd.st_ino) {
    return {};
  }
  return path;
}

}  // namespace

Trash OpenTrashFor(int folder, std::string_view folder_path) {
  Trash trash;
  struct stat st;
  if (::fstat(folder, &st) != 0) {
    trash.error = Error(errno);
    return trash;
  }
  trash.device = st.st_dev;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::string root;
  if (data_home && data_home[0] == '/') {
    root = std::string(data_home) + "/Trash";
  } else if (home && home[0] == '/') {
    root = std::string(home) + "/.local/share/Trash";
  }
  if (!root.empty() && DeviceOf(root) == st.st_dev) {
    // The folder is on the home file system: its trash is the home trash, or none.
    trash.error = OpenParts(trash, root);
    return trash;
  }
  std::string path = RealPathOf(folder);
  if (path.empty()) path.assign(folder_path);
  if (path.empty() || path.front() != '/') {
    trash.error = Error(EINVAL);
    return trash;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  trash.error = OpenTopTrash(trash, path, st.st_dev);
  return trash;
}

std::error_code MoveListedFileToTrash(Trash& trash, FileAt file, std::string_view path,
                                      const FileIdentity& expected) {
  if (file.name.find('\0') != std::string_view::npos) return Error(EINVAL);
  // A file system mounted below the folder has a trash of its own; a rename could not reach
  // this one (EXDEV) anyway.
  struct stat folder_stat;
  if (!trash.error && ::fstat(file.folder, &folder_stat) == 0 &&
      folder_stat.st_dev != trash.device) {
    for (const std::unique_ptr<Trash>& other : trash.others) {
      if (other->device == folder_stat.st_dev) {
        return MoveListedFileToTrash(*other, file, path, expected);
      }
    }
    const std::string other_path = RealPathOf(file.folder);
    trash.others.push_back(std::make_unique<Trash>(OpenTrashFor(file.folder, other_path)));
    return MoveListedFileToTrash(*trash.others.back(), file, path, expected);
  }
  if (trash.error) return trash.error;
  std::string kept(path);
  if (!trash.top.empty()) {
    // Below the file system's top, by where the file really is: its path may pass a link.
    std::string real = RealPathOf(file.folder);
    if (!real.empty()) {
      if (real != "/") real.push_back('/');
      real.append(file.name);
    } else {
      real.assign(path);
    }
    if (trash.top == "/" && !real.empty() && real.front() == '/') {
      kept = real.substr(1);
    } else if (IsAtOrBelow(real, trash.top) && real.size() > trash.top.size()) {
      kept = real.substr(trash.top.size() + 1);
    }
  }
  const std::string body =
      "[Trash Info]\nPath=" + Encoded(kept) + "\nDeletionDate=" + DeletionDate() + "\n";
  const std::string name(file.name);
  for (int attempt = 1; attempt < 10000; ++attempt) {
    std::string entry;
    if (std::error_code error = WriteInfo(trash, name, body, entry, attempt)) {
      if (error == std::errc::file_exists) continue;
      return error;
    }
    const std::string info = entry + ".trashinfo";
    const FileAt moved{trash.files.get(), entry};
    if (std::error_code error = RenameNoReplace(file, moved)) {
      ::unlinkat(trash.info.get(), info.c_str(), 0);
      if (error == std::errc::file_exists) continue;
      return error;
    }
    // Judged where it went: only the file the row showed, and not a read-only one, stays there.
    std::error_code refused = CheckListed(moved, expected, FileRefusal::kSourceChanged);
    if (!refused) {
      const std::optional<uint32_t> attributes = FileAttributes(moved);
      if (attributes && (*attributes & kAttrReadOnly)) refused = Error(EACCES);
    }
    if (!refused) return {};
    if (!RenameNoReplace(moved, file)) ::unlinkat(trash.info.get(), info.c_str(), 0);
    return refused;
  }
  return Error(EEXIST);
}

}  // namespace dirtwin::platform
