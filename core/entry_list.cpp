#include "core/entry_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/parallel.h"

namespace dirtwin::core {
namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

bool Before(const FileEntry& a, const FileEntry& b) { return EntryList::Order(a, b) < 0; }

// An entry equal to a later one takes its stamp and the file it saw; equal entries have the
// same name and key, so its bytes can be the later one's.
void TakeFile(FileEntry& kept, const FileEntry& later) {
  kept.stamp = later.stamp;
  kept.data = later.data;
}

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

int EntryList::SharedKeyOrder(const FileEntry& a, const FileEntry& b) {
  std::string_view a1 = a.folder_key(), a2 = a.own_key();
  std::string_view b1 = b.folder_key(), b2 = b.own_key();
  if (a1.data() == b1.data() && a1.size() == b1.size()) {
    return Sign(a2.compare(b2));  // one folder: its own keys alone
  }
  // The two keys as if each were one text: piece by piece.
  for (;;) {
    if (a1.empty()) {
      if (a2.empty()) return b1.empty() && b2.empty() ? 0 : -1;
      a1 = std::exchange(a2, {});
      continue;
    }
    if (b1.empty()) {
      if (b2.empty()) return 1;
      b1 = std::exchange(b2, {});
      continue;
    }
    const size_t n = std::min(a1.size(), b1.size());
    if (int c = std::memcmp(a1.data(), b1.data(), n)) return Sign(c);
    a1.remove_prefix(n);
    b1.remove_prefix(n);
  }
}

int EntryList::Order(const FileEntry& a, const FileEntry& b) {
  if (int c = NameOrder(a, b)) return c;
  if (int c = a.name().compare(b.name())) return Sign(c);
  // Among equal names (one folder listed twice), their date lines as the cells show them.
  if (a.stamp == b.stamp && a.size() == b.size()) return 0;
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

void SortDistinctEntries(std::vector<FileEntry>& entries) {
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
  platform::ParallelRanges(parts.size(), 1, [&](size_t begin, size_t end, size_t) {
    for (size_t p = begin; p < end; ++p) std::sort(at(parts[p].first), at(parts[p].second), Before);
  });
}

void EntryList::Clear() {
  std::vector<FileEntry>().swap(entries_);
  store_.Clear();
  folder_.reset();
  snapshot_.reset();
  has_equal_names_ = false;
}

void EntryList::AddBatch(EntryBatch batch) {
  if (batch.entries.empty()) return;
  // A batch of any entries, equal ones too, keeps the batch order among equal entries.
  if (!batch.sorted) std::stable_sort(batch.entries.begin(), batch.entries.end(), Before);
  const bool equal_names = DropRepeats(batch.entries);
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
