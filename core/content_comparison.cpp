#include "core/content_comparison.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "base/unique_fd.h"
#include "core/snapshot_contents.h"
#include "platform/parallel.h"
#include "platform/system_error.h"

namespace dirtwin::core {
namespace {

constexpr size_t kBlock = size_t{1} << 20;

// Whether the device of a file is a rotating disk, from the block device's queue (a partition's
// is its disk's); unknown devices (tmpfs, network, FUSE) count as not rotating.
bool Rotating(uint64_t device) {
  const unsigned major_number = major(static_cast<dev_t>(device));
  const unsigned minor_number = minor(static_cast<dev_t>(device));
  for (const char* queue : {"queue/rotational", "../queue/rotational"}) {
    char path[96];
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/%s", major_number, minor_number, queue);
    std::ifstream file(path);
    int value = 0;
    if (file >> value) return value == 1;
  }
  return false;
}

// Reads up to size bytes at offset; the count read (short only at the end of the file), or -1
// with errno.
ssize_t ReadBlock(int fd, char* buffer, size_t size, off_t offset) {
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, buffer + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

struct Verdict {
  ContentState state = ContentState::kNotCompared;
  std::string path;  // the file that failed
  std::string error;
};

Verdict Of(ContentState state) { return {state, {}, {}}; }

class PairReader {
 public:
  PairReader(int source_dir, int target_dir, std::string_view source_path,
             std::string_view target_path, ContentProgress& progress)
      : dirs_{source_dir, target_dir},
        paths_{std::string(source_path), std::string(target_path)},
        progress_(progress),
        buffers_{std::make_unique<char[]>(kBlock), std::make_unique<char[]>(kBlock)} {}

  Verdict Compare(const FileEntry& source, const FileEntry& target) {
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
        return {ContentState::kFailed, paths_[k] + name, "not a regular file"};
      // Another file, or this one changed since it was listed: not the pair that was shown.
      if (!entries[k]->identity().Matches(st, false)) return Of(ContentState::kDifferent);
      ::posix_fadvise(fds[k].get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    const uint64_t size = source.size();
    for (uint64_t offset = 0; offset < size || offset == 0; offset += kBlock) {
      if (progress_.cancel.load(std::memory_order_relaxed)) return Of(ContentState::kNotCompared);
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, size - offset));
      ssize_t got[2];
      for (int k = 0; k < 2; ++k) {
        got[k] = ReadBlock(fds[k].get(), buffers_[k].get(), want, static_cast<off_t>(offset));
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
      if (want == 0) break;
    }
    // A file written to while read no longer holds what was compared.
    for (int k = 0; k < 2; ++k) {
      struct stat st;
      if (::fstat(fds[k].get(), &st) != 0) return Failed(k, std::string(entries[k]->name()), errno);
      if (!entries[k]->identity().Matches(st, false)) return Of(ContentState::kDifferent);
    }
    return Of(ContentState::kSame);
  }

 private:
  Verdict Failed(int side, const std::string& name, int error) {
    return {ContentState::kFailed, paths_[side] + name, platform::SystemErrorText(error)};
  }

  int dirs_[2];
  std::string paths_[2];
  ContentProgress& progress_;
  std::unique_ptr<char[]> buffers_[2];
};

std::string WithSlash(std::string_view dir) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

}  // namespace

ContentVerdicts CompareContents(const Comparison& comparison, std::string_view source_dir,
                                std::string_view target_dir, ContentProgress& progress) {
  // A snapshot's files are not at hand: their hashes stand for them.
  if (comparison.List(Side::kSource).Snapshot() || comparison.List(Side::kTarget).Snapshot()) {
    return CompareAgainstSnapshot(comparison, source_dir, target_dir, progress);
  }
  ContentVerdicts out;
  uint64_t bytes = 0;
  for (const auto& [s, t] : comparison.Pairs()) {
    // Pairs of different sizes differ without being read.
    if (s->size() != t->size()) continue;
    out.pairs.push_back({s, t, ContentState::kNotCompared, {}, {}});
    bytes += 2 * s->size();
  }
  auto& pairs = out.pairs;
  progress.bytes_total = bytes;
  progress.pairs_total = pairs.size();
  if (pairs.empty()) return out;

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
      return out;
    }
  }

  // One reader where a side lies on a rotating disk, its files in the order of their inodes
  // (close to their order on such a disk); every core otherwise.
  const bool rotating = Rotating(pairs.front().source->identity().device) ||
                        Rotating(pairs.front().target->identity().device);
  if (rotating) {
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
      return a.source->identity().inode < b.source->identity().inode;
    });
  }
  const size_t threads =
      rotating ? 1 : std::max<size_t>(1, std::min(platform::MaxWorkers(), pairs.size()));
  std::atomic<size_t> next{0};
  auto work = [&] {
    PairReader reader(dirs[0].get(), dirs[1].get(), paths[0], paths[1], progress);
    for (size_t i; (i = next.fetch_add(1)) < pairs.size();) {
      if (progress.cancel.load(std::memory_order_relaxed)) break;
      Verdict v = reader.Compare(*pairs[i].source, *pairs[i].target);
      pairs[i].state = v.state;
      pairs[i].path = std::move(v.path);
      pairs[i].error = std::move(v.error);
      progress.pairs_done.fetch_add(1, std::memory_order_relaxed);
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  return out;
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
