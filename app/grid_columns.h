// The grid's four columns and what each shows: the source's mark and file, then the target's.
// The table holds sides and rows; only the grid lays them out in columns.
#pragma once

#include "core/side.h"

namespace dirtwin::app {

inline constexpr int kSourceMarkCol = 0;
inline constexpr int kSourceFileCol = 1;
inline constexpr int kTargetMarkCol = 2;
inline constexpr int kTargetFileCol = 3;
inline constexpr int kColumnCount = 4;

// What a column of the grid shows of its side: the mark or the file.
enum class CellKind { kMark, kFile };
struct Column {
  core::Side side;
  CellKind kind;
};
// The grid's columns in order: source mark, source file, target mark, target file.
inline constexpr Column ColumnAt(int col) {
  return {col < kTargetMarkCol ? core::Side::kSource : core::Side::kTarget,
          col % 2 == 1 ? CellKind::kFile : CellKind::kMark};
}
inline constexpr int ColumnIndex(core::Side side, CellKind kind) {
  return (side == core::Side::kSource ? 0 : 2) + (kind == CellKind::kFile ? 1 : 0);
}
// The file column of a side.
inline constexpr int FileCol(core::Side side) { return ColumnIndex(side, CellKind::kFile); }

}  // namespace dirtwin::app
