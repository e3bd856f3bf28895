// The listing as records for scripts: CSV (RFC 4180, UTF-8, LF line ends, a header row) or
// JSON Lines (one object a row). Each row carries both sides' whole names, sizes in bytes,
// modification times (ISO 8601 with the zone and nanoseconds) and the row's verdict.
#pragma once

#include <string_view>

#include "core/comparison.h"
#include "core/tree_rows.h"
#include "listing/listing_output.h"

namespace dirtwin::listing {

enum class ListingFormat { kText, kCsv, kJson };

// "text", "csv" or "json"; false for anything else.
bool ParseListingFormat(std::string_view text, ListingFormat& format);

// Writes the table's rows in the format (CSV or JSON Lines). A name that is not valid UTF-8 is
// written with each invalid byte as U+FFFD and, beside it, its exact bytes in base64. A CSV text
// that would start a spreadsheet formula (= + - @ tab CR) gets a leading ', and a name so
// changed its exact bytes in base64 too.
void WriteRecords(ListingOutput& out, ListingFormat format, const core::Comparison& comparison);

// The rows the tree shows as records, each with its type: "file" records as above, "folder"
// ones with each side's path (ending in '/'), the number of files below it and their bytes
// (JSON "files" and "size"; CSV the size column and the source_files and target_files ones).
void WriteTreeRecords(ListingOutput& out, ListingFormat format, const core::Comparison& comparison,
                      const core::TreeRows& tree);

}  // namespace dirtwin::listing
