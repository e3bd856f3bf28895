#include "core/tree_rows.h"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/name_collator.h"
#include "platform/parallel.h"

namespace dirtwin::core {
namespace {

constexpr size_t kSourceIndex = 0;
constexpr size_t kTargetIndex = 1;
constexpr int kTop = -1;  // the side's own folder, which has no row

// The folder part of an entry's name: "sub/deep/" of "sub/deep/c.txt", "" for a file of the
// side's own folder. A snapshot's names are kept in one piece.
std::string_view FolderPath(const EntryName& name) {
  if (!name.folder().empty()) return name.folder();
  const std::string_view rest = name.rest();
  const size_t slash = rest.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash + 1);
}

// The path of the folder that holds the folder at path ("a/b/" of "a/b/c/").
std::string_view ParentPath(std::string_view path) {
  const size_t slash = path.rfind('/', path.size() - 2);
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// The folders of both sides, paired by their keys (so by the name comparison, as files pair).
class FolderSet {
 public:
  explicit FolderSet(const platform::NameCollator& collator) : collator_(collator) {}

  // The folder at the path, noted on the side with every folder above it; kTop for "". Its
  // key is its parent's and its own name's: each name is keyed once.
  int Note(std::string_view path, size_t side) {
    if (path.empty()) return kTop;
    const auto known = by_path_[side].find(path);
    if (known != by_path_[side].end()) return known->second;
    const std::string_view parent_path = ParentPath(path);
    const int parent = Note(parent_path, side);
    key_.clear();
    if (parent != kTop) {
      const std::string& above = keys[static_cast<size_t>(parent)];
      key_.append(above, 0, above.size() - 1);  // without the files' tag
    }
    AppendFolderKey(path.substr(parent_path.size()), collator_, key_);  // its own name and '/'
    auto [found, added] = by_key_.try_emplace(key_, static_cast<int>(rows.size()));
    const int index = found->second;
    if (added) {
      keys.push_back(key_);
      FolderRow& row = rows.emplace_back();
      row.path = path;
      row.level = static_cast<int>(std::count(path.begin(), path.end(), '/')) - 1;
      parents.push_back(parent);
    }
    FolderRow& row = rows[static_cast<size_t>(index)];
    row.sides[side].exists = true;
    row.sides[side].path = path;
    // The source's spelling where the source has it.
    if (side == kSourceIndex) row.path = row.sides[side].path;
    by_path_[side].emplace(path, index);
    return index;
  }

  // The folder at a path of the side noted before, on any thread; kTop for "" or one not noted.
  int Find(std::string_view path, size_t side) const {
    if (path.empty()) return kTop;
    const auto known = by_path_[side].find(path);
    return known == by_path_[side].end() ? kTop : known->second;
  }

  std::vector<FolderRow> rows;
  std::vector<std::string> keys;
  std::vector<int> parents;

 private:
  const platform::NameCollator& collator_;
  // Paths are views of the lists' texts, which outlive the set.
  using PathMap = std::unordered_map<std::string_view, int>;
  std::unordered_map<std::string, int> by_key_;
  PathMap by_path_[2];
  std::string key_;
};

// The folder's text of an entry's name equals the view: the same shared text, or equal bytes.
bool SamePath(std::string_view a, std::string_view b) {
  return (a.data() == b.data() && a.size() == b.size()) || a == b;
}

// A run of entries of one folder in a side's list.
struct FolderRun {
  std::string_view path;
  uint64_t files = 0;
  uint64_t bytes = 0;
  bool differs = false;
};

constexpr size_t kChunk = 16384;  // entries or rows a thread takes on at least

// The entry of the list whose whole key is key, if any.
const FileEntry* FindByKey(const EntryList& list, std::string_view key) {
  std::string scratch;
  const auto& entries = list.Entries();
  const auto at = std::partition_point(entries.begin(), entries.end(), [&](const FileEntry& e) {
    scratch.clear();
    e.AppendSortKey(scratch);
    return std::string_view(scratch) < key;
  });
  if (at == entries.end()) return nullptr;
  scratch.clear();
  at->AppendSortKey(scratch);
  return std::string_view(scratch) == key ? &*at : nullptr;
}

bool ShownIn(MatchMode mode, const FolderRow& folder) {
  switch (mode) {
    case MatchMode::kAllFiles:
      return true;
    case MatchMode::kDifferentFiles:
      return folder.differs;
    case MatchMode::kAlikeFiles:
      return folder.OnBothSides();
  }
  return true;
}

}  // namespace

void TreeRows::Clear() {
  folders_.clear();
  collapsed_.clear();
  all_.clear();
  depth_.clear();
  shown_.clear();
  collapsed_count_ = 0;
  table_to_shown_.clear();
  table_to_shown_made_ = false;
  different_rows_ = 0;
}

void TreeRows::Build(const Comparison& comparison) {
  Clear();
  const platform::NameCollator& collator = platform::DefaultCollator();
  FolderSet set(collator);
  const EntryList* lists[2] = {&comparison.List(Side::kSource), &comparison.List(Side::kTarget)};
  for (size_t side : {kSourceIndex, kTargetIndex}) {
    for (const std::string& path : lists[side]->Folders()) set.Note(path, side);
  }
  // Each folder's own files and whether one of its rows differs; every row, whatever the mode.
  struct Direct {
    uint64_t files[2] = {0, 0};
    uint64_t bytes[2] = {0, 0};
    bool differs = false;
  };
  // In one pass over the rows on all cores: each side's runs of one folder's files (a
  // folder's rows of both sides come mixed, so each side has its own), with whether a row of
  // the run differs; then the runs noted in order.
  std::vector<Direct> direct;
  std::vector<std::array<std::vector<FolderRun>, 2>> runs;
  comparison.ForEachRowInParts(
      [&](size_t parts) { runs.resize(parts); },
      [&](size_t part, const FileEntry* s, const FileEntry* t, bool different) {
        for (size_t side : {kSourceIndex, kTargetIndex}) {
          const FileEntry* entry = side == kSourceIndex ? s : t;
          if (!entry) continue;
          std::vector<FolderRun>& side_runs = runs[part][side];
          const std::string_view path = FolderPath(entry->name());
          if (side_runs.empty() || !SamePath(side_runs.back().path, path)) {
            side_runs.push_back({path});
          }
          FolderRun& run = side_runs.back();
          ++run.files;
          run.bytes += entry->size();
          // A row that differs marks the folder once, by the side that names it first.
          if (different && (side == kSourceIndex || !s)) run.differs = true;
        }
      });
  for (const auto& part : runs) {
    for (size_t side : {kSourceIndex, kTargetIndex}) {
      for (const FolderRun& run : part[side]) {
        const int folder = set.Note(run.path, side);
        if (folder == kTop) continue;
        if (direct.size() < set.rows.size()) direct.resize(set.rows.size());
        Direct& d = direct[static_cast<size_t>(folder)];
        d.files[side] += run.files;
        d.bytes[side] += run.bytes;
        d.differs = d.differs || run.differs;
      }
    }
  }
  direct.resize(set.rows.size());

  // The tree's order: by key, a folder before what lies below it, as the table's rows are.
  const size_t count = set.rows.size();
  std::vector<int> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return set.keys[static_cast<size_t>(a)] < set.keys[static_cast<size_t>(b)];
  });
  std::vector<int> position(count);
  for (size_t p = 0; p < count; ++p) position[static_cast<size_t>(order[p])] = static_cast<int>(p);
  folders_.resize(count);
  for (size_t p = 0; p < count; ++p) {
    const size_t old = static_cast<size_t>(order[p]);
    FolderRow& row = folders_[p];
    row = std::move(set.rows[old]);
    for (size_t side : {kSourceIndex, kTargetIndex}) {
      row.sides[side].files = direct[old].files[side];
      row.sides[side].bytes = direct[old].bytes[side];
    }
    row.differs = direct[old].differs || !row.OnBothSides();
  }
  // Each folder's counts and differences into its parent's, deepest first.
  for (size_t p = count; p-- > 0;) {
    const int parent_old = set.parents[static_cast<size_t>(order[p])];
    if (parent_old == kTop) continue;
    FolderRow& parent = folders_[static_cast<size_t>(position[static_cast<size_t>(parent_old)])];
    for (size_t side : {kSourceIndex, kTargetIndex}) {
      parent.sides[side].files += folders_[p].sides[side].files;
      parent.sides[side].bytes += folders_[p].sides[side].bytes;
    }
    parent.differs = parent.differs || folders_[p].differs;
  }

  // A folder on one side facing a file of the other side's same folder under its name: one
  // row, the file's own row left out.
  std::unordered_set<const FileEntry*> facing;
  for (size_t p = 0; p < count; ++p) {
    FolderRow& row = folders_[p];
    if (row.OnBothSides()) continue;
    const int parent_old = set.parents[static_cast<size_t>(order[p])];
    std::string key = parent_old == kTop ? std::string(TextStore::kTopFolderKey)
                                         : set.keys[static_cast<size_t>(parent_old)];
    const std::string_view path = row.path;
    const std::string_view own =
        path.substr(ParentPath(path).size(), path.size() - ParentPath(path).size() - 1);
    collator.AppendSortKey(own, key);
    const size_t other = row.sides[kSourceIndex].exists ? kTargetIndex : kSourceIndex;
    if (const FileEntry* file = FindByKey(*lists[other], key)) {
      row.facing_file = file;
      facing.insert(file);
    }
  }

  // The mode's rows: each folder just before the first row at or below it.
  const ComparisonTable& table = comparison.Table();
  const MatchMode mode = comparison.Mode();
  all_.reserve(static_cast<size_t>(table.RowCount()) + count);
  depth_.reserve(all_.capacity());
  table_rows_ = table.RowCount();
  // Each row's folder, found on all cores (every path is noted by now).
  const size_t table_rows = static_cast<size_t>(table.RowCount());
  std::vector<int32_t> row_folder(table_rows);
  platform::ParallelRanges(table_rows, kChunk, [&](size_t begin, size_t end, size_t) {
    // Each side's last folder: a folder's rows of both sides come mixed.
    std::string_view last_path[2];
    int last_folder[2] = {kTop, kTop};
    bool known[2] = {false, false};
    for (size_t r = begin; r < end; ++r) {
      const int row = static_cast<int>(r);
      const FileEntry* s = table.File(Side::kSource, row);
      const FileEntry* t = table.File(Side::kTarget, row);
      if (!s && !t) {
        row_folder[r] = kTop - 1;  // the empty row of an empty table
        continue;
      }
      if (!facing.empty() && (!s || !t) && facing.count(s ? s : t)) {
        row_folder[r] = kTop - 1;  // shown with the folder it faces
        continue;
      }
      const size_t side = s ? kSourceIndex : kTargetIndex;
      const std::string_view path = FolderPath((s ? s : t)->name());
      if (!known[side] || !SamePath(path, last_path[side])) {
        last_folder[side] = set.Find(path, side);
        last_path[side] = path;
        known[side] = true;
      }
      const int last = last_folder[side];
      row_folder[r] = last == kTop ? kTop : position[static_cast<size_t>(last)];
    }
  });
  size_t next = 0;  // the next folder to place
  const auto place_folders_up_to = [&](size_t last) {
    for (; next <= last && next < count; ++next) {
      if (!ShownIn(mode, folders_[next])) continue;
      all_.push_back(-1 - static_cast<int32_t>(next));
      depth_.push_back(static_cast<uint16_t>(folders_[next].level));
    }
  };
  for (size_t r = 0; r < table_rows; ++r) {
    const int32_t at = row_folder[r];
    if (at < kTop) continue;
    int depth = 0;
    if (at != kTop) {
      place_folders_up_to(static_cast<size_t>(at));
      depth = folders_[static_cast<size_t>(at)].level + 1;
    }
    all_.push_back(static_cast<int32_t>(r));
    depth_.push_back(static_cast<uint16_t>(depth));
  }
  place_folders_up_to(count);
  const size_t different_folders = static_cast<size_t>(std::count_if(
      folders_.begin(), folders_.end(), [](const FolderRow& f) { return f.differs; }));
  different_rows_ = comparison.DifferentRows() - facing.size() + different_folders;
  collapsed_.assign(count, 0);
  Show();
}

void TreeRows::Show() {
  table_to_shown_made_ = false;
  std::vector<int32_t>().swap(table_to_shown_);
  shown_.clear();
  if (collapsed_count_ == 0) {
    std::vector<int32_t>().swap(shown_);
    return;
  }
  shown_.reserve(all_.size());
  constexpr int kNone = std::numeric_limits<int>::max();
  int hidden_below = kNone;  // the depth of the collapsed folder whose rows are passed over
  for (size_t i = 0; i < all_.size(); ++i) {
    const int depth = depth_[i];
    if (depth > hidden_below) continue;
    hidden_below = kNone;
    const int32_t row = all_[i];
    shown_.push_back(row);
    if (row < 0 && collapsed_[static_cast<size_t>(-1 - row)]) hidden_below = depth;
  }
}

long TreeRows::ShownRowOf(int table_row) const {
  if (!table_to_shown_made_) {
    table_to_shown_.assign(static_cast<size_t>(std::max(table_rows_, 0)), -1);
    const std::vector<int32_t>& shown = Shown();
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] >= 0) table_to_shown_[static_cast<size_t>(shown[i])] = static_cast<int32_t>(i);
    }
    table_to_shown_made_ = true;
  }
  if (table_row < 0 || static_cast<size_t>(table_row) >= table_to_shown_.size()) return -1;
  return table_to_shown_[static_cast<size_t>(table_row)];
}

void TreeRows::SetCollapsed(size_t folder, bool collapsed) {
  if (folder >= collapsed_.size() || (collapsed_[folder] != 0) == collapsed) return;
  collapsed_[folder] = collapsed ? 1 : 0;
  collapsed_count_ = collapsed ? collapsed_count_ + 1 : collapsed_count_ - 1;
  Show();
}

void TreeRows::ExpandAll() {
  std::fill(collapsed_.begin(), collapsed_.end(), 0);
  collapsed_count_ = 0;
  Show();
}

void TreeRows::CollapseAll() {
  std::fill(collapsed_.begin(), collapsed_.end(), 1);
  collapsed_count_ = collapsed_.size();
  Show();
}

}  // namespace dirtwin::core
