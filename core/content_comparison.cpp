#include "core/content_comparison.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_set>

#include "base/unique_fd.h"
#include "core/snapshot_contents.h"
#include "platform/file_identity.h"
#include "platform/file_reading.h"
#include "platform/system_error.h"

namespace dirtwin::core {
namespace {

// Both blocks of a pair stay in a core's own cache while they are compared, and a cancel
// takes effect within one of them.
constexpr size_t kBlock = size_t{256} << 10;
// The one reader of a rotating disk goes from one file of a pair to the other between blocks:
// larger ones, fewer seeks.
constexpr size_t kDiskBlock = size_t{4} << 20;
// The files the kernel makes up are read in pieces it is sure to give at once: some of them
// allocate the whole of a read's count first, and refuse 4 MiB.
constexpr size_t kKernelBlock = size_t{64} << 10;

struct Verdict {
  ContentState state = ContentState::kNotCompared;
  std::vector<ContentFailure> failures;  // for kFailed
  // For a read of the cache only: the pair is left to the waiting reader from this offset,
  // which checks that both files are still as they were stamped when first opened.
  bool deferred = false;
  uint64_t resume = 0;
  platform::ReadStamp stamps[2];
};

Verdict Of(ContentState state) { return {state, {}, false, 0, {}}; }

class PairReader {
 public:
  PairReader(int source_dir, int target_dir, std::string_view source_path,
             std::string_view target_path, const bool inodes_kept[2], ContentProgress& progress,
             size_t block)
      : dirs_{source_dir, target_dir},
        inodes_kept_{inodes_kept[0], inodes_kept[1]},
        paths_{std::string(source_path), std::string(target_path)},
        progress_(progress),
        block_(block),
        buffers_{std::make_unique<char[]>(block), std::make_unique<char[]>(block)} {}

  // Compares the pair from offset start on; a pair resumed there gives the stamps its files
  // had when it was first opened. With kCachedOnly, the first block that is not in the cache
  // leaves the pair deferred, at that block.
  Verdict Compare(const FileEntry& source, const FileEntry& target, platform::BlockRead how,
                  uint64_t start, const platform::ReadStamp* resumed = nullptr) {
    const FileEntry* entries[2] = {&source, &target};
    base::UniqueFd fds[2];
    std::string names[2];
    platform::ReadStamp stamps[2];
    bool kernel[2] = {false, false};
    Verdict failed{ContentState::kFailed, {}, false, 0, {}};
    bool changed = false;
    // Both files are opened, so that each one that cannot be read is named.
    for (int k = 0; k < 2; ++k) {
      names[k] = std::string(entries[k]->name());
      // Non-blocking, so a FIFO that took the name since the listing is never waited on.
      fds[k] = base::UniqueFd(
          ::openat(dirs_[k], names[k].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
      struct stat st;
      if (!fds[k].valid() || ::fstat(fds[k].get(), &st) != 0) {
        const int error = errno;
        failed.failures.push_back({paths_[k] + names[k], platform::SystemErrorText(error)});
        continue;
      }
      if (!S_ISREG(st.st_mode)) {
        failed.failures.push_back({paths_[k] + names[k], "not a regular file"});
        continue;
      }
      stamps[k] = platform::ReadStamp::Of(st);
      kernel[k] = OnKernelFileSystem(k, fds[k].get(), stamps[k].identity.device);
      // Another file, or this one changed since it was listed or since the pair was begun: not
      // the pair that was shown. A file the kernel makes up has no size or time to hold to.
      if (!kernel[k] && (!entries[k]->identity().Matches(st, inodes_kept_[k]) ||
                         (resumed && !(resumed[k] == stamps[k])))) {
        changed = true;
      }
    }
    if (!failed.failures.empty()) return failed;
    if (changed) return Of(ContentState::kChanged);
    // Read to the end of both, whatever their sizes say; such files are never in the cache.
    const bool to_the_end = kernel[0] || kernel[1];
    auto deferred_at = [&](uint64_t offset) {
      Verdict v = Of(ContentState::kNotCompared);
      v.deferred = true;
      v.resume = offset;
      v.stamps[0] = stamps[0];
      v.stamps[1] = stamps[1];
      return v;
    };
    if (to_the_end && how == platform::BlockRead::kCachedOnly) return deferred_at(start);
    if (how == platform::BlockRead::kWaiting) {
      for (int k = 0; k < 2; ++k) {
        ::posix_fadvise(fds[k].get(), static_cast<off_t>(start), 0, POSIX_FADV_SEQUENTIAL);
      }
    }
    // Whether the files of the disk are still as they were when opened, named as they were.
    auto unchanged = [&] {
      for (int k = 0; k < 2; ++k) {
        if (!kernel[k] &&
            !platform::StillAsStamped(fds[k].get(), dirs_[k], names[k].c_str(), stamps[k])) {
          return false;
        }
      }
      return true;
    };
    auto read_failed = [&](int k) {
      const int error = errno;
      failed.failures.push_back({paths_[k] + names[k], platform::SystemErrorText(error)});
      return failed;
    };
    const uint64_t size = source.size();
    uint64_t offset = start;
    for (;;) {
      if (progress_.cancel.load(std::memory_order_relaxed)) return Of(ContentState::kNotCompared);
      if (!to_the_end && offset >= size) break;
      const size_t want = to_the_end
                              ? std::min(block_, kKernelBlock)
                              : static_cast<size_t>(std::min<uint64_t>(block_, size - offset));
      ssize_t got[2];
      for (int k = 0; k < 2; ++k) {
        got[k] = platform::ReadBlock(fds[k].get(), buffers_[k].get(), want,
                                     static_cast<off_t>(offset), how);
        if (got[k] < 0 && errno == EAGAIN && how == platform::BlockRead::kCachedOnly) {
          return deferred_at(offset);
        }
        if (got[k] < 0) return read_failed(k);
      }
      // Shorter than listed: cut while read.
      if (!to_the_end &&
          (got[0] != static_cast<ssize_t>(want) || got[1] != static_cast<ssize_t>(want))) {
        return Of(ContentState::kChanged);
      }
      if (!to_the_end) progress_.bytes_done.fetch_add(2 * want, std::memory_order_relaxed);
      // Bytes that differ may be the work of a writer meanwhile: then no verdict holds.
      if (got[0] != got[1] ||
          std::memcmp(buffers_[0].get(), buffers_[1].get(), static_cast<size_t>(got[0])) != 0) {
        return Of(unchanged() ? ContentState::kDifferent : ContentState::kChanged);
      }
      offset += static_cast<uint64_t>(got[0]);
      if (to_the_end && got[0] < static_cast<ssize_t>(want)) break;  // both at their ends
    }
    // A file of the disk holds what it was listed with, to its end and not beyond: one longer
    // than listed changed while it was compared.
    for (int k = 0; k < 2; ++k) {
      if (kernel[k]) continue;
      if (to_the_end) {
        if (offset != entries[k]->size()) return Of(ContentState::kChanged);
        continue;
      }
      char byte;
      const ssize_t more = platform::ReadBlock(fds[k].get(), &byte, 1, static_cast<off_t>(size),
                                               platform::BlockRead::kWaiting);
      if (more < 0) return read_failed(k);
      if (more > 0) return Of(ContentState::kChanged);
    }
    // A file written to while read no longer holds what was compared, even with its time put
    // back; nor does a name that another file took meanwhile.
    return Of(unchanged() ? ContentState::kSame : ContentState::kChanged);
  }

 private:
  // Whether a side's file lies on a file system the kernel makes up; asked again only when
  // the side's files move to another device.
  bool OnKernelFileSystem(int side, int fd, uint64_t device) {
    if (kernel_devices_[side] != device) {
      kernel_devices_[side] = device;
      kernel_[side] = platform::OnKernelFileSystem(fd);
    }
    return kernel_[side];
  }

  int dirs_[2];
  bool inodes_kept_[2];  // the folder's file system keeps a file's inode number
  std::string paths_[2];
  ContentProgress& progress_;
  size_t block_;
  std::unique_ptr<char[]> buffers_[2];
  std::optional<uint64_t> kernel_devices_[2];
  bool kernel_[2] = {false, false};
};

std::string WithSlash(std::string_view dir) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

// Every core the machine has.
size_t Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

ContentVerdicts PairsToCompare(const Comparison& comparison, std::string_view source_dir,
                               std::string_view target_dir) {
  bool kernel = false;
  base::UniqueFd dirs[2];
  const std::string_view sides[2] = {source_dir, target_dir};
  for (int k = 0; k < 2; ++k) {
    if (sides[k].empty()) continue;
    dirs[k] =
        base::UniqueFd(::open(std::string(sides[k]).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    kernel = kernel || (dirs[k].valid() && platform::OnKernelFileSystem(dirs[k].get()));
  }
  // A file of a folder of the disk may still be the kernel's, through a link: such a file lists
  // at 0 bytes, so only an empty one is opened to ask what holds it.
  auto kernel_file = [&dirs](int k, const FileEntry& entry) {
    if (entry.size() != 0 || !dirs[k].valid()) return false;
    const base::UniqueFd fd(::openat(dirs[k].get(), std::string(entry.name()).c_str(),
                                     O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    return fd.valid() && platform::OnKernelFileSystem(fd.get());
  };
  ContentVerdicts out;
  for (const auto& [s, t] : comparison.Pairs()) {
    if (kernel || s->size() == t->size() || kernel_file(0, *s) || kernel_file(1, *t)) {
      out.pairs.push_back({s, t, ContentState::kNotCompared, {}});
    }
  }
  return out;
}

void ReadContents(ContentVerdicts& verdicts, std::string_view source_dir,
                  std::string_view target_dir, ContentProgress& progress, ContentReading how) {
  auto& pairs = verdicts.pairs;
  uint64_t bytes = 0;
  for (const ContentVerdicts::Pair& pair : pairs) bytes += 2 * pair.source->size();
  progress.bytes_total = bytes;
  progress.pairs_total = pairs.size();
  if (pairs.empty()) return;

  const std::string paths[2] = {WithSlash(source_dir), WithSlash(target_dir)};
  base::UniqueFd dirs[2];
  for (int k = 0; k < 2; ++k) {
    const std::string dir = paths[k].empty() ? std::string(".") : paths[k];
    dirs[k] = base::UniqueFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirs[k].valid()) {
      const std::string error = platform::SystemErrorText(errno);
      for (auto& pair : pairs) {
        pair.state = ContentState::kFailed;
        pair.failures = {
            {paths[k] + std::string((k == 0 ? pair.source : pair.target)->name()), error}};
      }
      return;
    }
  }
  // Where inode numbers are kept, a file that took a listed name is known as another file.
  const bool inodes_kept[2] = {platform::KeepsInodeNumbers(dirs[0].get()),
                               platform::KeepsInodeNumbers(dirs[1].get())};

  // Runs job(reader, i) for every index of `order` on `threads` threads, the caller's among
  // them, until cancelled.
  auto run = [&](size_t threads, size_t block, const std::vector<size_t>& order, auto job) {
    std::atomic<size_t> next{0};
    auto work = [&] {
      PairReader reader(dirs[0].get(), dirs[1].get(), paths[0], paths[1], inodes_kept, progress,
                        block);
      for (size_t i; (i = next.fetch_add(1)) < order.size();) {
        if (progress.cancel.load(std::memory_order_relaxed)) break;
        job(reader, order[i]);
      }
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < std::min(threads, order.size()); ++t) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
  };
  auto keep = [&](size_t i, Verdict v) {
    pairs[i].state = v.state;
    pairs[i].failures = std::move(v.failures);
    progress.pairs_done.fetch_add(1, std::memory_order_relaxed);
  };
  std::vector<size_t> all(pairs.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;

  const bool rotating = how == ContentReading::kByDevice
                            ? platform::OnRotatingDisk(pairs.front().source->identity().device) ||
                                  platform::OnRotatingDisk(pairs.front().target->identity().device)
                            : how == ContentReading::kCacheThenInOrder;
  if (!rotating) {
    run(Cores(), kBlock, all, [&](PairReader& reader, size_t i) {
      keep(i, reader.Compare(*pairs[i].source, *pairs[i].target, platform::BlockRead::kWaiting, 0));
    });
    return;
  }

  // A rotating disk: first every core takes what the page cache holds, reading nothing from
  // the disk; what is left goes to one reader, its files in the order of their inodes (close
  // to their order on such a disk), each from where the cache ran out.
  struct Resume {
    bool deferred = false;
    uint64_t offset = 0;
    platform::ReadStamp stamps[2];
  };
  std::vector<Resume> resume(pairs.size());
  run(Cores(), kBlock, all, [&](PairReader& reader, size_t i) {
    Verdict v =
        reader.Compare(*pairs[i].source, *pairs[i].target, platform::BlockRead::kCachedOnly, 0);
    if (v.deferred) {
      resume[i] = {true, v.resume, {v.stamps[0], v.stamps[1]}};
    } else {
      keep(i, std::move(v));
    }
  });
  std::vector<size_t> rest;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (resume[i].deferred) rest.push_back(i);
  }
  std::sort(rest.begin(), rest.end(), [&](size_t a, size_t b) {
    return pairs[a].source->identity().inode < pairs[b].source->identity().inode;
  });
  run(1, kDiskBlock, rest, [&](PairReader& reader, size_t i) {
    keep(i, reader.Compare(*pairs[i].source, *pairs[i].target, platform::BlockRead::kWaiting,
                           resume[i].offset, resume[i].stamps));
  });
}

ContentVerdicts CompareContents(const Comparison& comparison, std::string_view source_dir,
                                std::string_view target_dir, ContentProgress& progress,
                                ContentReading how) {
  // A snapshot's files are not at hand: their hashes stand for them.
  if (comparison.List(Side::kSource).Snapshot() || comparison.List(Side::kTarget).Snapshot()) {
    return CompareAgainstSnapshot(comparison, source_dir, target_dir, progress);
  }
  ContentVerdicts verdicts = PairsToCompare(comparison, source_dir, target_dir);
  ReadContents(verdicts, source_dir, target_dir, progress, how);
  return verdicts;
}

std::vector<ContentFailure> TakeContents(Comparison& comparison, const ContentVerdicts& verdicts) {
  std::vector<ContentFailure> failures;
  std::unordered_set<std::string> named;
  for (const ContentVerdicts::Pair& pair : verdicts.pairs) {
    const bool failed = pair.state == ContentState::kFailed && !pair.failures.empty();
    comparison.SetContent(*pair.source, *pair.target, pair.state,
                          failed ? pair.failures.front().error : std::string());
    if (!failed) continue;
    // A snapshot without hashes fails every pair in its own name: it is named once.
    for (const ContentFailure& failure : pair.failures) {
      if (named.insert(failure.path).second) failures.push_back(failure);
    }
  }
  return failures;
}

}  // namespace dirtwin::core
