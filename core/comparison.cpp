#include "core/comparison.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <numeric>
#include <optional>
#include <vector>

#include "core/rule_fields.h"
#include "platform/dir_search.h"
#include "platform/dos_time.h"
#include "platform/locale_separators.h"
#include "platform/name_collator.h"
#include "platform/parallel.h"
#include "platform/tree_search.h"

namespace dirtwin::core {
namespace {

// What the per-file step needs, one set per thread.
struct EntryFormat {
  platform::NameCollator collator;
  platform::LocalTimeConverter times;
  // Scratch, so a listing allocates nothing per file. After AddFileEntry, the key it made of
  // the file's own name: the files of one folder sort by it.
  std::string key;
};

// Whether the listing shows a search result: a plain file, not hidden unless asked. Any name
// the file system gives is listed, control characters and all: the views show them visibly.
bool Listed(const platform::SearchResult& entry, bool show_hidden) {
  constexpr uint32_t kLeftOut =
      platform::kAttrSystem | platform::kAttrVolume | platform::kAttrDirectory;
  if (entry.attributes & kLeftOut) return false;
  return show_hidden || !(entry.attributes & platform::kAttrHidden);
}

// Formats one listed search result's entry into the store: in a tree, below its folder (kept
// in the store, its path and key shared by the entries of that folder). False when that is
// too long for an entry.
bool AddFileEntry(const platform::SearchResult& entry, SharedFolder folder, EntryFormat& format,
                  TextStore& store, FileEntry& out) {
  const uint32_t stamp = format.times.ToDos(entry.mtime_sec);
  format.key.clear();
  // A key made from the name's ASCII weights is made again where it is needed, not kept.
  const bool from_name = format.collator.AppendSortKey(entry.name, format.key);
  const FileFacts facts{{entry.device, entry.inode, entry.size, entry.mtime_sec,
                         static_cast<uint32_t>(entry.mtime_nsec)},
                        entry.attributes};
  return store.Store(entry.name, format.key, stamp, facts, out, nullptr, folder, from_name);
}

// Formats the search's chunks as they come, each into the slot of its search result, by the
// thread that stat'ed it with that worker's own collator, time cache and store; the chunk's
// names are freed as it is done, so a large listing never holds its search results and its
// entries at once.
class ListingSink : public platform::SearchSink {
 public:
  ListingSink(bool show_hidden, const base::ExcludeRules* excludes)
      : show_hidden_(show_hidden),
        excludes_(excludes),
        formats_(platform::MaxWorkers()),
        stores_(platform::MaxWorkers()) {}
  void Opened(const platform::FileIdentity& folder) override { folder_ = folder; }
  void Found(size_t count) override { entries_.resize(count); }
  void Take(std::vector<platform::SearchResult>& chunk, size_t first, size_t worker) override {
    std::optional<EntryFormat>& format = formats_[worker];
    if (!format) {
      format.emplace(EntryFormat{
          platform::DefaultCollator().Clone(), platform::LocalTimeConverter(days_), {}});
    }
    size_t unlisted = 0;
    for (size_t k = 0; k < chunk.size(); ++k) {
      if (chunk[k].attributes & platform::kAttrUnexamined) {
        ++unlisted;
      } else if (Listed(chunk[k], show_hidden_) &&
                 !(excludes_ && excludes_->Excluded({}, chunk[k].name, false)) &&
                 !AddFileEntry(chunk[k], {}, *format, stores_[worker], entries_[first + k])) {
        ++unlisted;
        too_long_.store(true, std::memory_order_relaxed);
      }
    }
    if (unlisted) unlisted_.fetch_add(unlisted, std::memory_order_relaxed);
  }
  // The entries formatted, in directory order, with the bytes they point into.
  EntryBatch Finish() {
    EntryBatch batch;
    std::erase_if(entries_, [](const FileEntry& e) { return e.data == nullptr; });
    batch.entries = std::move(entries_);
    for (TextStore& store : stores_) batch.store.Adopt(std::move(store));
    return batch;
  }
  const std::optional<platform::FileIdentity>& Folder() const { return folder_; }
  // Whether a name was too long for an entry, and so could not be listed.
  bool TooLong() const { return too_long_.load(std::memory_order_relaxed); }
  // The names found that could not be listed: not examined, or too long.
  size_t Unlisted() const { return unlisted_.load(std::memory_order_relaxed); }

 private:
  bool show_hidden_;
  const base::ExcludeRules* excludes_;
  std::atomic<bool> too_long_ = false;
  std::atomic<size_t> unlisted_ = 0;
  std::optional<platform::FileIdentity> folder_;
  std::vector<FileEntry> entries_;  // a slot per search result; left out ones stay empty
  std::shared_ptr<platform::SharedDays> days_ = std::make_shared<platform::SharedDays>();
  std::vector<std::optional<EntryFormat>> formats_;
  std::vector<TextStore> stores_;
};

// A file's key in a tree: for each folder on its path the byte 2, the folder name's key and a
// zero; then the byte 1 and the file name's key. Keys compare as the walk orders the files: a
// folder's files (1) before its subfolders (2), folders by their names' keys, and a key's end
// (the zero) before anything that could follow it. So two paths have equal keys exactly when
// they are equal folder by folder under the name comparison. A key holds a zero only before
// the invalid bytes of a name, which are 0x80 or above, so the order holds there too.
constexpr char kFilesTag = '\x01';
constexpr char kFolderTag = '\x02';

}  // namespace

void AppendFolderKey(std::string_view folder_path, const platform::NameCollator& collator,
                     std::string& key) {
  for (size_t slash; (slash = folder_path.find('/')) != std::string_view::npos;) {
    key.push_back(kFolderTag);
    collator.AppendSortKey(folder_path.substr(0, slash), key);
    key.push_back('\0');
    folder_path.remove_prefix(slash + 1);
  }
  key.push_back(kFilesTag);
}

namespace {

// The tree walk's files formatted as they come, by the worker that stat'ed them, into that
// worker's entries and store, and sorted there: each part the walk hands on becomes a sorted
// run of entries. The folder's key is made once for each folder a worker meets.
class TreeListingSink : public platform::TreeSink {
  static constexpr size_t kEntriesBlock = 8192;
  // About the entries one job of the final copy takes on.
  static constexpr size_t kJobEntries = 16384;

 public:
  TreeListingSink(bool show_hidden, bool note_folders)
      : show_hidden_(show_hidden), note_folders_(note_folders) {}
  void Start(size_t workers) override { workers_.resize(workers); }
  void Visited(const platform::TreeFolder& folder, size_t worker) override {
    // A large folder comes once for each part it was read in: noted once.
    if (!note_folders_ || folder.path.empty()) return;
    std::vector<std::string>& noted = workers_[worker].folders;
    if (noted.empty() || noted.back() != folder.path) noted.push_back(folder.path);
  }
  // The folders the walk read (empty ones too), each once, when they were to be noted.
  std::vector<std::string> TakeFolders() {
    std::vector<std::string> all;
    for (Worker& w : workers_) {
      all.insert(all.end(), std::make_move_iterator(w.folders.begin()),
                 std::make_move_iterator(w.folders.end()));
      std::vector<std::string>().swap(w.folders);
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
  }
  void Opened(const platform::FileIdentity& folder) override { folder_ = folder; }
  void Take(const platform::TreeFolder& folder, std::vector<platform::SearchResult>& files,
            size_t worker) override {
    Worker& w = workers_[worker];
    if (!w.format) {
      w.format.emplace(EntryFormat{
          platform::DefaultCollator().Clone(), platform::LocalTimeConverter(days_), {}});
    }
    if (w.folder != &folder) {
      w.folder = &folder;
      w.folder_key.clear();
      AppendFolderKey(folder.path, w.format->collator, w.folder_key);
      // Shared by the entries that follow; the side's own folder needs no copy.
      w.kept = folder.path.empty() ? TextStore::TopFolder()
                                   : w.store.KeepFolder(w.folder_key, folder.path);
    }
    // The entries with the keys their names were given, so they sort by plain bytes: within
    // one folder that is the list's order (the key, then the name's bytes).
    w.sorting.clear();
    w.keys.clear();
    for (const platform::SearchResult& file : files) {
      if (!Listed(file, show_hidden_)) continue;
      FileEntry entry;
      if (AddFileEntry(file, w.kept, *w.format, w.store, entry)) {
        w.sorting.push_back({w.keys.size(), w.format->key.size(), &file.name, entry});
        w.keys += w.format->key;
      } else {
        // A path longer than an entry holds: counted, and its folder named.
        ++w.too_long_files;
        if (w.too_long.empty() || folder.path < w.too_long) w.too_long = folder.path;
      }
    }
    if (w.sorting.empty()) return;
    const std::string_view keys = w.keys;
    const auto key = [keys](const Sorting& s) { return keys.substr(s.key_at, s.key_size); };
    std::sort(w.sorting.begin(), w.sorting.end(), [&](const Sorting& a, const Sorting& b) {
      const int c = key(a).compare(key(b));
      return c != 0 ? c < 0 : *a.name < *b.name;
    });
    // A run never spans two blocks, so blocks never move.
    if (w.entries.empty() ||
        w.entries.back().capacity() - w.entries.back().size() < w.sorting.size()) {
      w.entries.emplace_back().reserve(std::max(kEntriesBlock, w.sorting.size()));
    }
    std::vector<FileEntry>& block = w.entries.back();
    const size_t begin = block.size();
    for (size_t i = 0; i < w.sorting.size(); ++i) {
      block.push_back(w.sorting[i].entry);
      // Names of one folder that differ in case only.
      if (i > 0 && key(w.sorting[i - 1]) == key(w.sorting[i])) w.equal_names = true;
    }
    w.runs.push_back({w.kept.key(), block.data() + begin, block.size() - begin});
  }
  // Every worker's entries in the list's order, with the bytes they point into; the first
  // folder whose paths were too long to list, if any, and the number of such files added to
  // too_long_files. The runs are put in the order of their folders' keys: no folder key is the
  // start of another (each ends in the byte 1, which only a key's own bytes could match), so
  // that is the order of the whole keys. Runs of one folder, or of folders whose keys are equal
  // (names that differ in case only), are sorted together. Each entry is copied once, on
  // several threads, into the batch.
  EntryBatch Finish(std::string& too_long, size_t& too_long_files) {
    std::vector<const Run*> runs;
    std::vector<size_t> bounds{0};  // of each worker's runs
    size_t count = 0;
    bool equal_names = false;
    for (const Worker& w : workers_) {
      for (const Run& run : w.runs) runs.push_back(&run);
      bounds.push_back(runs.size());
      count += std::accumulate(w.runs.begin(), w.runs.end(), size_t{0},
                               [](size_t sum, const Run& run) { return sum + run.size; });
      equal_names = equal_names || w.equal_names;
    }
    SortRuns(runs, bounds);
    std::vector<std::vector<FileEntry>> pivots;
    const std::vector<Job> jobs = Jobs(runs, pivots);
    EntryBatch batch;
    batch.entries.resize(count);
    std::vector<Done> done(jobs.size());
    platform::ParallelRanges(jobs.size(), 1, [&](size_t begin, size_t end, size_t) {
      for (size_t j = begin; j < end; ++j) done[j] = Do(jobs[j], runs, pivots, batch.entries);
    });
    for (size_t j = 0; j < jobs.size(); ++j) {
      equal_names = equal_names || done[j].equal_names;
      // Equal names may lie on both sides of a pivot a large folder was cut at.
      if (jobs[j].part > 0 &&
          EntryList::EqualNames(batch.entries[done[j].at - 1], batch.entries[done[j].at])) {
        equal_names = true;
      }
    }
    batch.sorted = true;
    batch.equal_names = equal_names;
    for (Worker& w : workers_) {
      std::vector<std::vector<FileEntry>>().swap(w.entries);
      batch.store.Adopt(std::move(w.store));
      if (!w.too_long.empty() && (too_long.empty() || w.too_long < too_long)) {
        too_long = w.too_long;
      }
      too_long_files += w.too_long_files;
    }
    return batch;
  }
  const std::optional<platform::FileIdentity>& Folder() const { return folder_; }

 private:
  static bool Before(const FileEntry& a, const FileEntry& b) { return EntryList::Order(a, b) < 0; }

  // Sorted entries of one folder: a part the walk handed on.
  struct Run {
    std::string_view key;
    const FileEntry* entries;
    size_t size;
  };
  // Orders the runs by their keys: the runs of each worker on a thread of their own, then
  // merged in pairs, so tens of thousands of folders are not put in order on one thread.
  static void SortRuns(std::vector<const Run*>& runs, std::vector<size_t> bounds) {
    constexpr size_t kSortAlone = 8192;
    const auto by_key = [](const Run* a, const Run* b) { return a->key < b->key; };
    if (runs.size() < kSortAlone) {
      std::sort(runs.begin(), runs.end(), by_key);
      return;
    }
    const auto at = [&](size_t i) { return runs.begin() + static_cast<ptrdiff_t>(i); };
    platform::ParallelRanges(bounds.size() - 1, 1, [&](size_t begin, size_t end, size_t) {
      for (size_t k = begin; k < end; ++k) std::sort(at(bounds[k]), at(bounds[k + 1]), by_key);
    });
    while (bounds.size() > 2) {
      platform::ParallelRanges((bounds.size() - 1) / 2, 1, [&](size_t begin, size_t end, size_t) {
        for (size_t p = begin; p < end; ++p) {
          std::inplace_merge(at(bounds[2 * p]), at(bounds[2 * p + 1]), at(bounds[2 * p + 2]),
                             by_key);
        }
      });
      std::vector<size_t> merged;
      for (size_t k = 0; k < bounds.size(); k += 2) merged.push_back(bounds[k]);
      if (merged.back() != bounds.back()) merged.push_back(bounds.back());
      bounds = std::move(merged);
    }
  }
  // A share of the final copy. Either whole groups of runs (the runs of one key form a group)
  // [first, last), to the batch from `at`; or, of a large group of several runs [first, last)
  // that begins at `at`, the part `part` of those cut at the pivots `pivots` (an index).
  static constexpr size_t kWhole = static_cast<size_t>(-1);
  struct Job {
    size_t first, last;
    size_t at;
    size_t pivots = kWhole;
    size_t part = 0;
  };
  struct Done {
    bool equal_names = false;
    size_t at = 0;  // where the job's entries begin in the batch
  };

  // The jobs of the copy, of about kJobEntries entries each, in the batch's order.
  static std::vector<Job> Jobs(const std::vector<const Run*>& runs,
                               std::vector<std::vector<FileEntry>>& pivots) {
    std::vector<Job> jobs;
    size_t at = 0, job_entries = 0;
    for (size_t first = 0; first < runs.size();) {
      size_t last = first + 1, entries = runs[first]->size;
      for (; last < runs.size() && runs[last]->key == runs[first]->key; ++last) {
        entries += runs[last]->size;
      }
      if (last - first > 1 && entries > kJobEntries) {
        // A large folder from several workers: cut at pivots into parts sorted on their own.
        std::vector<FileEntry> sample;
        for (size_t r = first; r < last; ++r) {
          for (size_t i = 0; i < runs[r]->size; i += 64) sample.push_back(runs[r]->entries[i]);
        }
        std::sort(sample.begin(), sample.end(), Before);
        const size_t parts = std::min(entries / kJobEntries + 1, sample.size());
        std::vector<FileEntry>& cuts = pivots.emplace_back();
        for (size_t p = 1; p < parts; ++p) cuts.push_back(sample[p * sample.size() / parts]);
        for (size_t p = 0; p < parts; ++p) jobs.push_back({first, last, at, pivots.size() - 1, p});
        job_entries = kJobEntries;  // the next groups start a job of their own
      } else if (jobs.empty() || job_entries + entries > kJobEntries) {
        jobs.push_back({first, last, at});
        job_entries = entries;
      } else {
        jobs.back().last = last;
        job_entries += entries;
      }
      at += entries;
      first = last;
    }
    return jobs;
  }

  // Copies a job's runs to their place in the batch, sorting those that make one group.
  static Done Do(const Job& job, const std::vector<const Run*>& runs,
                 const std::vector<std::vector<FileEntry>>& pivots, std::vector<FileEntry>& out) {
    Done done;
    const auto place = [&](size_t i) { return out.begin() + static_cast<ptrdiff_t>(i); };
    if (job.pivots == kWhole) {
      done.at = job.at;
      size_t at = job.at;
      for (size_t first = job.first; first < job.last;) {
        const size_t group = at;
        size_t last = first;
        for (; last < job.last && runs[last]->key == runs[first]->key; ++last) {
          at = static_cast<size_t>(std::copy_n(runs[last]->entries, runs[last]->size, place(at)) -
                                   out.begin());
        }
        if (last - first > 1) done.equal_names |= SortGroup(place(group), place(at));
        first = last;
      }
      return done;
    }
    // A part of a large group: of each run, the entries from the part's first pivot up to the
    // next one.
    const std::vector<FileEntry>& cuts = pivots[job.pivots];
    const auto cut = [&](const Run& run, size_t p) {
      if (p == 0) return run.entries;
      if (p > cuts.size()) return run.entries + run.size;
      return std::lower_bound(run.entries, run.entries + run.size, cuts[p - 1], Before);
    };
    size_t at = job.at;
    for (size_t r = job.first; r < job.last; ++r) {
      at += static_cast<size_t>(cut(*runs[r], job.part) - runs[r]->entries);
    }
    done.at = at;
    for (size_t r = job.first; r < job.last; ++r) {
      const FileEntry* from = cut(*runs[r], job.part);
      const FileEntry* to = cut(*runs[r], job.part + 1);
      at = static_cast<size_t>(std::copy(from, to, place(at)) - out.begin());
    }
    done.equal_names = SortGroup(place(done.at), place(at));
    return done;
  }

  // Sorts entries of one folder (or of folders with equal keys); whether two names are equal.
  static bool SortGroup(std::vector<FileEntry>::iterator first,
                        std::vector<FileEntry>::iterator last) {
    std::sort(first, last, Before);
    return std::adjacent_find(first, last, EntryList::EqualNames) != last;
  }

  // An entry being sorted with its folder, by the bytes of its key in the worker's keys.
  struct Sorting {
    size_t key_at, key_size;
    const std::string* name;
    FileEntry entry;
  };
  struct Worker {
    std::optional<EntryFormat> format;
    std::vector<Sorting> sorting;  // scratch
    std::string keys;              // scratch
    const platform::TreeFolder* folder = nullptr;
    std::string folder_key;
    SharedFolder kept;  // the folder's copy in the store
    // In blocks that never move, each run within one block.
    std::vector<std::vector<FileEntry>> entries;
    std::vector<Run> runs;
    bool equal_names = false;  // within a run
    TextStore store;
    std::string too_long;
    size_t too_long_files = 0;
    std::vector<std::string> folders;  // paths of the folders read, when noted
  };
  bool show_hidden_;
  bool note_folders_;
  std::optional<platform::FileIdentity> folder_;
  std::shared_ptr<platform::SharedDays> days_ = std::make_shared<platform::SharedDays>();
  std::vector<Worker> workers_;
};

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

// Whether a pair is alike under the comparison's rule.
class PairJudge {
 public:
  explicit PairJudge(const Comparison& comparison)
      : comparison_(comparison),
        by_stamps_(comparison.Rule().by == CompareBy::kTime && comparison.Rule().time.IsDefault()),
        match_case_(comparison.Rule().match_case) {}
  // Whether only names of the same bytes pair.
  bool MatchCase() const { return match_case_; }
  RowKind operator()(const FileEntry& source, const FileEntry& target) const {
    if (by_stamps_) {
      return source.stamp() == target.stamp() ? RowKind::kAlikePair : RowKind::kDifferentPair;
    }
    return comparison_.Verdict(source, target).same ? RowKind::kAlikePair : RowKind::kDifferentPair;
  }

 private:
  const Comparison& comparison_;
  bool by_stamps_;  // the default rule, on the stamps alone
  bool match_case_;
};

// The end of the run of entries from `at` whose names the name comparison finds equal.
size_t EqualNamesEnd(const std::vector<FileEntry>& list, size_t at) {
  size_t end = at + 1;
  while (end < list.size() && EntryList::EqualNames(list[end], list[at])) ++end;
  return end;
}

// Names that differ only in case are distinct files here. Of such a run on both sides, a
// name pairs first with the one of exactly its bytes, so a file on both sides is never shown
// as one-sided (a copy would replace it unasked); the others pair in order, as names of
// another case do, and what is left over is one-sided. Each run is in byte order.
template <typename OnRow>
void MergeEqualNames(const PairJudge& judge, const FileEntry* source, size_t source_count,
                     const FileEntry* target, size_t target_count, OnRow& on_row) {
  std::vector<const FileEntry*> source_rest, target_rest;
  size_t j = 0, i = 0;
  while (j < source_count && i < target_count) {
    int c = source[j].name().compare(target[i].name());
    if (c == 0) {
      on_row(judge(source[j], target[i]), &source[j], &target[i]);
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
  if (judge.MatchCase()) {
    // Names of another case are other files: each one-sided, in byte order.
    size_t s = 0, t = 0;
    while (s < source_rest.size() || t < target_rest.size()) {
      if (t == target_rest.size() ||
          (s < source_rest.size() && source_rest[s]->name().compare(target_rest[t]->name()) < 0)) {
        on_row(RowKind::kSourceOnly, source_rest[s++], nullptr);
      } else {
        on_row(RowKind::kTargetOnly, nullptr, target_rest[t++]);
      }
    }
    return;
  }
  size_t k = 0;
  for (; k < source_rest.size() && k < target_rest.size(); ++k) {
    on_row(judge(*source_rest[k], *target_rest[k]), source_rest[k], target_rest[k]);
  }
  for (size_t x = k; x < source_rest.size(); ++x) {
    on_row(RowKind::kSourceOnly, source_rest[x], nullptr);
  }
  for (size_t x = k; x < target_rest.size(); ++x) {
    on_row(RowKind::kTargetOnly, nullptr, target_rest[x]);
  }
}

// The ranges of the two lists that one part of a merge covers.
struct MergePart {
  size_t source_begin, source_end;
  size_t target_begin, target_end;
};

// A merge's steps as it took them, one byte each: a row's kind, or a run of equal names on
// both sides (kEqualNames), which gives several rows. Going through them again makes the
// same rows without comparing a name or judging a pair.
using MergeSteps = std::vector<uint8_t>;
constexpr uint8_t kEqualNames = 4;

// The run of equal names at j and i: its rows, and the entries after it.
template <typename OnRow>
void MergeRunOfEqualNames(const PairJudge& judge, const EntryList& source_list,
                          const EntryList& target_list, size_t& j, size_t& i, OnRow& on_row) {
  const auto& source = source_list.Entries();
  const auto& target = target_list.Entries();
  const size_t source_end = source_list.HasEqualNames() ? EqualNamesEnd(source, j) : j + 1;
  const size_t target_end = target_list.HasEqualNames() ? EqualNamesEnd(target, i) : i + 1;
  MergeEqualNames(judge, &source[j], source_end - j, &target[i], target_end - i, on_row);
  j = source_end;
  i = target_end;
}

// One pass over a part of both lists in name order; on_row(kind, source entry, target entry)
// for each case, the entry of the side without a file null. Each step is noted in steps, when
// given.
template <typename OnRow>
void Merge(const PairJudge& judge, const EntryList& source_list, const EntryList& target_list,
           const MergePart& part, OnRow on_row, MergeSteps* steps = nullptr) {
  const auto& source = source_list.Entries();
  const auto& target = target_list.Entries();
  const auto row = [&](RowKind kind, const FileEntry* s, const FileEntry* t) {
    if (steps) steps->push_back(static_cast<uint8_t>(kind));
    on_row(kind, s, t);
  };
  size_t j = part.source_begin, i = part.target_begin;
  constexpr size_t kAhead = 8;  // entries whose records are asked for ahead
  while (j < part.source_end && i < part.target_end) {
    if (j + kAhead < part.source_end) PrefetchRecord(&source[j + kAhead]);
    if (i + kAhead < part.target_end) PrefetchRecord(&target[i + kAhead]);
    const int c = EntryList::NameOrder(source[j], target[i]);
    if (c < 0) {
      row(RowKind::kSourceOnly, &source[j++], nullptr);
    } else if (c > 0) {
      row(RowKind::kTargetOnly, nullptr, &target[i++]);
    } else if ((!source_list.HasEqualNames() || EqualNamesEnd(source, j) == j + 1) &&
               (!target_list.HasEqualNames() || EqualNamesEnd(target, i) == i + 1) &&
               (!judge.MatchCase() || source[j].name() == target[i].name())) {
      row(judge(source[j], target[i]), &source[j], &target[i]);
      ++j;
      ++i;
    } else {
      if (steps) steps->push_back(kEqualNames);
      MergeRunOfEqualNames(judge, source_list, target_list, j, i, on_row);
    }
  }
  for (; j < part.source_end; ++j) row(RowKind::kSourceOnly, &source[j], nullptr);
  for (; i < part.target_end; ++i) row(RowKind::kTargetOnly, nullptr, &target[i]);
}

// The rows of a part again, from the steps its merge noted.
template <typename OnRow>
void Replay(const PairJudge& judge, const EntryList& source_list, const EntryList& target_list,
            const MergePart& part, const MergeSteps& steps, OnRow on_row) {
  const auto& source = source_list.Entries();
  const auto& target = target_list.Entries();
  size_t j = part.source_begin, i = part.target_begin;
  for (const uint8_t step : steps) {
    switch (step) {
      case static_cast<uint8_t>(RowKind::kSourceOnly):
        on_row(RowKind::kSourceOnly, &source[j++], nullptr);
        break;
      case static_cast<uint8_t>(RowKind::kTargetOnly):
        on_row(RowKind::kTargetOnly, nullptr, &target[i++]);
        break;
      case kEqualNames:
        MergeRunOfEqualNames(judge, source_list, target_list, j, i, on_row);
        break;
      default:
        on_row(static_cast<RowKind>(step), &source[j++], &target[i++]);
        break;
    }
  }
}

// The whole of both lists.
template <typename OnRow>
void Merge(const PairJudge& judge, const EntryList& source, const EntryList& target, OnRow on_row) {
  Merge(judge, source, target, MergePart{0, source.Count(), 0, target.Count()}, on_row);
}

bool KeyBefore(const FileEntry& a, const FileEntry& b) { return EntryList::NameOrder(a, b) < 0; }

// Both lists cut at the same names into about `parts` parts that merge on their own: all names
// of a part come before those of the next, and a run of equal names stays in one part.
std::vector<MergePart> SplitForMerge(const EntryList& source_list, const EntryList& target_list,
                                     size_t parts) {
  const auto& source = source_list.Entries();
  const auto& target = target_list.Entries();
  const auto& longer = source.size() >= target.size() ? source : target;
  std::vector<MergePart> out;
  size_t j = 0, i = 0;
  for (size_t p = 1; p < parts; ++p) {
    const FileEntry& pivot = longer[p * longer.size() / parts];
    const auto cut = [&](const std::vector<FileEntry>& list, size_t from) {
      return static_cast<size_t>(std::lower_bound(list.begin() + static_cast<ptrdiff_t>(from),
                                                  list.end(), pivot, KeyBefore) -
                                 list.begin());
    };
    const size_t next_j = cut(source, j), next_i = cut(target, i);
    if (next_j == j && next_i == i) continue;
    out.push_back({j, next_j, i, next_i});
    j = next_j;
    i = next_i;
  }
  out.push_back({j, source.size(), i, target.size()});
  return out;
}

// What a part of a match shows: its rows, those of them with a file on each side, and the rows
// a match in kDifferentFiles mode would show of the part.
struct PartCounts {
  size_t rows = 0;
  size_t source_files = 0;
  size_t target_files = 0;
  size_t different = 0;
};

// The parts a match of the comparison's lists runs in: about `parts` of them, or as many as
// the lists' size calls for (0).
std::vector<MergePart> PartsOf(const Comparison& comparison, size_t parts) {
  constexpr size_t kMinPart = 32768;
  const EntryList& source = comparison.List(Side::kSource);
  const EntryList& target = comparison.List(Side::kTarget);
  if (parts == 0) parts = platform::WorkerCount(source.Count() + target.Count(), kMinPart);
  return SplitForMerge(source, target, parts);
}

// Each part's counts in a match in the mode, the parts counted on all cores; each part's
// steps noted in steps, when given.
std::vector<PartCounts> CountParts(const Comparison& comparison, MatchMode mode,
                                   const std::vector<MergePart>& parts,
                                   std::vector<MergeSteps>* steps = nullptr) {
  std::vector<PartCounts> counts(parts.size());
  if (steps) steps->resize(parts.size());
  const PairJudge judge(comparison);
  const EntryList& source = comparison.List(Side::kSource);
  const EntryList& target = comparison.List(Side::kTarget);
  platform::ParallelRanges(parts.size(), 1, [&](size_t begin, size_t end, size_t) {
    for (size_t p = begin; p < end; ++p) {
      PartCounts& c = counts[p];
      MergeSteps* part_steps = steps ? &(*steps)[p] : nullptr;
      if (part_steps) {
        part_steps->reserve(parts[p].source_end - parts[p].source_begin + parts[p].target_end -
                            parts[p].target_begin);
      }
      Merge(
          judge, source, target, parts[p],
          [&](RowKind kind, const FileEntry* s, const FileEntry* t) {
            c.different += Shows(MatchMode::kDifferentFiles, kind);
            if (!Shows(mode, kind)) return;
            ++c.rows;
            c.source_files += s != nullptr;
            c.target_files += t != nullptr;
          },
          part_steps);
    }
  });
  return counts;
}

}  // namespace

Listing ReadListing(std::string_view spec, platform::SearchControl* control, bool show_hidden,
                    bool recursive, bool note_folders, const base::ExcludeRules* excludes) {
  Listing listing;
  if (spec.empty()) {
    listing.error = std::make_error_code(std::errc::no_such_file_or_directory);
    return listing;
  }
  if (recursive) {
    TreeListingSink sink(show_hidden, note_folders);
    const platform::TreeError error =
        platform::SearchTree(spec, sink, control, platform::TreeOptions{show_hidden, excludes});
    listing.error = error.error;
    listing.error_path = error.path;
    listing.unlisted_names = error.unexamined;
    listing.unread_folders = error.unread_folders;
    std::string too_long;
    listing.entries = sink.Finish(too_long, listing.unlisted_names);
    if (!too_long.empty() && (!listing.error || too_long < listing.error_path)) {
      listing.error = std::make_error_code(std::errc::filename_too_long);
      listing.error_path = too_long;
    }
    listing.folder = sink.Folder();
    listing.folders = sink.TakeFolders();
    return listing;  // sorted folder by folder: the order of its walk
  }
  ListingSink sink(show_hidden, excludes);
  listing.error =
      platform::SearchDirectory(spec, sink, control, platform::SearchOptions{show_hidden});
  // No file system gives a name longer than an entry holds; should one, the side says so.
  if (!listing.error && sink.TooLong()) {
    listing.error = std::make_error_code(std::errc::filename_too_long);
  }
  listing.unlisted_names = sink.Unlisted();
  listing.entries = sink.Finish();
  listing.folder = sink.Folder();
  // Sorted here, on the thread that read it: two sides read at once are sorted at once too,
  // and off the window's thread. A directory holds each name once, so no two entries are
  // equal.
  listing.entries.equal_names = SortDistinctEntries(listing.entries.entries);
  listing.entries.sorted = true;
  return listing;
}

void LeaveOutExcluded(Listing& listing, const base::ExcludeRules& excludes) {
  std::string joined;
  std::erase_if(listing.entries.entries, [&](const FileEntry& entry) {
    const std::string_view path = entry.name().Joined(joined);
    size_t start = 0;  // of the component in hand
    for (size_t slash; (slash = path.find('/', start)) != std::string_view::npos;
         start = slash + 1) {
      if (excludes.Excluded(path.substr(0, start), path.substr(start, slash - start), true)) {
        return true;
      }
    }
    return excludes.Excluded(path.substr(0, start), path.substr(start), false);
  });
}

void KeyAsTree(Listing& listing) {
  const platform::NameCollator& collator = platform::DefaultCollator();
  EntryBatch tree;
  tree.entries.reserve(listing.entries.entries.size());
  std::string key, joined;
  for (const FileEntry& entry : listing.entries.entries) {
    const std::string_view name = entry.name().Joined(joined);
    const size_t leaf = name.rfind('/') + 1;  // 0 where there is no '/'
    key.clear();
    AppendFolderKey(name.substr(0, leaf), collator, key);
    collator.AppendSortKey(name.substr(leaf), key);
    const std::optional<platform::ContentHash> hash = entry.content_hash();
    if (!tree.store.Store(name, key, entry.stamp(), entry.facts(), tree.entries.emplace_back(),
                          hash ? &*hash : nullptr)) {
      // A path whose tree key is too long for an entry: never dropped without a word.
      tree.entries.pop_back();
      ++listing.unlisted_names;
      if (!listing.error) listing.error = std::make_error_code(std::errc::filename_too_long);
    }
  }
  tree.equal_names = SortDistinctEntries(tree.entries);
  tree.sorted = true;
  listing.entries = std::move(tree);
}

void Comparison::ClearSide(Side side) {
  // The table points into the lists: it is emptied with them, until the next Match.
  table_.Clear();
  different_rows_ = 0;
  ClearContents();
  MutableList(side).Clear();
}

std::error_code Comparison::AddListing(Side side, Listing listing) {
  table_.Clear();
  different_rows_ = 0;
  ClearContents();
  EntryList& list = MutableList(side);
  list.AddBatch(std::move(listing.entries));
  if (listing.folder) list.SetFolder(*listing.folder);
  if (listing.snapshot) list.SetSnapshot(std::move(*listing.snapshot));
  list.AddFolders(std::move(listing.folders));
  return listing.error;
}

Comparison::SideErrors Comparison::ListBothSides(std::string_view source_spec,
                                                 std::string_view target_spec) {
  const std::shared_ptr<const base::ExcludeRules> excludes = CompileExcludes(rule_);
  std::future<Listing> target =
      std::async(std::launch::async, [spec = std::string(target_spec), rule = rule_, excludes] {
        return ReadListing(spec, nullptr, rule.show_hidden, rule.recursive, false, excludes.get());
      });
  Listing source =
      ReadListing(source_spec, nullptr, rule_.show_hidden, rule_.recursive, false, excludes.get());
  SideErrors errors;
  ClearSide(Side::kSource);
  errors.source = AddListing(Side::kSource, std::move(source));
  ClearSide(Side::kTarget);
  errors.target = AddListing(Side::kTarget, target.get());
  return errors;
}

size_t Comparison::CountRows(MatchMode mode) const {
  size_t rows = 0;
  for (const PartCounts& part : CountParts(*this, mode, PartsOf(*this, 0))) rows += part.rows;
  return rows;
}

void Comparison::ForEachRowInParts(
    const std::function<void(size_t)>& start,
    const std::function<void(size_t, const FileEntry*, const FileEntry*, bool)>& on_row) const {
  const std::vector<MergePart> split = PartsOf(*this, 0);
  start(split.size());
  const PairJudge judge(*this);
  platform::ParallelRanges(split.size(), 1, [&](size_t begin, size_t end, size_t) {
    for (size_t p = begin; p < end; ++p) {
      Merge(judge, source_, target_, split[p],
            [&](RowKind kind, const FileEntry* s, const FileEntry* t) {
              on_row(p, s, t, Shows(MatchMode::kDifferentFiles, kind));
            });
    }
  });
}

void Comparison::Match(MatchMode mode, size_t parts) {
  mode_ = mode;
  table_.Clear();
  different_rows_ = 0;
  table_.SetTimeRule(rule_.time);
  // One pass counts each part's rows, so the table is allocated once at its final size and
  // a second pass writes each part's rows where those of the parts before it end.
  const std::vector<MergePart> split = PartsOf(*this, parts);
  std::vector<MergeSteps> steps;
  const std::vector<PartCounts> counts = CountParts(*this, mode, split, &steps);
  std::vector<size_t> first_row(split.size());
  PartCounts total;
  for (size_t p = 0; p < split.size(); ++p) {
    first_row[p] = total.rows;
    total.rows += counts[p].rows;
    total.source_files += counts[p].source_files;
    total.target_files += counts[p].target_files;
    total.different += counts[p].different;
  }
  table_.IndexLists(source_.Entries(), target_.Entries(), total.rows);
  const PairJudge judge(*this);
  platform::ParallelRanges(split.size(), 1, [&](size_t begin, size_t end, size_t) {
    for (size_t p = begin; p < end; ++p) {
      size_t row = first_row[p];
      Replay(judge, source_, target_, split[p], steps[p],
             [&](RowKind kind, const FileEntry* s, const FileEntry* t) {
               if (Shows(mode, kind)) table_.SetListRow(row++, s, t);
             });
      MergeSteps().swap(steps[p]);
    }
  });
  different_rows_ = total.different;
  file_counts_[0] = total.source_files;
  file_counts_[1] = total.target_files;
}

void Comparison::SetRule(const ComparisonRule& rule) { rule_ = rule; }

std::optional<Side> Comparison::HighlightedSide(int row) const {
  const std::optional<Side> newer = NewerSide(row);
  if (!newer || (rule_.by != CompareBy::kSize && rule_.by != CompareBy::kContent)) return newer;
  if (Verdict(*table_.File(Side::kSource, row), *table_.File(Side::kTarget, row)).same) {
    return std::nullopt;
  }
  return newer;
}

PairVerdict Comparison::Verdict(const FileEntry& source, const FileEntry& target) const {
  if (rule_.by != CompareBy::kContent) return JudgePair(rule_, source, target);
  const auto found = contents_.find(&source);
  if (found == contents_.end()) return JudgePair(rule_, source, target);
  return JudgePair(rule_, source, target, found->second.state, found->second.error);
}

void Comparison::SetContent(const FileEntry& source, const FileEntry& target, ContentState state,
                            std::string error) {
  // Kept under both entries, so the verdict is found from either side after a swap.
  contents_[&target] = {state, error};
  contents_[&source] = {state, std::move(error)};
}

void Comparison::ClearContents() { contents_.clear(); }

std::vector<std::pair<const FileEntry*, const FileEntry*>> Comparison::Pairs() const {
  std::vector<std::pair<const FileEntry*, const FileEntry*>> pairs;
  Merge(PairJudge(*this), source_, target_, [&](RowKind, const FileEntry* s, const FileEntry* t) {
    if (s && t) pairs.emplace_back(s, t);
  });
  return pairs;
}

void Comparison::SwapSides() {
  source_.Swap(target_);
  table_.SwapSides();
}

}  // namespace dirtwin::core
