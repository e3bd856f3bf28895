/*
 * Builds real files, folders, links and time stamps on disk for tests and removes them again. A
 * TempTree makes its root in the constructor, its methods turn a relative name into a full path
 * under that root, and its destructor clears the tree. Steps that build something throw with the
 * system's reason, while cleanup and the plain readers stay quiet on failure. The scoped classes
 * change the environment of the whole process and put it back when they end.
 */
#include "tests/support/temp_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dirtwin::testing {
namespace {

void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

// An empty base falls back to TMPDIR, and a TMPDIR that is set but empty counts as unset, which
// leaves /tmp.
TempTree::TempTree(const std::string& base) {
  std::string root = base;
  if (root.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    root = tmp && *tmp ? tmp : "/tmp";
  }
  std::string templ = root + "/dirtwin-test-XXXXXX";
  // mkdtemp creates the directory and overwrites the six X in templ with the name it picked, so
  // path_ can be taken from templ only afterwards.
  Check(mkdtemp(templ.data()) != nullptr, "mkdtemp " + templ);
  path_ = templ;
}

TempTree::~TempTree() {
  // Through descriptors first: a chain deeper than PATH_MAX defeats any path.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    EmptyFolderAt(fd);
    ::close(fd);
  }
  // Filesystem errors from here on land in ec and are dropped, so a failed removal does not throw
  // out of the destructor.
  std::error_code ec;
  // Read-only files are fine to remove; make directories writable first so removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string TempTree::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

std::string TempTree::File(std::string_view name, std::string_view contents) {
  std::string full = *this / name;
  int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Check(fd >= 0, "open " + full);
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done until everything is
  // written. Empty contents skip it and leave an empty file.
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    Check(n > 0, "write " + full);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return full;
}

void TempTree::SetTime(std::string_view name, int64_t seconds, long nanoseconds) const {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = nanoseconds;
  std::string full = *this / name;
  // AT_SYMLINK_NOFOLLOW stamps a symbolic link itself, not the file it points to.
  Check(::utimensat(AT_FDCWD, full.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "utimensat " + full);
}

void TempTree::SetMode(std::string_view name, mode_t mode) const {
  std::string full = *this / name;
  Check(::chmod(full.c_str(), mode) == 0, "chmod " + full);
}

std::string TempTree::Dir(std::string_view name) {
  std::string full = *this / name;
  // Makes one level only: the parent must exist already, and a name that is taken throws.
  Check(::mkdir(full.c_str(), 0755) == 0, "mkdir " + full);
  return full;
}

std::string TempTree::Fifo(std::string_view name) {
  std::string full = *this / name;
  Check(::mkfifo(full.c_str(), 0644) == 0, "mkfifo " + full);
  return full;
}

std::string TempTree::Symlink(std::string_view name, std::string_view target) {
  std::string full = *this / name;
  // The target is stored as given and not looked up, so a test can make a dangling link. A
  // relative target counts from the link's own folder.
  Check(::symlink(std::string(target).c_str(), full.c_str()) == 0, "symlink " + full);
  return full;
}

std::string TempTree::Read(std::string_view name) const { return ReadWholeFile(*this / name); }

int MakeFolderChain(const std::string& base, const std::string& component, int levels) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Check(fd >= 0, "open " + base);
  // Each step names one component relative to the open parent, so the total path length does not
  // matter. With levels 0 the descriptor of base itself comes back.
  for (int i = 0; i < levels; ++i) {
    Check(::mkdirat(fd, component.c_str(), 0755) == 0, "mkdirat level " + std::to_string(i));
    const int next = ::openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Check(next >= 0, "openat level " + std::to_string(i));
    ::close(fd);
    fd = next;
  }
  return fd;
}

void WriteFileAt(int dir_fd, const std::string& name, std::string_view contents) {
  const int fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, "openat " + name);
  Check(::write(fd, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size()),
        "write " + name);
  ::close(fd);
}

void EmptyFolderAt(int dir_fd) {
  // A folder's descriptor at a time on the way down, a list of its names at each level.
  const int own = ::dup(dir_fd);
  DIR* dir = own >= 0 ? ::fdopendir(own) : nullptr;
  if (!dir) {
    if (own >= 0) ::close(own);
    return;
  }
  // The names are collected and the stream closed before anything is removed, so the listing is
  // not disturbed by the removals and no stream stays open during the recursion.
  std::vector<std::pair<std::string, bool>> names;
  while (dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name != "." && name != "..") names.emplace_back(name, d->d_type == DT_DIR);
  }
  ::closedir(dir);
  for (const auto& [name, is_dir] : names) {
    // A folder is made accessible first, since one without read or search permission could not be
    // listed or emptied. A symbolic link has a type of its own here, so it is unlinked and its
    // target is left alone.
    if (is_dir) {
      ::fchmodat(dir_fd, name.c_str(), 0755, 0);
      const int sub =
          ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        EmptyFolderAt(sub);
        ::close(sub);
      }
    }
    ::unlinkat(dir_fd, name.c_str(), is_dir ? AT_REMOVEDIR : 0);
  }
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  // readdir gives no particular order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

bool TempTree::Exists(std::string_view name) const {
  struct stat st;
  // lstat looks at the name itself, so a dangling link exists too.
  return ::lstat((*this / name).c_str(), &st) == 0;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
  // had_old_ tells a variable that was unset from one that was empty, so the destructor can
  // restore either. The old value is copied because changing the variable may invalidate the
  // pointer from getenv.
  had_old_ = old != nullptr;
  if (old) old_ = old;
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (had_old_) {
    ::setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  tz_.emplace("TZ", tz);
  ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  // The old TZ has to be back before tzset reads it. Left to the member's own destructor, the
  // restore would come after this body and the C library would keep the test's zone.
  tz_.reset();
  ::tzset();
}

int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  // tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

}  // namespace dirtwin::testing
