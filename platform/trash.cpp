#include "platform/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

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

// The trash at the top of a file system other than the home one.
std::error_code OpenTopTrash(Trash& trash, const std::string& folder, dev_t device) {
  std::string top = folder;
  while (top != "/") {
    struct stat st;
    const std::string up = Parent(top);
    if (::stat(up.c_str(), &st) != 0 || st.st_dev != device) break;
    top = up;
  }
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

}  // namespace

Trash OpenTrashFor(int folder, std::string_view folder_path) {
  Trash trash;
  struct stat st;
  if (::fstat(folder, &st) != 0) {
    trash.error = Error(errno);
    return trash;
  }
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
  if (folder_path.empty() || folder_path.front() != '/') {
    trash.error = Error(EINVAL);
    return trash;
  }
  std::string path(folder_path);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  trash.error = OpenTopTrash(trash, path, st.st_dev);
  return trash;
}

std::error_code MoveListedFileToTrash(const Trash& trash, FileAt file, std::string_view path,
                                      const FileIdentity& expected) {
  if (trash.error) return trash.error;
  if (file.name.find('\0') != std::string_view::npos) return Error(EINVAL);
  std::string_view kept = path;
  if (!trash.top.empty() && trash.top != "/" &&
      path.substr(0, trash.top.size() + 1) == trash.top + "/") {
    kept = path.substr(trash.top.size() + 1);
  } else if (trash.top == "/" && !path.empty() && path.front() == '/') {
    kept = path.substr(1);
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
