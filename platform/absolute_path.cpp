#include "platform/absolute_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace dirtwin::platform {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether a path has a "." or ".." part, which would make its text say other than it leads to.
bool HasDotParts(std::string_view path) {
  size_t pos = 0;
  while (pos <= path.size()) {
    const size_t end = std::min(path.find('/', pos), path.size());
    const std::string_view part = path.substr(pos, end - pos);
    if (part == "." || part == "..") return true;
    pos = end + 1;
  }
  return false;
}

bool IsRealDirectory(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string WorkingDirectory() {
  struct stat here;
  if (::stat(".", &here) != 0) return {};
  if (const char* pwd = std::getenv("PWD"); pwd && pwd[0] == '/' && !HasDotParts(pwd)) {
    struct stat named;
    if (::stat(pwd, &named) == 0 && SameFile(named, here)) return pwd;
  }
  const std::unique_ptr<char, decltype(&std::free)> own(::getcwd(nullptr, 0), &std::free);
  return own ? std::string(own.get()) : std::string();
}

std::string AbsolutePath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string(path);
  const std::string base = WorkingDirectory();
  if (base.empty()) return {};
  const std::string joined = base + "/" + std::string(path);
  std::string out;             // without a final '/'; "" stands for the root
  std::vector<size_t> starts;  // where each part of out begins (at its '/')
  // A ".." that stays is a part like any other, and nothing folds into it.
  std::vector<bool> folds;
  size_t pos = 0;
  while (pos < joined.size()) {
    const size_t end = std::min(joined.find('/', pos), joined.size());
    const std::string_view part = std::string_view(joined).substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (starts.empty()) continue;  // the root's parent is the root
      if (folds.back() && IsRealDirectory(out)) {
        out.resize(starts.back());
        starts.pop_back();
        folds.pop_back();
        continue;
      }
    }
    starts.push_back(out.size());
    folds.push_back(part != "..");
    out += '/';
    out += part;
  }
  if (out.empty() || (!path.empty() && path.back() == '/')) out += '/';
  return out;
}

}  // namespace dirtwin::platform
