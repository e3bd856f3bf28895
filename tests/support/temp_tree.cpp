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

TempTree::TempTree(const std::string& base) {
  std::string root = base;
  if (root.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    root = tmp && *tmp ? tmp : "/tmp";
  }
  std::string templ = root + "/dirtwin-test-XXXXXX";
  Check(mkdtemp(templ.data()) != nullptr, "mkdtemp " + templ);
  path_ = templ;
}

TempTree::~TempTree() {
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
  Check(::utimensat(AT_FDCWD, full.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "utimensat " + full);
}

void TempTree::SetMode(std::string_view name, mode_t mode) const {
  std::string full = *this / name;
  Check(::chmod(full.c_str(), mode) == 0, "chmod " + full);
}

std::string TempTree::Dir(std::string_view name) {
  std::string full = *this / name;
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
  Check(::symlink(std::string(target).c_str(), full.c_str()) == 0, "symlink " + full);
  return full;
}

std::string TempTree::Read(std::string_view name) const { return ReadWholeFile(*this / name); }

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
  std::sort(names.begin(), names.end());
  return names;
}

bool TempTree::Exists(std::string_view name) const {
  struct stat st;
  return ::lstat((*this / name).c_str(), &st) == 0;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  const char* old = std::getenv(name);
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
  tz_.reset();
  ::tzset();
}

int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

}  // namespace dirtwin::testing
