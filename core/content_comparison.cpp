#include "core/content_comparison.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "base/unique_fd.h"
#include "core/snapshot_contents.h"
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

struct Verdict {
  ContentState state = ContentState::kNotCompared;
  std::string path;  // the file that failed
  std::string error;
  // For a read of the cache only: the pair is left to the waiting reader from this offset.
  bool deferred = false;
  uint64_t resume = 0;
};

Verdict Of(ContentState state) { return {state, {}, {}, false, 0}; }

class PairReader {
 public:
  PairReader(int source_dir, int target_dir, std::string_view source_path,
             std::string_view target_path, ContentProgress& progress, size_t block)
      : dirs_{source_dir, target_dir},
        paths_{std::string(source_path), std::string(target_path)},
        progress_(progress),
        block_(block),
        buffers_{std::make_unique<char[]>(block), std::make_unique<char[]>(block)} {}

  // Compares the pair from offset start on. With kCachedOnly, the first block that is not in
  // the cache leaves the pair deferred, at that block.
  Verdict Compare(const FileEntry& source, const FileEntry& target, platform::BlockRead how,
                  uint64_t start) {
    const FileEntry* entries[2] = {&source, &target};
    base::UniqueFd fds[2];
    for (int k = 0; k < 2; ++k) {
      const std::string name(entries[k]->name());
      // Non-blocking, so a FIFO that took the name since the listing is never waited on.
      fds[k] = base::UniqueFd(
          ::openat(dirs_[k], name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
      if (!fds[k].valid()) return Failed(k, name, errno);
      struct stat st;
      if (::fstat(fds[k].get(), &st) != 0) return Failed(k, name, errno);
      if (!S_ISREG(st.st_mode))
        return {ContentState::kFailed, paths_[k] + name, "not a regular file", false, 0};
      // Another file, or this one changed since it was listed: not the pair that was shown.
      if (!entries[k]->identity().Matches(st, false)) return Of(ContentState::kDifferent);
      if (how == platform::BlockRead::kWaiting) {
        ::posix_fadvise(fds[k].get(), static_cast<off_t>(start), 0, POSIX_FADV_SEQUENTIAL);
      }
    }
    const uint64_t size = source.size();
    for (uint64_t offset = start; offset < size; offset += block_) {
      if (progress_.cancel.load(std::memory_order_relaxed)) return Of(ContentState::kNotCompared);
      const size_t want = static_cast<size_t>(std::min<uint64_t>(block_, size - offset));
      ssize_t got[2];
      for (int k = 0; k < 2; ++k) {
        got[k] = platform::ReadBlock(fds[k].get(), buffers_[k].get(), want,
                                     static_cast<off_t>(offset), how);
        if (got[k] < 0 && errno == EAGAIN && how == platform::BlockRead::kCachedOnly) {
          return {ContentState::kNotCompared, {}, {}, true, offset};
        }
        if (got[k] < 0) return Failed(k, std::string(entries[k]->name()), errno);
      }
      // Shorter than listed: truncated while read.
      if (got[0] != static_cast<ssize_t>(want) || got[1] != static_cast<ssize_t>(want)) {
        return Of(ContentState::kDifferent);
      }
      progress_.bytes_done.fetch_add(2 * want, std::memory_order_relaxed);
      if (std::memcmp(buffers_[0].get(), buffers_[1].get(), want) != 0) {
        return Of(ContentState::kDifferent);
      }
    }
    // A file written to while read no longer holds what was compared; one truncated to
    // nothing reads as nothing, and is caught here too.
    for (int k = 0; k < 2; ++k) {
      struct stat st;
      if (::fstat(fds[k].get(), &st) != 0) return Failed(k, std::string(entries[k]->name()), errno);
      if (!entries[k]->identity().Matches(st, false)) return Of(ContentState::kDifferent);
    }
    return Of(ContentState::kSame);
  }

 private:
  Verdict Failed(int side, const std::string& name, int error) {
    return {ContentState::kFailed, paths_[side] + name, platform::SystemErrorText(error), false, 0};
  }

  int dirs_[2];
  std::string paths_[2];
  ContentProgress& progress_;
  size_t block_;
  std::unique_ptr<char[]> buffers_[2];
};

std::string WithSlash(std::string_view dir) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

// Every core the machine has.
size_t Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

ContentVerdicts PairsToCompare(const Comparison& comparison) {
  ContentVerdicts out;
  for (const auto& [s, t] : comparison.Pairs()) {
    if (s->size() == t->size()) out.pairs.push_back({s, t, ContentState::kNotCompared, {}, {}});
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
        pair.path = paths[k] + std::string((k == 0 ? pair.source : pair.target)->name());
        pair.error = error;
      }
      return;
    }
  }

  // Runs job(reader, i) for every index of `order` on `threads` threads, the caller's among
  // them, until cancelled.
  auto run = [&](size_t threads, size_t block, const std::vector<size_t>& order, auto job) {
    std::atomic<size_t> next{0};
    auto work = [&] {
      PairReader reader(dirs[0].get(), dirs[1].get(), paths[0], paths[1], progress, block);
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
    pairs[i].path = std::move(v.path);
    pairs[i].error = std::move(v.error);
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
  std::vector<uint64_t> resume(pairs.size(), 0);
  std::vector<char> deferred(pairs.size(), 0);
  run(Cores(), kBlock, all, [&](PairReader& reader, size_t i) {
    Verdict v =
        reader.Compare(*pairs[i].source, *pairs[i].target, platform::BlockRead::kCachedOnly, 0);
    if (v.deferred) {
      deferred[i] = 1;
      resume[i] = v.resume;
    } else {
      keep(i, std::move(v));
    }
  });
  std::vector<size_t> rest;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (deferred[i]) rest.push_back(i);
  }
  std::sort(rest.begin(), rest.end(), [&](size_t a, size_t b) {
    return pairs[a].source->identity().inode < pairs[b].source->identity().inode;
  });
  run(1, kDiskBlock, rest, [&](PairReader& reader, size_t i) {
    keep(i, reader.Compare(*pairs[i].source, *pairs[i].target, platform::BlockRead::kWaiting,
                           resume[i]));
  });
}

ContentVerdicts CompareContents(const Comparison& comparison, std::string_view source_dir,
                                std::string_view target_dir, ContentProgress& progress,
                                ContentReading how) {
  // A snapshot's files are not at hand: their hashes stand for them.
  if (comparison.List(Side::kSource).Snapshot() || comparison.List(Side::kTarget).Snapshot()) {
    return CompareAgainstSnapshot(comparison, source_dir, target_dir, progress);
  }
  ContentVerdicts verdicts = PairsToCompare(comparison);
  ReadContents(verdicts, source_dir, target_dir, progress, how);
  return verdicts;
}

std::vector<ContentFailure> TakeContents(Comparison& comparison, const ContentVerdicts& verdicts) {
  std::vector<ContentFailure> failures;
  for (const ContentVerdicts::Pair& pair : verdicts.pairs) {
    if (pair.state == ContentState::kFailed) failures.push_back({pair.path, pair.error});
    comparison.SetContent(
        *pair.source, *pair.target, pair.state,
        pair.state == ContentState::kFailed ? pair.path + ": " + pair.error : std::string());
  }
  return failures;
}

}  // namespace dirtwin::core
