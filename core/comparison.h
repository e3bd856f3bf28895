// The comparison of two sides: the two entry lists, the table and the matching in one of
// three modes. The window and the command line drive it; it calls nothing of theirs.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "base/exclude_rules.h"
#include "core/comparison_rule.h"
#include "core/comparison_table.h"
#include "core/entry_list.h"
#include "core/side.h"
#include "platform/dir_search.h"
#include "platform/name_collator.h"

namespace dirtwin::core {

enum class MatchMode { kAllFiles, kDifferentFiles, kAlikeFiles };

// The entries of one directory spec, unsorted, and the search's error (also set when the
// directory opened but could not be read completely).
struct Listing {
  EntryBatch entries;
  std::error_code error;
  // The folder below the side's whose read failed ("" for the side's own), each component
  // followed by '/'.
  std::string error_path;
  // What the side holds that could not be listed (error then says why): names found whose
  // file could not be examined or that are too long for an entry, and folders of a tree that
  // could not be opened or read to their end.
  size_t unlisted_names = 0;
  size_t unread_folders = 0;
  // The folder that was read, when it could be opened.
  std::optional<platform::FileIdentity> folder;
  // For a snapshot read in place of a folder: where it comes from, and what is wrong with one
  // that could not be read (then it lists nothing, and error is set too).
  std::optional<SnapshotOrigin> snapshot;
  std::string problem;
  // What the listing holds all the same but is not quite what was asked for (a snapshot made
  // with other choices); empty when nothing is.
  std::string warning;
  // Of a tree read with its folders noted: the path of each folder read (empty ones too),
  // below the side's folder, each component followed by '/'; sorted, each once.
  std::vector<std::string> folders;
};

// Reads a directory spec into a listing; safe on any thread. An empty spec lists nothing. The
// control, when given, counts the names read and can stop the read (ECANCELED). Names beginning
// with a dot are left out unless show_hidden. Recursive: the files of every folder below the
// side's folder too, each named by its path below that folder, in the order of the walk.
// Excludes, when given, leave out the files they match and the folders, which are not read.
Listing ReadListing(std::string_view spec, platform::SearchControl* control = nullptr,
                    bool show_hidden = false, bool recursive = false, bool note_folders = false,
                    const base::ExcludeRules* excludes = nullptr);

// The key of a folder's files before their own names' keys: folder_path is its path below the
// side's folder, each component followed by '/' ("" for the side's folder itself). A tree's
// entries are ordered by it, then by their own names' keys.
void AppendFolderKey(std::string_view folder_path, const platform::NameCollator& collator,
                     std::string& key);

// Leaves out of a listing read otherwise (a snapshot) the files the excludes match, and those
// below a folder they match, as a listing of the folder would have.
void LeaveOutExcluded(Listing& listing, const base::ExcludeRules& excludes);

// Gives a listing read otherwise (a snapshot) the keys and order of a tree's listing, so it pairs
// with one: each name a path below the side's folder, a name without '/' a file of that folder.
void KeyAsTree(Listing& listing);

class Comparison {
 public:
  Comparison() = default;
  // The table indexes the lists of this comparison: a copy would read the other one's.
  Comparison(const Comparison&) = delete;
  Comparison& operator=(const Comparison&) = delete;

  const EntryList& List(Side side) const { return side == Side::kSource ? source_ : target_; }

  // Empties a side's list.
  void ClearSide(Side side);
  // Adds a listing to a side's list, to what it holds, and returns the search's error: empty
  // when the directory was read completely. What could be read is listed either way; the
  // window's status line and the command line say what was not.
  std::error_code AddListing(Side side, Listing listing);
  // Empties both lists and lists both specs again, the two read at once.
  struct SideErrors {
    std::error_code source;
    std::error_code target;
  };
  SideErrors ListBothSides(std::string_view source_spec, std::string_view target_spec);

  // Rebuilds the table from the two lists in the mode and counts each side's files. The rows are
  // built in about `parts` parts at once (0: as many as the lists' size calls for, 1: in one
  // part on this thread); the table is the same whatever their number.
  void Match(MatchMode mode, size_t parts = 0);
  // The mode of the last Match.
  MatchMode Mode() const { return mode_; }
  // The number of rows a match in the mode shows (0 when none), without building them.
  size_t CountRows(MatchMode mode) const;
  // Every row a match in kAllFiles mode makes, and whether a match in kDifferentFiles mode
  // shows it (the entry of a side without a file null), in parts that run at once: start(parts)
  // first, then on_row with each row's part (below parts); within a part the rows come in
  // order, and the parts follow each other.
  void ForEachRowInParts(
      const std::function<void(size_t parts)>& start,
      const std::function<void(size_t part, const FileEntry* source, const FileEntry* target,
                               bool different)>& on_row) const;
  // The rows a match in kDifferentFiles mode shows, as the last Match counted them whatever
  // its mode (0 once a side's list changes, until the next Match).
  size_t DifferentRows() const { return different_rows_; }

  ComparisonTable& Table() { return table_; }
  const ComparisonTable& Table() const { return table_; }
  // The side whose file of the row is the newer one, if the row pairs two files whose times
  // do not count as the same under the rule.
  std::optional<Side> NewerSide(int row) const { return table_.NewerSide(row); }
  // The side whose file of the row is shown as the newer one: the newer file by time, unless
  // the rule judges by size or content and finds the two the same; then their times are no
  // reason to tell one from the other. The grid, the screen reader and the printer follow it.
  std::optional<Side> HighlightedSide(int row) const;

  // The rule pairs are judged by; the next Match uses it (hidden files: the next listing).
  const ComparisonRule& Rule() const { return rule_; }
  void SetRule(const ComparisonRule& rule);
  // The verdict on a pair of the lists under the rule.
  PairVerdict Verdict(const FileEntry& source, const FileEntry& target) const;
  // What comparing a pair's contents found; kept until a side's list changes.
  void SetContent(const FileEntry& source, const FileEntry& target, ContentState state,
                  std::string error = {});
  void ClearContents();
  // The pairs of the two lists, as the merge pairs them, in name order.
  std::vector<std::pair<const FileEntry*, const FileEntry*>> Pairs() const;

  // The files a side shows in the rows of the last Match.
  size_t FileCount(Side side) const { return file_counts_[side == Side::kSource ? 0 : 1]; }

  // Exchanges the two lists and the table's sides, without matching.
  void SwapSides();

 private:
  EntryList& MutableList(Side side) { return side == Side::kSource ? source_ : target_; }

  struct ContentResult {
    ContentState state = ContentState::kNotCompared;
    std::string error;
  };

  EntryList source_;
  EntryList target_;
  ComparisonTable table_;
  ComparisonRule rule_;
  // By entry, both entries of a pair; entries stay where they are until their list changes.
  std::unordered_map<const FileEntry*, ContentResult> contents_;
  MatchMode mode_ = MatchMode::kAllFiles;
  size_t different_rows_ = 0;
  size_t file_counts_[2] = {0, 0};  // source, target
};

}  // namespace dirtwin::core
