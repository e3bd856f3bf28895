// The rows of a tree comparison as they are shown: each folder a row of its own before its
// contents, with each side's files and bytes below it, and the table's rows in between.
// Folders can be collapsed; the table itself is never rebuilt for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/comparison.h"
#include "core/file_entry.h"
#include "core/side.h"

namespace dirtwin::core {

// What one side holds of a folder.
struct FolderSide {
  bool exists = false;
  std::string_view path;  // as this side spells it, where it exists
  uint64_t files = 0;     // below it, at every depth
  uint64_t bytes = 0;
};

struct FolderRow {
  // Below the side's folder with its trailing '/': "docs/old/", as the source spells it where
  // it has the folder. The paths are views of the lists' own texts.
  std::string_view path;
  int level = 0;  // 0 for a folder of the side's own folder
  FolderSide sides[2];
  // Something below it differs, or it is on one side only.
  bool differs = false;
  // A file of the other side under the folder's name: the folder and it are one row.
  const FileEntry* facing_file = nullptr;

  const FolderSide& On(Side side) const { return sides[side == Side::kSource ? 0 : 1]; }
  bool OnBothSides() const { return sides[0].exists && sides[1].exists; }
  // The side the facing file is on (the one the folder is not on).
  Side FacingSide() const { return sides[0].exists ? Side::kTarget : Side::kSource; }
};

class TreeRows {
 public:
  // The rows of the comparison's last Match, its mode deciding which folders show: every one
  // in All Files, those that differ in Different Files, those on both sides in Alike Files.
  // The folders are those of the entries' paths and those each list's walk noted (empty ones).
  // Every folder starts expanded. Like the table, the rows refer to the lists' entries and
  // texts: they are built again after a list changes.
  void Build(const Comparison& comparison);
  void Clear();

  // The rows shown, collapsed folders' contents left out.
  size_t Count() const { return Shown().size(); }
  bool IsFolder(size_t row) const { return Shown()[row] < 0; }
  // The folder of a folder row, or its index among Folders().
  const FolderRow& Folder(size_t row) const { return folders_[FolderIndex(row)]; }
  size_t FolderIndex(size_t row) const { return static_cast<size_t>(-1 - Shown()[row]); }
  // The table's row a file row shows.
  int TableRow(size_t row) const { return Shown()[row]; }
  // The shown row of a table row, or -1 where it is hidden or none. The first call after a
  // change makes the index (not on several threads at once).
  long ShownRowOf(int table_row) const;

  const std::vector<FolderRow>& Folders() const { return folders_; }
  bool Collapsed(size_t folder) const { return collapsed_[folder] != 0; }
  void SetCollapsed(size_t folder, bool collapsed);
  void ExpandAll();
  void CollapseAll();

  // The rows Different Files would show: folders that differ and the table's different rows.
  size_t DifferentRows() const { return different_rows_; }

 private:
  void Show();
  // With nothing collapsed every row is shown, and no copy is made.
  const std::vector<int32_t>& Shown() const { return collapsed_count_ ? shown_ : all_; }

  std::vector<FolderRow> folders_;  // in the tree's order
  std::vector<uint8_t> collapsed_;
  // Every row of the mode in order (a table row, or -1 - a folder's index) and its depth.
  std::vector<int32_t> all_;
  std::vector<uint16_t> depth_;
  std::vector<int32_t> shown_;
  size_t collapsed_count_ = 0;
  mutable std::vector<int32_t> table_to_shown_;
  mutable bool table_to_shown_made_ = false;
  int table_rows_ = 0;
  size_t different_rows_ = 0;
};

}  // namespace dirtwin::core
