#include "core/entry_list.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace dirtwin::core {
namespace {

int Sign(int value) { return (value > 0) - (value < 0); }

// The first eight bytes of a sort key as a number, so most comparisons skip the heap.
uint64_t KeyPrefix(const std::string& key) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, key.data(), std::min<size_t>(8, key.size()));
  uint64_t prefix = 0;
  for (unsigned char b : bytes) prefix = (prefix << 8) | b;
  return prefix;
}

}  // namespace

int EntryList::Order(const FileEntry& a, const FileEntry& b) {
  if (int c = a.name_key.compare(b.name_key)) return Sign(c);
  std::string_view name_a = EntryName(a.text);
  std::string_view name_b = EntryName(b.text);
  if (int c = name_a.compare(name_b)) return Sign(c);
  // Among equal names, the rest of the text: the line break and the date line.
  return Sign(std::string_view(a.text)
                  .substr(1 + name_a.size())
                  .compare(std::string_view(b.text).substr(1 + name_b.size())));
}

void EntryList::Add(FileEntry entry) {
  auto at =
      std::lower_bound(entries_.begin(), entries_.end(), entry,
                       [](const FileEntry& x, const FileEntry& y) { return Order(x, y) < 0; });
  if (at != entries_.end() && Order(*at, entry) == 0) {
    at->stamp = entry.stamp;
    return;
  }
  if ((at != entries_.end() && at->name_key == entry.name_key) ||
      (at != entries_.begin() && (at - 1)->name_key == entry.name_key)) {
    has_equal_names_ = true;
  }
  entries_.insert(at, std::move(entry));
}

void EntryList::AddBatch(std::vector<FileEntry> batch) {
  if (batch.empty()) return;
  // Sort indices on precomputed key prefixes; ties go to the full order, then to the batch
  // position so that of two equal entries the later one is known.
  std::vector<std::pair<uint64_t, uint32_t>> order(batch.size());
  for (uint32_t i = 0; i < batch.size(); ++i) order[i] = {KeyPrefix(batch[i].name_key), i};
  std::sort(order.begin(), order.end(), [&](const auto& x, const auto& y) {
    if (x.first != y.first) return x.first < y.first;
    int c = Order(batch[x.second], batch[y.second]);
    return c != 0 ? c < 0 : x.second < y.second;
  });

  // Put the batch in that order in place, following the permutation's cycles, so no second
  // copy of a large batch is ever held; then drop the entries added twice.
  std::vector<uint32_t> target_of(batch.size());
  for (uint32_t position = 0; position < order.size(); ++position) {
    target_of[order[position].second] = position;
  }
  std::vector<std::pair<uint64_t, uint32_t>>().swap(order);
  for (uint32_t i = 0; i < batch.size(); ++i) {
    while (target_of[i] != i) {
      uint32_t t = target_of[i];
      std::swap(batch[i], batch[t]);
      std::swap(target_of[i], target_of[t]);
    }
  }
  std::vector<uint32_t>().swap(target_of);
  size_t kept = 0;
  bool equal_names = false;
  for (size_t i = 0; i < batch.size(); ++i) {
    bool same_name = kept > 0 && batch[kept - 1].name_key == batch[i].name_key;
    if (same_name && Order(batch[kept - 1], batch[i]) == 0) {
      batch[kept - 1].stamp = batch[i].stamp;  // added again: keep the place, take the new stamp
    } else {
      equal_names = equal_names || same_name;
      if (kept != i) batch[kept] = std::move(batch[i]);
      ++kept;
    }
  }
  batch.resize(kept);
  std::vector<FileEntry>& sorted = batch;

  if (entries_.empty()) {
    entries_ = std::move(sorted);
    has_equal_names_ = equal_names;
    return;
  }
  std::vector<FileEntry> merged;
  merged.reserve(entries_.size() + sorted.size());
  size_t i = 0, j = 0;
  while (i < entries_.size() && j < sorted.size()) {
    int c = Order(entries_[i], sorted[j]);
    if (c < 0) {
      merged.push_back(std::move(entries_[i++]));
    } else if (c > 0) {
      merged.push_back(std::move(sorted[j++]));
    } else {
      entries_[i].stamp = sorted[j++].stamp;
      merged.push_back(std::move(entries_[i++]));
    }
  }
  for (; i < entries_.size(); ++i) merged.push_back(std::move(entries_[i]));
  for (; j < sorted.size(); ++j) merged.push_back(std::move(sorted[j]));
  entries_ = std::move(merged);
  // A list loaded again without clearing: rare enough to look at every neighbour once.
  has_equal_names_ = false;
  for (size_t k = 1; k < entries_.size() && !has_equal_names_; ++k) {
    has_equal_names_ = entries_[k - 1].name_key == entries_[k].name_key;
  }
}

}  // namespace dirtwin::core
