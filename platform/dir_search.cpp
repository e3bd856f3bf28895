#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "base/name_rules.h"
#include "base/path_parts.h"
#include "platform/leftovers.h"
#include "platform/mask.h"
#include "platform/name_stat.h"
#include "platform/parallel.h"

namespace dirtwin::platform {
namespace {

// What the examination of a name found, kept with its block until the block is handed on.
struct Examined {
  uint64_t size = 0;
  int64_t mtime_sec = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t mtime_nsec = 0;
  uint32_t attributes = 0;
};

// Size, time and identity only for a regular file: what the listing shows of the others is
// their kind alone.
void Describe(mode_t mode, uint64_t size, int64_t mtime_sec, uint32_t mtime_nsec, uint64_t device,
              uint64_t inode, Examined& out) {
  if (S_ISDIR(mode)) {
    out.attributes = kAttrDirectory;
  } else if (!S_ISREG(mode)) {
    out.attributes = kAttrSystem;
  } else {
    out.attributes = kAttrArchive | (IsReadOnlyMode(mode) ? kAttrReadOnly : 0);
    out.size = size;
    out.mtime_sec = mtime_sec;
    out.mtime_nsec = mtime_nsec;
    out.device = device;
    out.inode = inode;
  }
}

// Fills in what only a stat can tell: type after following links, size, time, write bit.
// Returns the error of a stat that failed for another reason than there being nothing behind
// the name; either way a failed one leaves a system entry (nothing to open).
int Examine(int dir_fd, const char* name, Examined& out) {
  out = Examined{};
  out.attributes = kAttrSystem;
  NameFacts facts;
  if (const int error = StatFollowing(dir_fd, name, facts)) {
    if (NothingThere(error)) return 0;
    out.attributes |= kAttrUnexamined;
    return error;
  }
  Describe(facts.mode, facts.size, facts.mtime_sec, facts.mtime_nsec, facts.device, facts.inode,
           out);
  return 0;
}

constexpr size_t kStatChunk = 2048;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// What the read pass keeps of the matching names until their chunk is handed on: the names of
// one chunk in one block (each followed by its zero), with what the read already told of each.
// kHidden: a hidden name the search was not asked to examine.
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
  NameBytes& operator=(NameBytes&& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    return *this;
  }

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
  size_t first = 0;  // the index of the block's first name in its read's order
  NameBytes bytes;
  std::vector<uint32_t> starts;
  std::vector<Seen> seen;
  std::vector<Examined> examined;  // empty until examined

  size_t Size() const { return seen.size(); }
  bool Full(std::string_view name) const { return Size() == kStatChunk || !bytes.Fits(name); }
  void Add(std::string_view name, unsigned char type, const SearchOptions& options) {
    if (starts.empty()) {
      starts.reserve(kStatChunk);
      seen.reserve(kStatChunk);
    }
    starts.push_back(bytes.Append(name));
    // A hidden name nobody asked for is filtered out by its name alone: never stat'ed, which
    // keeps a folder full of them quick.
    seen.push_back(!options.show_hidden && base::IsHiddenName(name) ? Seen::kHidden
                   : type == DT_DIR                                 ? Seen::kDirectory
                                                                    : Seen::kToStat);
  }
};

// Examines the block's names that need a stat; keeps the first error in `error`.
void ExamineBlock(int dir_fd, NameBlock& block, int& error) {
  block.examined.resize(block.Size());
  for (size_t i = 0; i < block.Size(); ++i) {
    Examined& out = block.examined[i];
    if (block.seen[i] == Seen::kHidden) {
      out.attributes = kAttrHidden;
      continue;
    }
    const char* name = block.bytes.At(block.starts[i]);
    if (block.seen[i] == Seen::kDirectory) {
      out.attributes = kAttrDirectory;
    } else if (int failed = Examine(dir_fd, name, out); failed && !error) {
      error = failed;
    }
    if (base::IsHiddenName(name)) out.attributes |= kAttrHidden;
  }
}

// Hands an examined block on as a chunk at `first` and gives its memory back.
void HandOn(NameBlock&& taken, size_t first, size_t worker, SearchSink& sink,
            std::vector<SearchResult>& chunk) {
  NameBlock block = std::move(taken);
  chunk.resize(block.Size());
  for (size_t i = 0; i < block.Size(); ++i) {
    SearchResult& result = chunk[i];
    const Examined& seen = block.examined[i];
    result.name.assign(block.bytes.At(block.starts[i]));
    result.attributes = seen.attributes;
    result.size = seen.size;
    result.mtime_sec = seen.mtime_sec;
    result.mtime_nsec = static_cast<long>(seen.mtime_nsec);
    result.device = seen.device;
    result.inode = seen.inode;
  }
  sink.Take(chunk, first, worker);
}

// The entries of a directory, as getdents64 gives them, read into a buffer of their own.
struct RawEntry {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  // The name and its zero follow d_type at once, up to d_reclen.
  std::string_view Name() const { return reinterpret_cast<const char*>(this) + kNameOffset; }
  static constexpr size_t kNameOffset = 19;
};

class EntryReader {
 public:
  EntryReader(int fd, size_t buffer_size)
      : fd_(fd), buffer_(new char[buffer_size]), size_(buffer_size) {}
  // The next entry; nullptr at the end, or after a failed read (error() tells why).
  const RawEntry* Next() {
    if (at_ == got_) {
      const ssize_t got = ::getdents64(fd_, buffer_.get(), size_);
      if (got <= 0) {
        error_ = got < 0 ? errno : 0;
        return nullptr;
      }
      got_ = static_cast<size_t>(got);
      at_ = 0;
    }
    const auto* entry = reinterpret_cast<const RawEntry*>(buffer_.get() + at_);
    at_ += entry->d_reclen;
    return entry;
  }
  int error() const { return error_; }
  int fd() const { return fd_; }
  // Starts again from a cookie.
  bool Seek(uint64_t cookie) {
    at_ = got_ = 0;
    return ::lseek(fd_, static_cast<off_t>(cookie), SEEK_SET) >= 0;
  }

 private:
  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t size_;
  size_t got_ = 0, at_ = 0;
  int error_ = 0;
};

bool Listed(std::string_view name, std::string_view mask) {
  return name != "." && name != ".." && MaskMatches(mask, name);
}

// A name a killed command of this program left, removed as it is read: never listed.
bool IsLeftover(int dir_fd, std::string_view name) {
  return name.front() == '.' && IsLeftoverName(name) && RemoveLeftover(dir_fd, name);
}

// Counts the names read for whoever watches the search, and tells when it is to stop.
class Progress {
 public:
  explicit Progress(SearchControl* control) : control_(control) {}
  ~Progress() { Flush(); }
  // One more name read; whether the search is to stop.
  bool Step() {
    if (!control_ || ++unreported_ < kReportEvery) return false;
    Flush();
    return control_->cancel.load(std::memory_order_relaxed);
  }
  void Flush() {
    if (control_ && unreported_)
      control_->names_read.fetch_add(unreported_, std::memory_order_relaxed);
    reported_ += unreported_;
    unreported_ = 0;
  }
  size_t Reported() const { return reported_; }

 private:
  static constexpr size_t kReportEvery = 256;
  SearchControl* control_;
  size_t unreported_ = 0;
  size_t reported_ = 0;
};

bool Cancelled(SearchControl* control) {
  return control && control->cancel.load(std::memory_order_relaxed);
}

std::error_code ErrorCode(int error) {
  return error ? std::error_code(error, std::generic_category()) : std::error_code();
}

// The read in one pass: one thread reads the names into blocks while others examine each block
// as it is complete. The count is known only at the end of the read, and the sink hears it
// before any chunk, so the examined blocks wait until then; the rest are handed on as soon as
// they are examined.
class OnePassSearch {
 public:
  OnePassSearch(int dir_fd, std::string_view mask, SearchSink& sink, SearchControl* control,
                SearchOptions options)
      : dir_fd_(dir_fd), mask_(mask), sink_(sink), control_(control), options_(options) {}

  std::error_code Run() {
    const size_t workers = WorkerCount(SIZE_MAX, 1);
    EntryReader reader(dir_fd_, kBufferSize);
    NameBlock block;
    size_t count = 0;
    int read_error = 0;
    bool cancelled = false;
    {
      Progress progress(control_);
      while (const RawEntry* entry = reader.Next()) {
        if (progress.Step()) {
          cancelled = true;
          break;
        }
        const std::string_view name = entry->Name();
        if (IsLeftover(dir_fd_, name) || !Listed(name, mask_)) continue;
        if (block.Full(name)) {
          Publish(std::move(block));
          block = NameBlock();
          block.first = count;
          // A worker for each block published while the read goes on, as many as there are.
          if (threads_.size() + 1 < workers)
            threads_.emplace_back([this, w = threads_.size() + 1] { Work(w); });
        }
        block.Add(name, entry->d_type, options_);
        ++count;
      }
      read_error = reader.error();
    }
    if (cancelled) {
      Stop();
      return ErrorCode(ECANCELED);
    }
    if (block.Size()) Publish(std::move(block));
    sink_.Found(count);
    {
      std::lock_guard lock(mutex_);
      found_ = true;
    }
    ready_.notify_all();
    Work(0);
    for (std::thread& thread : threads_) thread.join();
    if (stopped_) return ErrorCode(ECANCELED);
    return ErrorCode(read_error ? read_error : first_stat_error_);
  }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;

  void Publish(NameBlock&& block) {
    {
      std::lock_guard lock(mutex_);
      blocks_.push_back(std::move(block));
    }
    ready_.notify_one();
  }

  // The error of the first block in directory order that had one, whichever thread examined it.
  void KeepError(size_t first, int error) {
    std::lock_guard lock(mutex_);
    if (first < first_error_block_) {
      first_error_block_ = first;
      first_stat_error_ = error;
    }
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  void Work(size_t worker) {
    // A descriptor of its own: threads that share one contend for its count of users.
    FileDescriptor own(::openat(dir_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int dir_fd = own.get() >= 0 ? own.get() : dir_fd_;
    std::vector<NameBlock*> held;  // examined before the count was told
    std::vector<SearchResult> chunk;
    for (;;) {
      NameBlock* block = nullptr;
      bool found = false;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return stopped_ || found_ || next_ < blocks_.size(); });
        if (stopped_) return;
        found = found_;
        if (next_ < blocks_.size()) block = &blocks_[next_++];
      }
      if (found) {
        for (NameBlock* done : held) HandOn(std::move(*done), done->first, worker, sink_, chunk);
        held.clear();
      }
      if (!block) return;
      if (Cancelled(control_)) {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        ready_.notify_all();
        return;
      }
      int error = 0;
      ExamineBlock(dir_fd, *block, error);
      if (error) KeepError(block->first, error);
      if (found) {
        HandOn(std::move(*block), block->first, worker, sink_, chunk);
      } else {
        held.push_back(block);
      }
    }
  }

  const int dir_fd_;
  const std::string_view mask_;
  SearchSink& sink_;
  SearchControl* const control_;
  const SearchOptions options_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<NameBlock> blocks_;  // published; a deque, so a block stays where it is
  size_t next_ = 0;               // the first block no worker has taken
  bool found_ = false;            // the count was told: blocks may be handed on
  bool stopped_ = false;          // asked to stop
  size_t first_error_block_ = SIZE_MAX;
  int first_stat_error_ = 0;
};

// ext4 hands out a hash-indexed directory in the order of its names' hashes, and its cookies
// (d_off, and the offsets lseek takes) are positions in that order: the major hash shifted down
// by one (its lowest bit is always clear) in the high half, the minor hash in the low half.
// Ranges are cut on the high half alone, which never decreases along the order; seeking to a
// range's start gives exactly the names from there on.
constexpr uint64_t kHighHalves = uint64_t{1} << 31;
// Below this a directory is read in one pass: the threads would cost more than they save.
constexpr off_t kMinRangedSize = 256 * 1024;
// A range's getdents64 buffer: larger ones read no faster, and each is touched page by page.
constexpr size_t kRangeBufferSize = 256 * 1024;

bool HasHashIndex(int fd) {
  struct statfs fs;
  int flags = 0;
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == EXT4_SUPER_MAGIC &&
         ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_INDEX_FL) != 0;
}

struct HashRange {
  uint64_t begin = 0, end = 0;  // high halves
  std::vector<NameBlock> blocks;
  size_t count = 0;
  int read_error = 0;
  int stat_error = 0;
  // Its first name was followed at once by one beyond the range: that name may lie beyond it
  // too (the range held nothing of its own), and is then the first of a later range.
  bool first_unsure = false;
  bool out_of_order = false;  // cookies that are no hash positions: the ranges are not used
  bool cancelled = false;
};

// Reads the names of one range on a descriptor of the thread's own.
void ReadRange(EntryReader& reader, std::string_view mask, const SearchOptions& options,
               HashRange& range, Progress& progress) {
  const uint64_t begin_cookie = range.begin << 32;
  if (!reader.Seek(begin_cookie)) {
    range.out_of_order = true;
    return;
  }
  // Each entry's d_off is where the next one begins: a name is known to lie in the range by the
  // cookie before it, and the read stops after the name whose next one lies beyond.
  uint64_t last = begin_cookie;
  bool first = true;
  while (const RawEntry* entry = reader.Next()) {
    if (progress.Step()) {
      range.cancelled = true;
      return;
    }
    const uint64_t next = static_cast<uint64_t>(entry->d_off);
    if (next < last) {
      range.out_of_order = true;
      return;
    }
    last = next;
    const std::string_view name = entry->Name();
    if (!IsLeftover(reader.fd(), name) && Listed(name, mask)) {
      if (range.blocks.empty() || range.blocks.back().Full(name)) {
        range.blocks.emplace_back().first = range.count;
      }
      range.blocks.back().Add(name, entry->d_type, options);
      ++range.count;
      if (first && range.begin > 0 && (next >> 32) >= range.end) range.first_unsure = true;
    }
    first = false;
    if ((next >> 32) >= range.end) break;
  }
  range.read_error = reader.error();
}

bool RangeHolds(const HashRange& range, std::string_view name) {
  for (const NameBlock& block : range.blocks) {
    for (uint32_t start : block.starts) {
      if (name == block.bytes.At(start)) return true;
    }
  }
  return false;
}

// Drops the unsure first names that a later range holds; the last range that holds a name keeps
// it, so no name is listed twice even while the directory changes.
void DropNamesOfLaterRanges(std::vector<HashRange>& ranges) {
  for (size_t r = ranges.size(); r-- > 0;) {
    HashRange& range = ranges[r];
    if (!range.first_unsure || range.count != 1) continue;
    const std::string_view name = range.blocks.front().bytes.At(range.blocks.front().starts[0]);
    for (size_t later = r + 1; later < ranges.size(); ++later) {
      if (RangeHolds(ranges[later], name)) {
        range.blocks.clear();
        range.count = 0;
        break;
      }
    }
  }
}

// The read by ranges of the hash order, each thread with its own descriptor of the directory
// (opened from the search's, so a directory put in its place meanwhile is never read). False
// when the ranges could not be used: nothing was handed on, and the read is to be done in one
// pass.
bool SearchByRanges(int dir_fd, std::string_view mask, const SearchOptions& options,
                    const ReadPlan& plan, SearchSink& sink, SearchControl* control,
                    std::error_code& result) {
  std::vector<HashRange> ranges;
  const size_t threads = WorkerCount(SIZE_MAX, 1);
  if (plan.range_starts.empty()) {
    for (size_t t = 0; t < threads; ++t) ranges.emplace_back().begin = kHighHalves * t / threads;
  } else {
    ranges.emplace_back();
    for (uint32_t start : plan.range_starts) {
      if (start > ranges.back().begin && start < kHighHalves) ranges.emplace_back().begin = start;
    }
  }
  for (size_t r = 0; r + 1 < ranges.size(); ++r) ranges[r].end = ranges[r + 1].begin;
  ranges.back().end = UINT64_MAX;

  // Thread w reads ranges w, w + n, ...; its descriptor seeks afresh for each. Once every range
  // is read the count is known: each thread then examines the names it read and hands them on.
  const size_t readers = std::min(threads, ranges.size());
  std::atomic<size_t> reported = 0;
  std::atomic<bool> failed = false;
  bool go_on = false, cancelled = false;
  std::vector<size_t> firsts(ranges.size());
  std::exception_ptr thrown;
  const auto all_read = [&]() noexcept {
    for (const HashRange& range : ranges) {
      if (range.out_of_order) failed = true;
      cancelled = cancelled || range.cancelled;
    }
    if (failed || cancelled) return;
    DropNamesOfLaterRanges(ranges);
    size_t count = 0;
    for (size_t r = 0; r < ranges.size(); ++r) {
      firsts[r] = count;
      count += ranges[r].count;
    }
    try {
      sink.Found(count);
      go_on = true;
    } catch (...) {
      thrown = std::current_exception();
    }
  };
  std::barrier<decltype(all_read)> read_all(static_cast<std::ptrdiff_t>(readers), all_read);
  std::atomic<bool> stopped = false;
  const auto read = [&](size_t worker) {
    FileDescriptor fd(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) failed = true;
    {
      EntryReader reader(fd.get(), fd.get() < 0 ? 0 : kRangeBufferSize);
      Progress progress(control);
      for (size_t r = worker; fd.get() >= 0 && r < ranges.size(); r += readers) {
        ReadRange(reader, mask, options, ranges[r], progress);
        if (ranges[r].cancelled) break;
      }
      progress.Flush();
      reported += progress.Reported();
    }
    read_all.arrive_and_wait();
    if (!go_on) return;
    std::vector<SearchResult> chunk;
    for (size_t r = worker; r < ranges.size(); r += readers) {
      HashRange& range = ranges[r];
      for (NameBlock& block : range.blocks) {
        if (Cancelled(control)) {
          stopped = true;
          return;
        }
        ExamineBlock(fd.get(), block, range.stat_error);
        HandOn(std::move(block), firsts[r] + block.first, worker, sink, chunk);
      }
    }
  };
  {
    std::vector<std::thread> helpers;
    for (size_t w = 1; w < readers; ++w) helpers.emplace_back(read, w);
    read(0);
    for (std::thread& helper : helpers) helper.join();
  }
  if (thrown) std::rethrow_exception(thrown);
  if (cancelled || stopped) {
    result = ErrorCode(ECANCELED);
    return true;
  }
  if (failed) {
    if (control) control->names_read.fetch_sub(reported, std::memory_order_relaxed);
    return false;
  }
  // A read that failed part way first, in the ranges' order; then a stat's error.
  int error = 0;
  for (const HashRange& range : ranges) {
    if (!error) error = range.read_error;
  }
  for (const HashRange& range : ranges) {
    if (!error) error = range.stat_error;
  }
  result = ErrorCode(error);
  return true;
}

}  // namespace

std::error_code SearchDirectory(std::string_view spec, SearchSink& sink, SearchControl* control,
                                const ReadPlan& plan, bool* by_ranges, SearchOptions options) {
  if (by_ranges) *by_ranges = false;
  const base::SpecParts parts = base::SplitSpec(spec);
  if (parts.directory.empty()) return std::make_error_code(std::errc::no_such_file_or_directory);
  const std::string directory(parts.directory);
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return ErrorCode(errno);
  struct stat folder_st;
  const bool known = ::fstat(dir.get(), &folder_st) == 0;
  if (known) sink.Opened(FileIdentity::Of(folder_st));

  if (known && WorkerCount(SIZE_MAX, 1) > 1 &&
      (plan.force_ranges || folder_st.st_size >= kMinRangedSize) && HasHashIndex(dir.get())) {
    std::error_code result;
    if (SearchByRanges(dir.get(), parts.last, options, plan, sink, control, result)) {
      if (by_ranges) *by_ranges = true;
      return result;
    }
  }
  return OnePassSearch(dir.get(), parts.last, sink, control, options).Run();
}

std::error_code SearchDirectory(std::string_view spec, SearchSink& sink, SearchControl* control,
                                SearchOptions options) {
  return SearchDirectory(spec, sink, control, ReadPlan{}, nullptr, options);
}

std::error_code SearchDirectory(std::string_view spec, std::vector<SearchResult>& out,
                                SearchOptions options) {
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
  return SearchDirectory(spec, collect, nullptr, options);
}

}  // namespace dirtwin::platform
