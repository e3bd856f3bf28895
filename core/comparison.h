// The comparison of two sides: the two entry lists, the active list, the table and the
// matching in one of three modes. The window drives it; the command line uses it directly.
#pragma once

#include <functional>
#include <future>
#include <string>
#include <string_view>

#include "core/comparison_table.h"
#include "core/entry_list.h"
#include "platform/dir_search.h"
#include "platform/dos_time.h"

namespace dirtwin::core {

enum class MatchMode { kAllFiles, kDifferentFiles, kAlikeFiles };

class Comparison {
 public:
  Comparison();

  EntryList SourceList;
  EntryList TargetList;
  // The list LoadDir adds to; unset until its caller sets it.
  EntryList* ActiveList = nullptr;

  ComparisonTable& Table() { return table_; }
  const ComparisonTable& Table() const { return table_; }

  MatchMode Mode() const { return mode_; }
  void SetMode(MatchMode mode) { mode_ = mode; }

  // Lists the directory spec into ActiveList (which it never clears), then runs the match
  // handler.
  void LoadDir(std::string_view spec);
  // Filters one search result and adds its entry to ActiveList at its sorted place. LoadDir
  // does the same for a whole listing at once (ReadListing, then one batch).
  void AddFileEntry(const platform::SearchResult& entry);

  // The entries of one directory spec, unsorted, and the search's error (also set when the
  // directory opened but could not be read completely); safe on any thread.
  struct Listing {
    std::vector<FileEntry> entries;
    std::error_code error;
  };
  static Listing ReadListing(std::string_view spec);

  // Starts reading a directory spec on another thread; the next LoadDir of that spec takes
  // the result instead of reading again (the command line reads both sides at once this way).
  void Prefetch(std::string_view spec);

  // Rebuilds the table in the current mode and sets the two captions.
  void Match();
  void MatchAllFiles();
  void MatchDifferentFiles();
  void MatchAlikeFiles();

  // "N File(s)" of each side, as the last Match wrote them.
  const std::string& SourceFilesCaption() const { return source_files_caption_; }
  const std::string& TargetFilesCaption() const { return target_files_caption_; }

  // What LoadDir calls when its listing is complete; Match() when none is set. The window
  // sets its own Match, which wraps this one.
  void SetMatchHandler(std::function<void()> handler) { match_handler_ = std::move(handler); }

  // The error of the last LoadDir's directory search: empty when the directory was read
  // completely. The window lists what could be read and shows no error.
  std::error_code LastLoadError() const { return last_load_error_; }

  // Exchanges the two lists and the table's sides, without matching.
  void SwapSides();

  // The number of rows a match in the mode shows (0 when none), without building them.
  size_t CountRows(MatchMode mode) const;

 private:
  // One pass over both lists in name order: source-only, pair and target-only cases.
  template <typename OnSource, typename OnPair, typename OnTarget>
  void Merge(OnSource on_source, OnPair on_pair, OnTarget on_target) const;

  ComparisonTable table_;
  MatchMode mode_ = MatchMode::kAllFiles;
  std::string source_files_caption_;
  std::string target_files_caption_;
  std::function<void()> match_handler_;
  std::error_code last_load_error_;
  std::string prefetch_spec_;
  std::future<Listing> prefetch_;
};

}  // namespace dirtwin::core
