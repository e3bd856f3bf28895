/*
 * Settles pairs of equal size by hash where at least one list comes from a snapshot. Candidates
 * and progress totals are gathered first, and a snapshot without hashes or a live folder that will
 * not open then fails every candidate at once. Otherwise threads draw pair indexes from one shared
 * counter, and each writes its verdict straight into the pair it drew.
 */
#include "core/snapshot_contents.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "platform/content_hash.h"
#include "platform/system_error.h"

namespace dirtwin::core {
namespace {

// An empty dir stays empty, so a name appended to it remains a relative path instead of becoming
// one under "/".
std::string WithSlash(std::string_view dir) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  return out;
}

}  // namespace

ContentVerdicts CompareAgainstSnapshot(const Comparison& comparison, std::string_view source_dir,
                                       std::string_view target_dir, ContentProgress& progress) {
  // Index 0 is the source and 1 the target, here and in paths, files and live; 1 - live relies on
  // it.
  const std::optional<SnapshotOrigin>* snapshots[2] = {&comparison.List(Side::kSource).Snapshot(),
                                                       &comparison.List(Side::kTarget).Snapshot()};
  const std::string paths[2] = {WithSlash(source_dir), WithSlash(target_dir)};
  ContentVerdicts out;
  uint64_t bytes = 0;
  for (const auto& [s, t] : comparison.Pairs()) {
    // Pairs of different sizes differ without being read.
    if (s->size() != t->size()) continue;
    out.pairs.push_back({s, t, ContentState::kNotCompared, {}});
    // Only bytes that will be read count: a 1000-byte pair adds 1000 with one snapshot and 0 with
    // two.
    for (int k = 0; k < 2; ++k) bytes += *snapshots[k] ? 0 : s->size();
  }
  auto& pairs = out.pairs;
  progress.bytes_total = bytes;
  progress.pairs_total = pairs.size();
  if (pairs.empty()) return out;

  // A snapshot made without hashes cannot tell what its files held.
  for (int k = 0; k < 2; ++k) {
    if (*snapshots[k] && !(*snapshots[k])->hashes) {
      for (auto& pair : pairs) {
        pair.state = ContentState::kFailed;
        pair.failures = {
            {(*snapshots[k])->file, "the snapshot holds no hashes (make it with --with-hashes)"}};
      }
      return out;
    }
  }
  // The live side's folder, when there is one.
  int live = -1;
  base::UniqueFd dir;
  for (int k = 0; k < 2; ++k) {
    if (*snapshots[k]) continue;
    live = k;
    // open() fails on an empty path, so the current folder is named explicitly.
    const std::string path = paths[k].empty() ? std::string(".") : paths[k];
    dir = base::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) {
      const std::string error = platform::SystemErrorText(errno);
      for (auto& pair : pairs) {
        pair.state = ContentState::kFailed;
        pair.failures = {
            {paths[k] + std::string((k == 0 ? pair.source : pair.target)->name()), error}};
      }
      return out;
    }
  }

  // fetch_add hands out each index once, so no two threads write the same pair and no lock is
  // needed. The vector must not grow from here on, as the threads hold references into it.
  std::atomic<size_t> next{0};
  auto work = [&] {
    std::optional<platform::FileHasher> hasher;
    for (size_t i; (i = next.fetch_add(1)) < pairs.size();) {
      // Pairs not reached before a cancel keep kNotCompared.
      if (progress.cancel.load(std::memory_order_relaxed)) break;
      auto& pair = pairs[i];
      const FileEntry* files[2] = {pair.source, pair.target};
      // With two snapshots live is still -1: nothing is read, and the stored hashes decide.
      if (live < 0) {
        pair.state = files[0]->content_hash() == files[1]->content_hash()
                         ? ContentState::kSame
                         : ContentState::kDifferent;
        progress.pairs_done.fetch_add(1, std::memory_order_relaxed);
        continue;
      }
      // Made once per thread, and only when that thread has a file to read.
      if (!hasher) hasher.emplace();
      const FileEntry& file = *files[live];
      const std::string name(file.name());
      const platform::FileHash hash = hasher->HashListed(dir.get(), name, file.identity(), false,
                                                         &progress.cancel, &progress.bytes_done);
      switch (hash.kind) {
        case platform::FileHash::Kind::kHashed:
          pair.state = hash.hash == files[1 - live]->content_hash() ? ContentState::kSame
                                                                    : ContentState::kDifferent;
          break;
        // Another file, or this one changed since it was listed or while it was read: not
        // the pair that was shown.
        case platform::FileHash::Kind::kChanged:
          pair.state = ContentState::kChanged;
          break;
        case platform::FileHash::Kind::kNotRegular:
          pair.state = ContentState::kFailed;
          pair.failures = {{paths[live] + name, "not a regular file"}};
          break;
        case platform::FileHash::Kind::kFailed:
          pair.state = ContentState::kFailed;
          pair.failures = {{paths[live] + name, platform::SystemErrorText(hash.error)}};
          break;
        // The state stays kNotCompared, since a partly read file gives no verdict.
        case platform::FileHash::Kind::kCancelled:
          break;
      }
      progress.pairs_done.fetch_add(1, std::memory_order_relaxed);
    }
  };
  // One side is read: a thread per core.
  const size_t threads =
      std::max<size_t>(1, std::min<size_t>(std::thread::hardware_concurrency(), pairs.size()));
  // hardware_concurrency() may return 0, hence the minimum of one. The calling thread works too: 8
  // cores and 3 pairs give 3 threads, 2 of them in the pool.
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  // The threads use this function's locals by reference, so all must end before it returns;
  // joining also makes their verdicts visible here.
  for (std::thread& thread : pool) thread.join();
  return out;
}

}  // namespace dirtwin::core
