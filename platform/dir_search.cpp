#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
#include <string>
#include <utility>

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
    result.attributes = kAttrArchive | (IsReadOnlyMode(st.st_mode) ? kAttrReadOnly : 0);
    result.size = static_cast<uint64_t>(st.st_size);
    result.mtime_sec = static_cast<int64_t>(st.st_mtim.tv_sec);
    result.mtime_nsec = st.st_mtim.tv_nsec;
    result.device = static_cast<uint64_t>(st.st_dev);
    result.inode = static_cast<uint64_t>(st.st_ino);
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

namespace {

// What the read pass keeps of the matching names until their chunk is handed on: the names of
// one chunk in one block (each followed by its zero), with what the read already told of each.
enum class Seen : uint8_t { kToStat, kHidden, kDirectory };

// The bytes of one block's names, mapped from the system and given back the moment the block is
// done, never kept by the allocator for later: only the pages written become resident.
class NameBytes {
 public:
  static constexpr size_t kCapacity = kStatChunk * (NAME_MAX + 1);
  NameBytes() {
    void* at =
        ::mmap(nullptr, kCapacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    bytes_ = static_cast<char*>(at);
  }
  ~NameBytes() {
    if (bytes_) ::munmap(bytes_, kCapacity);
  }
  NameBytes(NameBytes&& other) noexcept
      : bytes_(std::exchange(other.bytes_, nullptr)), size_(other.size_) {}
  NameBytes& operator=(NameBytes&&) = delete;

  // Whether a name and its zero still fit. Most names are at most NAME_MAX bytes, but a file
  // system that counts a name's length in UTF-16 characters may give up to three times that.
  bool Fits(std::string_view name) const { return size_ + name.size() + 1 <= kCapacity; }
  // Appends a name and its zero, which fit; returns where it starts.
  uint32_t Append(std::string_view name) {
    const uint32_t start = static_cast<uint32_t>(size_);
    std::copy(name.begin(), name.end(), bytes_ + size_);
    bytes_[size_ + name.size()] = '\0';
    size_ += name.size() + 1;
    return start;
  }
  const char* At(uint32_t start) const { return bytes_ + start; }

 private:
  char* bytes_ = nullptr;
  size_t size_ = 0;
};

struct NameBlock {
  size_t first = 0;  // the directory order index of the block's first name
  NameBytes bytes;
  std::vector<uint32_t> starts;
  std::vector<Seen> seen;
};

// Reads every name of the directory that matches the mask into blocks of kStatChunk names at
// the most (fewer where long names fill a block's bytes first);
// returns the error of a read that failed part way (what was read is kept), ECANCELED when
// asked to stop.
int ReadAllNames(DIR* dir, std::string_view mask, std::vector<NameBlock>& blocks, size_t& count,
                 SearchControl* control) {
  constexpr size_t kReportEvery = 256;
  size_t unreported = 0;
  for (;;) {
    if (control && ++unreported == kReportEvery) {
      control->names_read.fetch_add(unreported, std::memory_order_relaxed);
      unreported = 0;
      if (control->cancel.load(std::memory_order_relaxed)) return ECANCELED;
    }
    errno = 0;
    dirent* d = ::readdir(dir);
    if (d == nullptr) {
      if (control) control->names_read.fetch_add(unreported, std::memory_order_relaxed);
      return errno;  // 0 at the end
    }
    std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    if (!MaskMatches(mask, name)) continue;
    if (blocks.empty() || blocks.back().seen.size() == kStatChunk ||
        !blocks.back().bytes.Fits(name)) {
      blocks.emplace_back().first = count;
      blocks.back().starts.reserve(kStatChunk);
      blocks.back().seen.reserve(kStatChunk);
    }
    NameBlock& block = blocks.back();
    block.starts.push_back(block.bytes.Append(name));
    // Hidden: filtered out by its name alone, so it is never stat'ed.
    block.seen.push_back(name.front() == '.'   ? Seen::kHidden
                         : d->d_type == DT_DIR ? Seen::kDirectory
                                               : Seen::kToStat);
    ++count;
  }
}

}  // namespace

std::error_code SearchDirectory(std::string_view spec, SearchSink& sink, SearchControl* control) {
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
  struct stat folder_st;
  if (::fstat(fd, &folder_st) == 0) sink.Opened(FileIdentity::Of(folder_st));

  std::vector<NameBlock> blocks;
  size_t count = 0;
  int read_error = ReadAllNames(dir.get(), parts.last, blocks, count, control);
  if (read_error == ECANCELED) return std::error_code(read_error, std::generic_category());
  sink.Found(count);

  // The stat calls block by block on a few threads; each chunk goes to the sink as soon as it
  // is complete and its names are freed, so the results of a large directory never all exist
  // at once. Each worker keeps its first error; the first worker's that has one is reported.
  const int dir_fd = ::dirfd(dir.get());
  std::vector<int> stat_errors(MaxWorkers(), 0);
  std::atomic<bool> cancelled = false;
  ParallelRanges(blocks.size(), 1, [&](size_t begin, size_t end, size_t worker) {
    std::vector<SearchResult> chunk;
    for (size_t b = begin; b < end; ++b) {
      if (control && control->cancel.load(std::memory_order_relaxed)) {
        cancelled = true;
        return;
      }
      NameBlock block = std::move(blocks[b]);
      chunk.clear();
      for (size_t i = 0; i < block.seen.size(); ++i) {
        SearchResult& result = chunk.emplace_back();
        result.name.assign(block.bytes.At(block.starts[i]));
        if (block.seen[i] == Seen::kHidden) {
          result.attributes = kAttrHidden;
        } else if (block.seen[i] == Seen::kDirectory) {
          result.attributes = kAttrDirectory;
        } else if (int error = StatEntry(dir_fd, result); error && !stat_errors[worker]) {
          stat_errors[worker] = error;
        }
      }
      sink.Take(chunk, block.first, worker);
    }
  });
  if (cancelled) return std::error_code(ECANCELED, std::generic_category());
  for (int error : stat_errors) {
    if (read_error == 0) read_error = error;
  }
  return read_error ? std::error_code(read_error, std::generic_category()) : std::error_code();
}

std::error_code SearchDirectory(std::string_view spec, std::vector<SearchResult>& out) {
  // Each chunk is put at its place in directory order.
  class Collect : public SearchSink {
   public:
    explicit Collect(std::vector<SearchResult>& out) : out_(out), base_(out.size()) {}
    void Found(size_t count) override { out_.resize(base_ + count); }
    void Take(std::vector<SearchResult>& chunk, size_t first, size_t) override {
      std::move(chunk.begin(), chunk.end(), out_.begin() + static_cast<ptrdiff_t>(base_ + first));
    }

   private:
    std::vector<SearchResult>& out_;
    size_t base_;
  } collect(out);
  return SearchDirectory(spec, collect);
}

}  // namespace dirtwin::platform
