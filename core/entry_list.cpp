#include "core/entry_list.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/parallel.h"

namespace dirtwin::core {
namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

bool Before(const FileEntry& a, const FileEntry& b) { return EntryList::Order(a, b) < 0; }

// An entry equal to a later one takes its stamp and the file it saw; equal entries have the
// same name and key, so its bytes can be the later one's.
void TakeFile(FileEntry& kept, const FileEntry& later) { kept.data = later.data; }

// Drops the entries of a sorted batch that equal the one before them; that one takes the
// dropped one's timestamp and file (the later entry of the batch gives them; the texts are
// the same). Returns whether two
// of the kept entries have equal names.
bool DropRepeats(std::vector<FileEntry>& batch) {
  size_t kept = 0;
  bool equal_names = false;
  for (size_t i = 0; i < batch.size(); ++i) {
    const bool same_name = kept > 0 && EntryList::EqualNames(batch[kept - 1], batch[i]);
    if (same_name && EntryList::Order(batch[kept - 1], batch[i]) == 0) {
      TakeFile(batch[kept - 1], batch[i]);
    } else {
      equal_names = equal_names || same_name;
      batch[kept++] = batch[i];
    }
  }
  batch.resize(kept);
  return equal_names;
}

// Merges a sorted batch free of repeats into a sorted list; an entry already there keeps its
// place and takes the batch's stamp and file.
std::vector<FileEntry> MergeSorted(const std::vector<FileEntry>& list,
                                   const std::vector<FileEntry>& batch) {
  std::vector<FileEntry> merged;
  merged.reserve(list.size() + batch.size());
  size_t i = 0, j = 0;
  while (i < list.size() && j < batch.size()) {
    int c = EntryList::Order(list[i], batch[j]);
    if (c < 0) {
      merged.push_back(list[i++]);
    } else if (c > 0) {
      merged.push_back(batch[j++]);
    } else {
      merged.push_back(list[i++]);
      TakeFile(merged.back(), batch[j++]);
    }
  }
  merged.insert(merged.end(), list.begin() + static_cast<ptrdiff_t>(i), list.end());
  merged.insert(merged.end(), batch.begin() + static_cast<ptrdiff_t>(j), batch.end());
  return merged;
}

bool AnyEqualNeighbours(const std::vector<FileEntry>& list) {
  for (size_t k = 1; k < list.size(); ++k) {
    if (EntryList::EqualNames(list[k - 1], list[k])) return true;
  }
  return false;
}

}  // namespace

int EntryList::Order(const FileEntry& a, const FileEntry& b) {
  if (int c = NameOrder(a, b)) return c;
  if (int c = a.name().compare(b.name())) return Sign(c);
  // Among equal names (one folder listed twice), their date lines as the cells show them.
  if (a.stamp() == b.stamp() && a.size() == b.size()) return 0;
  return Sign(DetailLine(a).compare(DetailLine(b)));
}

namespace {

using Iterator = std::vector<FileEntry>::iterator;

// The median of up to 255 entries spread evenly over the range: a pivot that splits it about
// in half.
FileEntry SamplePivot(Iterator first, Iterator last) {
  const size_t size = static_cast<size_t>(last - first);
  const size_t samples = std::min<size_t>(size, 255);
  std::vector<FileEntry> sample;
  sample.reserve(samples);
  for (size_t i = 0; i < samples; ++i) {
    sample.push_back(first[static_cast<ptrdiff_t>(i * size / samples)]);
  }
  auto middle = sample.begin() + static_cast<ptrdiff_t>(samples / 2);
  std::nth_element(sample.begin(), middle, sample.end(), Before);
  return *middle;
}

}  // namespace

namespace {

// Sorts entries by their keys a few bytes at a time: first by the eight the entries hold, then
// each run that agrees on them by the next seven bytes and how far each key reaches past them,
// and so on. Those eight bytes of the next round are put in the entry's own key prefix while
// its run is sorted (and the run's common prefix back when it is done), so the sort needs no
// memory of its own, and each entry's record is read once a round instead of at every
// comparison: a comparison sort of names that share long beginnings (a camera's
// "IMG_2023...") reads two records at almost every step. Entries whose keys are equal end in
// the list's whole order.
class KeyChunkSort {
 public:
  // Whether two of the entries sorted so far have equal names.
  bool EqualNames() const { return equal_names_; }

  void Sort(FileEntry* first, size_t count) {
    std::sort(first, first + count, ByPrefix);
    PushRuns(first, count, 8, /*common=*/0, /*from_entries=*/true);
    // A stack of runs, not recursion: a key may be thousands of bytes long.
    while (!runs_.empty()) {
      const Run run = runs_.back();
      runs_.pop_back();
      SortRun(run);
    }
  }

 private:
  static constexpr size_t kByComparison = 12;  // a run this short sorts faster by comparison
  static constexpr size_t kChunk = 7;          // key bytes a round; the eighth byte is the reach
  // Entries whose keys agree on their first `offset` bytes, the first eight of which are
  // `common`.
  struct Run {
    FileEntry* first;
    size_t count;
    size_t offset;
    uint64_t common;
  };

  static bool ByPrefix(const FileEntry& a, const FileEntry& b) {
    return a.key_prefix < b.key_prefix;
  }

  // The runs of equal prefixes of a range sorted by prefix: a run whose keys may go on is
  // sorted further from `offset`; the others are done. From the entries: the prefixes are the
  // keys' own first eight bytes, and each run's common prefix is its own.
  void PushRuns(FileEntry* first, size_t count, size_t offset, uint64_t common, bool from_entries) {
    for (size_t begin = 0; begin < count;) {
      size_t end = begin + 1;
      while (end < count && first[end].key_prefix == first[begin].key_prefix) ++end;
      const uint64_t prefix = first[begin].key_prefix;
      const uint64_t run_common = from_entries ? prefix : common;
      const bool goes_on = from_entries || (prefix & 0xFF) == kChunk + 8;
      if (end - begin > 1 && goes_on) {
        runs_.push_back({first + begin, end - begin, offset, run_common});
      } else {
        Finish(first + begin, end - begin, run_common, true);  // one entry, or equal keys
      }
      begin = end;
    }
  }

  // The entries' own prefixes back, and the rest of the list's order among them: among equal
  // keys, or among keys that agree on their first bytes only.
  void Finish(FileEntry* first, size_t count, uint64_t common, bool equal_keys) {
    for (size_t i = 0; i < count; ++i) first[i].key_prefix = common;
    if (count < 2) return;
    std::sort(first, first + count, Before);
    if (equal_keys) {
      equal_names_ = true;
      return;
    }
    for (size_t i = 1; i < count && !equal_names_; ++i) {
      equal_names_ = EntryList::EqualNames(first[i - 1], first[i]);
    }
  }

  void SortRun(const Run& run) {
    if (run.count <= kByComparison) {
      Finish(run.first, run.count, run.common, false);
      return;
    }
    constexpr size_t kAhead = 8;  // entries whose records are asked for ahead
    for (size_t i = 0; i < run.count; ++i) {
      if (i + kAhead < run.count) PrefetchRecord(&run.first[i + kAhead]);
      key_.clear();
      run.first[i].AppendSortKey(key_);
      uint64_t chunk = 0;
      for (size_t k = 0; k < kChunk; ++k) {
        const size_t at = run.offset + k;
        chunk = (chunk << 8) | (at < key_.size() ? static_cast<unsigned char>(key_[at]) : 0u);
      }
      // How far the key reaches past the offset, from -8 (it ended eight bytes before) to
      // kChunk ("this far or farther"), as a byte that orders a shorter key first.
      const auto reach = static_cast<ptrdiff_t>(key_.size()) - static_cast<ptrdiff_t>(run.offset);
      const auto reach_byte = static_cast<uint64_t>(std::clamp<ptrdiff_t>(reach, -8, kChunk) + 8);
      run.first[i].key_prefix = (chunk << 8) | reach_byte;
    }
    std::sort(run.first, run.first + run.count, ByPrefix);
    PushRuns(run.first, run.count, run.offset + kChunk, run.common, false);
  }

  std::vector<Run> runs_;
  std::string key_;  // scratch
  bool equal_names_ = false;
};

}  // namespace

bool SortDistinctEntries(std::vector<FileEntry>& entries) {
  // The batch is split in place at pivots, level by level, into a part per worker; every
  // entry of a part comes before every entry of the next, so each part is then sorted on its
  // own thread. No scratch memory beyond a small sample.
  constexpr size_t kMinPart = 16384;
  const size_t workers = platform::WorkerCount(entries.size(), kMinPart);
  std::vector<std::pair<size_t, size_t>> parts{{0, entries.size()}};
  const auto at = [&](size_t i) { return entries.begin() + static_cast<ptrdiff_t>(i); };
  while (parts.size() < workers) {
    std::vector<std::pair<size_t, size_t>> halves(2 * parts.size());
    platform::ParallelRanges(parts.size(), 1, [&](size_t begin, size_t end, size_t) {
      for (size_t p = begin; p < end; ++p) {
        const auto [first, last] = parts[p];
        const FileEntry pivot = SamplePivot(at(first), at(last));
        const auto middle = std::partition(at(first), at(last),
                                           [&](const FileEntry& e) { return Before(e, pivot); });
        const auto split = static_cast<size_t>(middle - entries.begin());
        halves[2 * p] = {first, split};
        halves[2 * p + 1] = {split, last};
      }
    });
    parts = std::move(halves);
  }
  std::vector<char> equal(parts.size(), 0);
  platform::ParallelRanges(parts.size(), 1, [&](size_t begin, size_t end, size_t) {
    for (size_t p = begin; p < end; ++p) {
      KeyChunkSort sort;
      sort.Sort(entries.data() + parts[p].first, parts[p].second - parts[p].first);
      equal[p] = sort.EqualNames();
    }
  });
  // Equal names may also meet where one part ends and the next begins.
  bool equal_names = std::find(equal.begin(), equal.end(), 1) != equal.end();
  for (size_t p = 1; p < parts.size() && !equal_names; ++p) {
    const size_t split = parts[p].first;
    equal_names = split > 0 && split < entries.size() &&
                  EntryList::EqualNames(entries[split - 1], entries[split]);
  }
  return equal_names;
}

void EntryList::Clear() {
  std::vector<FileEntry>().swap(entries_);
  store_.Clear();
  folder_.reset();
  snapshot_.reset();
  std::vector<std::string>().swap(folders_);
  has_equal_names_ = false;
}

void EntryList::AddFolders(std::vector<std::string> folders) {
  if (folders_.empty()) {
    folders_ = std::move(folders);
    return;
  }
  folders_.insert(folders_.end(), folders.begin(), folders.end());
  std::sort(folders_.begin(), folders_.end());
  folders_.erase(std::unique(folders_.begin(), folders_.end()), folders_.end());
}

void EntryList::AddBatch(EntryBatch batch) {
  if (batch.entries.empty()) return;
  // A batch of any entries, equal ones too, keeps the batch order among equal entries.
  bool equal_names = batch.equal_names;
  if (!batch.sorted) {
    std::stable_sort(batch.entries.begin(), batch.entries.end(), Before);
    equal_names = DropRepeats(batch.entries);
  }
  store_.Adopt(std::move(batch.store));
  if (entries_.empty()) {
    entries_ = std::move(batch.entries);
    has_equal_names_ = equal_names;
    return;
  }
  entries_ = MergeSorted(entries_, batch.entries);
  // A list loaded again without clearing: rare enough to look at every neighbour once.
  has_equal_names_ = AnyEqualNeighbours(entries_);
}

}  // namespace dirtwin::core
