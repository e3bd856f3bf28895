#include "core/tree_rows.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/name_collator.h"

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

  // The folder at the path, noted on the side with every folder above it; kTop for "".
  int Note(std::string_view path, size_t side) {
    if (path.empty()) return kTop;
    key_.clear();
    AppendFolderKey(path, collator_, key_);
    auto [found, added] = by_key_.try_emplace(key_, static_cast<int>(rows.size()));
    const int index = found->second;
    if (added) {
      keys.push_back(key_);
      FolderRow& row = rows.emplace_back();
      row.path = std::string(path);
      row.level = static_cast<int>(std::count(path.begin(), path.end(), '/')) - 1;
      parents.push_back(kTop);
      const int parent = Note(ParentPath(path), side);
      parents[static_cast<size_t>(index)] = parent;
    } else if (!rows[static_cast<size_t>(index)].sides[side].exists) {
      Note(ParentPath(path), side);
    }
    FolderRow& row = rows[static_cast<size_t>(index)];
    // The source's spelling where the source has it.
    if (!row.sides[side].exists) {
      row.sides[side].path = std::string(path);
      if (side == kSourceIndex) row.path = row.sides[side].path;
    }
    row.sides[side].exists = true;
    return index;
  }

  // The folder of an entry, remembered for the entries of the same folder that follow.
  int Of(const FileEntry& entry, size_t side) {
    const std::string_view path = FolderPath(entry.name());
    Last& last = last_[side];
    if (last.valid && path == last.path) return last.index;
    last = {true, std::string(path), Note(path, side)};
    return last.index;
  }

  std::vector<FolderRow> rows;
  std::vector<std::string> keys;
  std::vector<int> parents;

 private:
  struct Last {
    bool valid = false;
    std::string path;
    int index = kTop;
  };
  const platform::NameCollator& collator_;
  std::unordered_map<std::string, int> by_key_;
  std::string key_;
  Last last_[2];
};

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
  table_to_shown_.clear();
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
  std::vector<Direct> direct;
  comparison.ForEachRow([&](const FileEntry* s, const FileEntry* t, bool different) {
    int folder = kTop;
    for (size_t side : {kSourceIndex, kTargetIndex}) {
      const FileEntry* entry = side == kSourceIndex ? s : t;
      if (!entry) continue;
      folder = set.Of(*entry, side);
      if (folder == kTop) continue;
      if (direct.size() < set.rows.size()) direct.resize(set.rows.size());
      Direct& d = direct[static_cast<size_t>(folder)];
      ++d.files[side];
      d.bytes[side] += entry->size();
    }
    if (different && folder != kTop) {
      if (direct.size() < set.rows.size()) direct.resize(set.rows.size());
      direct[static_cast<size_t>(folder)].differs = true;
    }
  });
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
  size_t next = 0;  // the next folder to place
  const auto place_folders_up_to = [&](size_t last) {
    for (; next <= last && next < count; ++next) {
      if (!ShownIn(mode, folders_[next])) continue;
      all_.push_back(-1 - static_cast<int32_t>(next));
      depth_.push_back(static_cast<uint16_t>(folders_[next].level));
    }
  };
  for (int r = 0; r < table.RowCount(); ++r) {
    const FileEntry* s = table.File(Side::kSource, r);
    const FileEntry* t = table.File(Side::kTarget, r);
    if (!s && !t) continue;  // the empty row of an empty table
    if (!facing.empty() && (!s || !t) && facing.count(s ? s : t)) continue;
    const int folder = s ? set.Of(*s, kSourceIndex) : set.Of(*t, kTargetIndex);
    int depth = 0;
    if (folder != kTop) {
      const size_t at = static_cast<size_t>(position[static_cast<size_t>(folder)]);
      place_folders_up_to(at);
      depth = folders_[at].level + 1;
    }
    all_.push_back(r);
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
  shown_.clear();
  shown_.reserve(all_.size());
  table_to_shown_.assign(static_cast<size_t>(std::max(table_rows_, 0)), -1);
  constexpr int kNone = std::numeric_limits<int>::max();
  int hidden_below = kNone;  // the depth of the collapsed folder whose rows are passed over
  for (size_t i = 0; i < all_.size(); ++i) {
    const int depth = depth_[i];
    if (depth > hidden_below) continue;
    hidden_below = kNone;
    const int32_t row = all_[i];
    if (row >= 0) table_to_shown_[static_cast<size_t>(row)] = static_cast<long>(shown_.size());
    shown_.push_back(row);
    if (row < 0 && collapsed_[static_cast<size_t>(-1 - row)]) hidden_below = depth;
  }
}

long TreeRows::ShownRowOf(int table_row) const {
  if (table_row < 0 || static_cast<size_t>(table_row) >= table_to_shown_.size()) return -1;
  return table_to_shown_[static_cast<size_t>(table_row)];
}

void TreeRows::SetCollapsed(size_t folder, bool collapsed) {
  if (folder >= collapsed_.size() || (collapsed_[folder] != 0) == collapsed) return;
  collapsed_[folder] = collapsed ? 1 : 0;
  Show();
}

void TreeRows::ExpandAll() {
  std::fill(collapsed_.begin(), collapsed_.end(), 0);
  Show();
}

void TreeRows::CollapseAll() {
  std::fill(collapsed_.begin(), collapsed_.end(), 1);
  Show();
}

}  // namespace dirtwin::core
