#include "core/comparison.h"

#include <future>
#include <optional>
#include <vector>

#include "platform/dir_search.h"
#include "platform/dos_time.h"
#include "platform/locale_separators.h"
#include "platform/name_collator.h"
#include "platform/parallel.h"

namespace dirtwin::core {
namespace {

// What the per-file step needs, one set per thread.
struct EntryFormat {
  const platform::LocaleSeparators& separators;
  const platform::NameCollator& collator;
  platform::LocalTimeConverter& times;
};

// Filters one search result and builds its entry; false when the listing leaves it out.
bool AddFileEntry(const platform::SearchResult& entry, EntryFormat& format, FileEntry& out) {
  constexpr uint32_t kLeftOut = platform::kAttrHidden | platform::kAttrSystem |
                                platform::kAttrVolume | platform::kAttrDirectory;
  if (entry.attributes & kLeftOut) return false;
  // A line break in a name would cut the entry name short and point a command at another
  // file: such names are left out like hidden files.
  if (entry.name.find(kLineBreak) != std::string::npos) return false;
  out.stamp = format.times.ToDos(entry.mtime_sec);
  out.text = EntryText(entry.name, DateText(out.stamp, format.separators),
                       SizeText(entry.size, format.separators));
  format.collator.AppendSortKey(entry.name, out.name_key);
  return true;
}

std::string FilesCaption(int count) { return std::to_string(count) + " File(s)"; }

// The cases of the merge; each mode shows some of them.
enum class RowKind { kSourceOnly, kAlikePair, kDifferentPair, kTargetOnly };

// Whether a match in the mode shows a row of the kind: the one rule behind both the rows of
// the table and the row count.
bool Shows(MatchMode mode, RowKind kind) {
  switch (mode) {
    case MatchMode::kAllFiles:
      return true;
    case MatchMode::kDifferentFiles:
      return kind != RowKind::kAlikePair;
    case MatchMode::kAlikeFiles:
      return kind == RowKind::kAlikePair || kind == RowKind::kDifferentPair;
  }
  return false;
}

RowKind PairKind(const FileEntry& source, const FileEntry& target) {
  return source.stamp == target.stamp ? RowKind::kAlikePair : RowKind::kDifferentPair;
}

// The end of the run of entries from `at` whose names the name comparison finds equal.
size_t EqualNamesEnd(const std::vector<FileEntry>& list, size_t at) {
  size_t end = at + 1;
  while (end < list.size() && list[end].name_key == list[at].name_key) ++end;
  return end;
}

// Names that differ only in case are distinct files here. Of such a run on both sides, a
// name pairs first with the one of exactly its bytes, so a file on both sides is never shown
// as one-sided (a copy would replace it unasked); the others pair in order, as names of
// another case do, and what is left over is one-sided. Each run is in byte order.
template <typename OnRow>
void MergeEqualNames(const FileEntry* source, size_t source_count, const FileEntry* target,
                     size_t target_count, OnRow& on_row) {
  std::vector<const FileEntry*> source_rest, target_rest;
  size_t j = 0, i = 0;
  while (j < source_count && i < target_count) {
    int c = EntryName(source[j].text).compare(EntryName(target[i].text));
    if (c == 0) {
      on_row(PairKind(source[j], target[i]), &source[j], &target[i]);
      ++j;
      ++i;
    } else if (c < 0) {
      source_rest.push_back(&source[j++]);
    } else {
      target_rest.push_back(&target[i++]);
    }
  }
  for (; j < source_count; ++j) source_rest.push_back(&source[j]);
  for (; i < target_count; ++i) target_rest.push_back(&target[i]);
  size_t k = 0;
  for (; k < source_rest.size() && k < target_rest.size(); ++k) {
    on_row(PairKind(*source_rest[k], *target_rest[k]), source_rest[k], target_rest[k]);
  }
  for (size_t x = k; x < source_rest.size(); ++x) {
    on_row(RowKind::kSourceOnly, source_rest[x], nullptr);
  }
  for (size_t x = k; x < target_rest.size(); ++x) {
    on_row(RowKind::kTargetOnly, nullptr, target_rest[x]);
  }
}

// One pass over both lists in name order; on_row(kind, source entry, target entry) for each
// case, the entry of the side without a file null.
template <typename OnRow>
void Merge(const EntryList& source_list, const EntryList& target_list, OnRow on_row) {
  const auto& source = source_list.Entries();
  const auto& target = target_list.Entries();
  size_t j = 0, i = 0;
  while (j < source.size() && i < target.size()) {
    int c = source[j].name_key.compare(target[i].name_key);
    if (c < 0) {
      on_row(RowKind::kSourceOnly, &source[j++], nullptr);
    } else if (c > 0) {
      on_row(RowKind::kTargetOnly, nullptr, &target[i++]);
    } else {
      size_t source_end = source_list.HasEqualNames() ? EqualNamesEnd(source, j) : j + 1;
      size_t target_end = target_list.HasEqualNames() ? EqualNamesEnd(target, i) : i + 1;
      if (source_end == j + 1 && target_end == i + 1) {
        on_row(PairKind(source[j], target[i]), &source[j], &target[i]);
        ++j;
        ++i;
      } else {
        MergeEqualNames(&source[j], source_end - j, &target[i], target_end - i, on_row);
        j = source_end;
        i = target_end;
      }
    }
  }
  for (; j < source.size(); ++j) on_row(RowKind::kSourceOnly, &source[j], nullptr);
  for (; i < target.size(); ++i) on_row(RowKind::kTargetOnly, nullptr, &target[i]);
}

}  // namespace

Listing ReadListing(std::string_view spec) {
  Listing listing;
  std::vector<platform::SearchResult> results;
  listing.error = spec.empty() ? std::make_error_code(std::errc::no_such_file_or_directory)
                               : platform::SearchDirectory(spec, results);
  // Formatting and sort keys, a share per thread, each with its own collator and time cache.
  // Each entry goes to the slot of its search result, so the order is the serial one, and
  // each name is freed once used, which keeps the peak memory of a large listing down.
  constexpr size_t kMinChunk = 2048;
  const platform::LocaleSeparators& separators = platform::CurrentSeparators();
  size_t workers = platform::WorkerCount(results.size(), kMinChunk);
  std::vector<platform::NameCollator> collators;
  for (size_t i = 0; i < workers; ++i) collators.push_back(platform::DefaultCollator().Clone());
  std::vector<platform::LocalTimeConverter> times(workers);
  std::vector<FileEntry>& entries = listing.entries;
  entries.resize(results.size());
  std::vector<char> kept(results.size(), 0);
  platform::ParallelRanges(results.size(), kMinChunk, [&](size_t begin, size_t end, size_t w) {
    EntryFormat format{separators, collators[w], times[w]};
    for (size_t i = begin; i < end; ++i) {
      kept[i] = AddFileEntry(results[i], format, entries[i]);
      std::string().swap(results[i].name);
    }
  });
  size_t out = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (kept[i]) {
      if (out != i) entries[out] = std::move(entries[i]);
      ++out;
    }
  }
  entries.resize(out);
  return listing;
}

void Comparison::ClearSide(Side side) { MutableList(side).Clear(); }

std::error_code Comparison::LoadSide(Side side, std::string_view spec) {
  return AddListing(side, ReadListing(spec));
}

std::error_code Comparison::AddListing(Side side, Listing listing) {
  MutableList(side).AddBatch(std::move(listing.entries));
  return listing.error;
}

Comparison::SideErrors Comparison::ListBothSides(std::string_view source_spec,
                                                 std::string_view target_spec) {
  std::future<Listing> target = std::async(
      std::launch::async, [spec = std::string(target_spec)] { return ReadListing(spec); });
  Listing source = ReadListing(source_spec);
  SideErrors errors;
  ClearSide(Side::kSource);
  errors.source = AddListing(Side::kSource, std::move(source));
  ClearSide(Side::kTarget);
  errors.target = AddListing(Side::kTarget, target.get());
  return errors;
}

size_t Comparison::CountRows(MatchMode mode) const {
  size_t rows = 0;
  Merge(source_, target_,
        [&](RowKind kind, const FileEntry*, const FileEntry*) { rows += Shows(mode, kind); });
  return rows;
}

void Comparison::Match(MatchMode mode) {
  mode_ = mode;
  table_.Clear();
  // One cheap counting pass, so the table is allocated once at its final size.
  table_.Reserve(CountRows(mode));
  Merge(source_, target_, [&](RowKind kind, const FileEntry* s, const FileEntry* t) {
    if (!Shows(mode, kind)) return;
    // Only pair rows carry the stamps into the table.
    if (!s) {
      table_.AppendRow(kPlaceholder, 0, t->text, 0);
    } else if (!t) {
      table_.AppendRow(s->text, 0, kPlaceholder, 0);
    } else {
      table_.AppendRow(s->text, s->stamp, t->text, t->stamp);
    }
  });
  table_.LowerRowCount();
  int source_files = 0, target_files = 0;
  for (int row = 0; row < table_.RowCount(); ++row) {
    source_files += table_.HoldsFile(kSourceFileCol, row);
    target_files += table_.HoldsFile(kTargetFileCol, row);
  }
  source_files_caption_ = FilesCaption(source_files);
  target_files_caption_ = FilesCaption(target_files);
}

void Comparison::SwapSides() {
  source_.Swap(target_);
  table_.SwapSides();
}

}  // namespace dirtwin::core
