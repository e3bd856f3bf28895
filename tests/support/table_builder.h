// A comparison table built row by row from chosen entries, for the tests and benchmarks that
// need rows without a comparison behind them; the program's rows come only from a match.
#pragma once

#include "core/comparison_table.h"
#include "core/file_entry.h"

namespace dirtwin::testing {

class TableBuilder {
 public:
  // Fills the first row whose file cell is still empty and adds an empty row below it. A null
  // entry leaves that side without a file. The entries must outlive the table's rows; a table
  // that indexes lists takes no rows this way.
  static void AppendRow(core::ComparisonTable& table, const core::FileEntry* source,
                        const core::FileEntry* target) {
    table.AppendRow(source, target);
  }
  // Removes the empty row the appending leaves at the bottom (the row count goes down by one).
  static void LowerRowCount(core::ComparisonTable& table) { table.LowerRowCount(); }
};

inline void AppendRow(core::ComparisonTable& table, const core::FileEntry* source,
                      const core::FileEntry* target) {
  TableBuilder::AppendRow(table, source, target);
}
inline void LowerRowCount(core::ComparisonTable& table) { TableBuilder::LowerRowCount(table); }

}  // namespace dirtwin::testing
