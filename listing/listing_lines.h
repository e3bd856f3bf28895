// The listing of a comparison: header, empty line, then each row's name lines and detail line.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/comparison_table.h"
#include "core/entry_name.h"
#include "core/tree_rows.h"
#include "listing/listing_output.h"

namespace dirtwin::listing {

inline constexpr size_t kColumnWidth = 44;     // fill of every source half, longest piece
inline constexpr size_t kLowestBreak = 36;     // lowest position the wrap rule breaks at
inline constexpr size_t kKeptRemainder = 255;  // longest rest of a name part kept
inline constexpr std::string_view kLineEnd = "\r\n";

// Cuts one piece off the front of a name part by the wrap rule; rest gets what is left (cut
// to the kept remainder). Both are views into name_part; rest may alias it.
std::string_view WrapPiece(std::string_view name_part, std::string_view& rest);

// The header line (and, on the printer, its leading tab) followed by the empty line.
void WriteListingHeader(ListingOutput& out, std::string_view source_spec,
                        std::string_view target_spec, bool to_printer);

// What the listing writes of one side of a row: the file's name and its detail line, both
// empty where the side has no file.
struct ListingCell {
  core::EntryName name;
  std::string details;
};
ListingCell CellOf(const core::FileEntry* entry);

// One table row's name lines and detail line.
void PrintListingRow(ListingOutput& out, const ListingCell& source, const ListingCell& target,
                     bool source_newer, bool target_newer, bool to_printer);

// Writes rows 0..rows through write_rows(part, first, last), which must write nothing but text
// (no styles): the parts are made on all cores and written to out in order.
void WriteRowsInParts(ListingOutput& out, int rows,
                      const std::function<void(ListingOutput&, int, int)>& write_rows);

// The side of a row printed as the newer one.
using HighlightedSideOf = std::function<std::optional<core::Side>(int row)>;

// Header and every row of the table; on the printer the newer flags come from highlighted,
// or from the table's stamps where none is given.
void WriteListing(ListingOutput& out, std::string_view source_spec, std::string_view target_spec,
                  const core::ComparisonTable& table, bool to_printer,
                  const HighlightedSideOf& highlighted = {});

// Header and every row the tree shows, in its order: a folder row is its path with the
// trailing '/' and no detail line.
void WriteTreeListing(ListingOutput& out, std::string_view source_spec,
                      std::string_view target_spec, const core::ComparisonTable& table,
                      const core::TreeRows& tree, bool to_printer);

// The bytes of the listing file for the table.
std::string ListingText(std::string_view source_spec, std::string_view target_spec,
                        const core::ComparisonTable& table);

}  // namespace dirtwin::listing
