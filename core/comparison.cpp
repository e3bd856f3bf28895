#include "core/comparison.h"

#include <future>
#include <optional>
#include <vector>

#include "platform/dos_time.h"
#include "platform/locale_separators.h"
#include "platform/name_collator.h"
#include "platform/parallel.h"

namespace dirtwin::core {
namespace {

// Builds the entry of one search result, or nothing when the listing leaves it out.
std::optional<FileEntry> MakeFileEntry(const platform::SearchResult& entry,
                                       const platform::LocaleSeparators& separators,
                                       const platform::NameCollator& collator,
                                       platform::LocalTimeConverter& times) {
  constexpr uint32_t kLeftOut = platform::kAttrHidden | platform::kAttrSystem |
                                platform::kAttrVolume | platform::kAttrDirectory;
  if (entry.attributes & kLeftOut) return std::nullopt;
  // A line break in a name would cut the entry name short and point a command at another
  // file: such names are left out like hidden files.
  if (entry.name.find(kLineBreak) != std::string::npos) return std::nullopt;
  FileEntry out;
  out.stamp = times.ToDos(entry.mtime_sec);
  out.text =
      EntryText(entry.name, DateText(out.stamp, separators), SizeText(entry.size, separators));
  collator.AppendSortKey(entry.name, out.name_key);
  return out;
}

std::string FilesCaption(int count) { return std::to_string(count) + " File(s)"; }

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
template <typename OnSource, typename OnPair, typename OnTarget>
void MergeEqualNames(const FileEntry* source, size_t source_count, const FileEntry* target,
                     size_t target_count, OnSource& on_source, OnPair& on_pair,
                     OnTarget& on_target) {
  std::vector<const FileEntry*> source_rest, target_rest;
  size_t j = 0, i = 0;
  while (j < source_count && i < target_count) {
    int c = EntryName(source[j].text).compare(EntryName(target[i].text));
    if (c == 0) {
      on_pair(source[j++], target[i++]);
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
    on_pair(*source_rest[k], *target_rest[k]);
  }
  for (size_t x = k; x < source_rest.size(); ++x) on_source(*source_rest[x]);
  for (size_t x = k; x < target_rest.size(); ++x) on_target(*target_rest[x]);
}

}  // namespace

Comparison::Comparison() = default;

void Comparison::AddFileEntry(const platform::SearchResult& entry) {
  platform::LocalTimeConverter times;
  std::optional<FileEntry> made =
      MakeFileEntry(entry, platform::CurrentSeparators(), platform::DefaultCollator(), times);
  if (made && ActiveList) ActiveList->Add(std::move(*made));
}

Comparison::Listing Comparison::ReadListing(std::string_view spec) {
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
    for (size_t i = begin; i < end; ++i) {
      if (auto made = MakeFileEntry(results[i], separators, collators[w], times[w])) {
        entries[i] = std::move(*made);
        kept[i] = 1;
      }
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

void Comparison::Prefetch(std::string_view spec) {
  prefetch_spec_ = std::string(spec);
  prefetch_ = std::async(std::launch::async, [spec = prefetch_spec_] { return ReadListing(spec); });
}

void Comparison::LoadDir(std::string_view spec) {
  Listing listing;
  if (prefetch_.valid() && prefetch_spec_ == spec) {
    listing = prefetch_.get();
  } else {
    listing = ReadListing(spec);
  }
  last_load_error_ = listing.error;
  if (ActiveList) ActiveList->AddBatch(std::move(listing.entries));

  if (match_handler_) {
    match_handler_();
  } else {
    Match();
  }
}

template <typename OnSource, typename OnPair, typename OnTarget>
void Comparison::Merge(OnSource on_source, OnPair on_pair, OnTarget on_target) const {
  const auto& source = SourceList.Entries();
  const auto& target = TargetList.Entries();
  size_t j = 0, i = 0;
  while (j < source.size() && i < target.size()) {
    int c = source[j].name_key.compare(target[i].name_key);
    if (c < 0) {
      on_source(source[j++]);
    } else if (c > 0) {
      on_target(target[i++]);
    } else {
      size_t source_end = SourceList.HasEqualNames() ? EqualNamesEnd(source, j) : j + 1;
      size_t target_end = TargetList.HasEqualNames() ? EqualNamesEnd(target, i) : i + 1;
      if (source_end == j + 1 && target_end == i + 1) {
        on_pair(source[j++], target[i++]);
      } else {
        MergeEqualNames(&source[j], source_end - j, &target[i], target_end - i, on_source, on_pair,
                        on_target);
        j = source_end;
        i = target_end;
      }
    }
  }
  for (; j < source.size(); ++j) on_source(source[j]);
  for (; i < target.size(); ++i) on_target(target[i]);
}

void Comparison::MatchAllFiles() {
  Merge([this](const FileEntry& s) { table_.AppendRow(s.text, 0, kPlaceholder, 0); },
        [this](const FileEntry& s, const FileEntry& t) {
          table_.AppendRow(s.text, s.stamp, t.text, t.stamp);
        },
        [this](const FileEntry& t) { table_.AppendRow(kPlaceholder, 0, t.text, 0); });
  table_.LowerRowCount();
}

void Comparison::MatchDifferentFiles() {
  Merge([this](const FileEntry& s) { table_.AppendRow(s.text, 0, kPlaceholder, 0); },
        [this](const FileEntry& s, const FileEntry& t) {
          if (s.stamp != t.stamp) table_.AppendRow(s.text, s.stamp, t.text, t.stamp);
        },
        [this](const FileEntry& t) { table_.AppendRow(kPlaceholder, 0, t.text, 0); });
  table_.LowerRowCount();
}

void Comparison::MatchAlikeFiles() {
  Merge([](const FileEntry&) {},
        [this](const FileEntry& s, const FileEntry& t) {
          table_.AppendRow(s.text, s.stamp, t.text, t.stamp);
        },
        [](const FileEntry&) {});
  table_.LowerRowCount();
}

size_t Comparison::CountRows(MatchMode mode) const {
  size_t one_sided = 0, equal_pairs = 0, different_pairs = 0;
  Merge([&](const FileEntry&) { ++one_sided; },
        [&](const FileEntry& s, const FileEntry& t) {
          ++(s.stamp == t.stamp ? equal_pairs : different_pairs);
        },
        [&](const FileEntry&) { ++one_sided; });
  switch (mode) {
    case MatchMode::kAllFiles:
      return one_sided + equal_pairs + different_pairs;
    case MatchMode::kDifferentFiles:
      return one_sided + different_pairs;
    case MatchMode::kAlikeFiles:
      return equal_pairs + different_pairs;
  }
  return 0;
}

void Comparison::Match() {
  table_.Clear();
  // One cheap counting pass, so the table is allocated once at its final size.
  table_.Reserve(CountRows(mode_));
  if (mode_ == MatchMode::kAllFiles) MatchAllFiles();
  if (mode_ == MatchMode::kDifferentFiles) MatchDifferentFiles();
  if (mode_ == MatchMode::kAlikeFiles) MatchAlikeFiles();
  int source_files = 0, target_files = 0;
  for (int row = 0; row < table_.RowCount(); ++row) {
    source_files += table_.HoldsFile(kSourceFileCol, row);
    target_files += table_.HoldsFile(kTargetFileCol, row);
  }
  source_files_caption_ = FilesCaption(source_files);
  target_files_caption_ = FilesCaption(target_files);
}

void Comparison::SwapSides() {
  SourceList.Swap(TargetList);
  table_.SwapSides();
}

}  // namespace dirtwin::core
