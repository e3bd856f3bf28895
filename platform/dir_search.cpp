#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/path_parts.h"
#include "platform/mask.h"
#include "platform/parallel.h"

namespace dirtwin::platform {
namespace {

// Whether a failed stat means only that there is no file behind the name: it vanished since
// it was read, or it is a broken link (dangling, a loop, through a file, a name too long).
bool NothingThere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

// Fills in what only a stat can tell: type after following links, size, time, write bit.
// Returns the error of a stat that failed for another reason (the entry is then left out).
int StatEntry(int dir_fd, SearchResult& result) {
  struct stat st;
  if (::fstatat(dir_fd, result.name.c_str(), &st, 0) != 0) {
    const int error = errno;
    result.attributes = kAttrSystem;  // nothing to open
    return NothingThere(error) ? 0 : error;
  }
  if (S_ISDIR(st.st_mode)) {
    result.attributes = kAttrDirectory;
  } else if (!S_ISREG(st.st_mode)) {
    result.attributes = kAttrSystem;
  } else {
    result.attributes = kAttrArchive | ((st.st_mode & S_IWUSR) ? 0 : kAttrReadOnly);
    result.size = static_cast<uint64_t>(st.st_size);
    result.mtime_sec = static_cast<int64_t>(st.st_mtim.tv_sec);
    result.mtime_nsec = st.st_mtim.tv_nsec;
  }
  return 0;
}

constexpr size_t kStatChunk = 2048;

class DirHandle {
 public:
  explicit DirHandle(DIR* dir) : dir_(dir) {}
  ~DirHandle() {
    if (dir_) ::closedir(dir_);
  }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

}  // namespace

std::error_code SearchDirectory(std::string_view spec, std::vector<SearchResult>& out) {
  const base::SpecParts parts = base::SplitSpec(spec);
  if (parts.directory.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  const std::string directory(parts.directory);
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::error_code(errno, std::generic_category());
  DirHandle dir(::fdopendir(fd));
  if (!dir.get()) {
    int error = errno;
    ::close(fd);
    return std::error_code(error, std::generic_category());
  }

  std::vector<size_t> to_stat;
  int read_error = 0;
  for (;;) {
    errno = 0;
    dirent* d = ::readdir(dir.get());
    if (d == nullptr) {
      read_error = errno;  // 0 at the end; else the listing keeps what it has
      break;
    }
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    if (!MaskMatches(parts.last, name)) continue;
    SearchResult result;
    result.name.assign(name);
    if (name.front() == '.') {
      // Hidden: filtered out by its name alone, so it is never stat'ed.
      result.attributes = kAttrHidden;
    } else if (d->d_type == DT_DIR) {
      result.attributes = kAttrDirectory;
    } else {
      to_stat.push_back(out.size());
    }
    out.push_back(std::move(result));
  }

  int dir_fd = ::dirfd(dir.get());
  // Each worker keeps its first error; the first worker's that has one is reported.
  std::vector<int> stat_errors(WorkerCount(to_stat.size(), kStatChunk), 0);
  ParallelRanges(to_stat.size(), kStatChunk, [&](size_t begin, size_t end, size_t worker) {
    for (size_t i = begin; i < end; ++i) {
      int error = StatEntry(dir_fd, out[to_stat[i]]);
      if (error != 0 && stat_errors[worker] == 0) stat_errors[worker] = error;
    }
  });
  for (int error : stat_errors) {
    if (read_error == 0) read_error = error;
  }
  return read_error ? std::error_code(read_error, std::generic_category()) : std::error_code();
}

}  // namespace dirtwin::platform
