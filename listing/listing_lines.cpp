#include "listing/listing_lines.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/name_rules.h"
#include "base/utf8.h"
#include "core/file_entry.h"
#include "platform/locale_separators.h"
#include "platform/parallel.h"

namespace dirtwin::listing {
namespace {

// The listing file's bytes, gathered in memory.
class StringOutput : public ListingOutput {
 public:
  explicit StringOutput(std::string& out) : out_(out) {}
  void Write(std::string_view text) override { out_.append(text); }
  void SetStyle(FontStyle) override {}

 private:
  std::string& out_;
};

// Appends the spaces that fill a source half to the column width.
void AppendFill(std::string& half, std::string_view text) {
  size_t length = base::Utf8CharCount(text);
  if (length < kColumnWidth) half.append(kColumnWidth - length, ' ');
}

// Cuts the text to at most `limit` characters.
std::string_view CutTo(std::string_view text, size_t limit) {
  return text.substr(0, base::Utf8Offset(text, limit));
}

// One line: the source half in its style, the target half in its style.
void WriteLine(ListingOutput& out, std::string_view source, std::string_view target,
               bool source_newer, bool target_newer, bool to_printer) {
  if (to_printer) out.Write("\t");
  if (source_newer) {
    out.SetStyle(FontStyle::kBoldItalic);
  } else if (to_printer) {
    out.SetStyle(FontStyle::kBold);
  }
  // One scratch line per thread: the listing of a large table allocates nothing per line.
  thread_local std::string half;
  half.assign(source);
  AppendFill(half, source);
  out.Write(half);
  if (target_newer) {
    out.SetStyle(FontStyle::kBoldItalic);
  } else if (to_printer) {
    out.SetStyle(FontStyle::kBold);
  }
  half.clear();
  half.push_back('\t');
  half.append(target);
  half.append(kLineEnd);
  out.Write(half);
}

}  // namespace

std::string_view WrapPiece(std::string_view name_part, std::string_view& rest) {
  // Where each of the first 45 characters begins, found in one pass: a tree's paths are often
  // longer than a line, and each break position is looked up.
  size_t starts[kColumnWidth + 1];
  size_t count = 0;
  for (size_t pos = 0; count <= kColumnWidth && pos < name_part.size(); ++count) {
    starts[count] = pos;
    pos += static_cast<unsigned char>(name_part[pos]) < 0x80 ? 1
                                                             : base::Utf8CharLength(name_part, pos);
  }
  if (count <= kColumnWidth) {
    rest = {};
    return name_part;
  }
  size_t cut = starts[kColumnWidth];  // after character 44
  for (size_t position = kColumnWidth; position >= kLowestBreak; --position) {
    const size_t at = starts[position - 1];
    if (name_part[at] == ' ') {
      cut = at + 1;
      break;
    }
  }
  rest = CutTo(name_part.substr(cut), kKeptRemainder);
  return name_part.substr(0, cut);
}

void WriteListingHeader(ListingOutput& out, std::string_view source_spec,
                        std::string_view target_spec, bool to_printer) {
  // A folder's name may hold a control character too: shown as the files' names are.
  std::string visible[2];
  source_spec = base::VisibleName(source_spec, visible[0]);
  target_spec = base::VisibleName(target_spec, visible[1]);
  std::string source_half(to_printer ? "\t" : "");
  source_half.append(source_spec);
  AppendFill(source_half, source_spec);
  out.Write(source_half);
  std::string target_half = "\t";
  target_half.append(target_spec);
  target_half.append(kLineEnd);
  out.Write(target_half);
  out.Write(kLineEnd);
}

namespace {

void FillCell(ListingCell& cell, const core::FileEntry* entry,
              const platform::LocaleSeparators& separators) {
  cell.details.clear();
  cell.name = {};
  if (!entry) return;
  cell.name = entry->name();
  core::AppendDetailLine(cell.details, *entry, separators);
}

}  // namespace

ListingCell CellOf(const core::FileEntry* entry) {
  if (!entry) return {};
  return {entry->name(), core::DetailLine(*entry)};
}

void PrintListingRow(ListingOutput& out, const ListingCell& source, const ListingCell& target,
                     bool source_newer, bool target_newer, bool to_printer) {
  if (!to_printer) source_newer = target_newer = false;
  // A name in two pieces (a tree's file) is joined in a scratch kept from row to row; one with
  // a control character is shown in another, so no name breaks a line of the listing.
  thread_local std::string joined[2], visible[2];
  std::string_view names[2] = {base::VisibleName(source.name.Joined(joined[0]), visible[0]),
                               base::VisibleName(target.name.Joined(joined[1]), visible[1])};
  const std::string_view details[2] = {source.details, target.details};

  do {
    std::string_view pieces[2];
    for (int side = 0; side < 2; ++side) pieces[side] = WrapPiece(names[side], names[side]);
    WriteLine(out, pieces[0], pieces[1], source_newer, target_newer, to_printer);
  } while (!names[0].empty() || !names[1].empty());

  WriteLine(out, details[0], details[1], source_newer, target_newer, to_printer);
  if (to_printer) out.SetStyle(FontStyle::kBold);
}

namespace {

// A table row's name lines and detail line; on the printer the newer flags come from
// highlighted, or from the table's stamps where none is given. The two cells' texts are made in
// buffers kept from row to row.
void WriteTableRow(ListingOutput& out, const core::ComparisonTable& table, int row,
                   ListingCell& source, ListingCell& target,
                   const platform::LocaleSeparators& separators, bool to_printer,
                   const HighlightedSideOf& highlighted = {}) {
  FillCell(source, table.File(core::Side::kSource, row), separators);
  FillCell(target, table.File(core::Side::kTarget, row), separators);
  // The file cells' newer side, as the grid highlights it; the file listing has no styles.
  std::optional<core::Side> newer;
  if (to_printer) newer = highlighted ? highlighted(row) : table.NewerSide(row);
  PrintListingRow(out, source, target, newer == core::Side::kSource, newer == core::Side::kTarget,
                  to_printer);
}

// A folder row: its path on each side that has the folder, wrapped as names are, and no
// detail line; a file facing it on the other side is named there with its detail line.
void WriteFolderRow(ListingOutput& out, const core::FolderRow& folder,
                    const platform::LocaleSeparators& separators, bool to_printer) {
  thread_local std::string joined, visible[2], details;
  std::string_view names[2];
  for (int side = 0; side < 2; ++side) {
    if (folder.sides[side].exists) {
      names[side] = base::VisibleName(folder.sides[side].path, visible[side]);
    }
  }
  const bool facing_source = folder.facing_file && folder.FacingSide() == core::Side::kSource;
  const int facing = facing_source ? 0 : 1;
  if (folder.facing_file) {
    names[facing] = base::VisibleName(folder.facing_file->name().Joined(joined), visible[facing]);
  }
  do {
    std::string_view pieces[2];
    for (int side = 0; side < 2; ++side) pieces[side] = WrapPiece(names[side], names[side]);
    WriteLine(out, pieces[0], pieces[1], false, false, to_printer);
  } while (!names[0].empty() || !names[1].empty());
  if (folder.facing_file) {
    details.clear();
    core::AppendDetailLine(details, *folder.facing_file, separators);
    details.append(", a folder on the other side");
    WriteLine(out, facing == 0 ? std::string_view(details) : std::string_view(),
              facing == 1 ? std::string_view(details) : std::string_view(), false, false,
              to_printer);
  }
  if (to_printer) out.SetStyle(FontStyle::kBold);
}

}  // namespace

void WriteListing(ListingOutput& out, std::string_view source_spec, std::string_view target_spec,
                  const core::ComparisonTable& table, bool to_printer,
                  const HighlightedSideOf& highlighted) {
  if (to_printer) out.SetStyle(FontStyle::kBold);
  WriteListingHeader(out, source_spec, target_spec, to_printer);
  const platform::LocaleSeparators& separators = platform::CurrentSeparators();
  // Rows first..last into out.
  const auto write_rows = [&](ListingOutput& rows_out, int first, int last) {
    ListingCell source, target;
    constexpr int kAhead = 8;  // rows whose records are asked for ahead
    for (int row = first; row < last; ++row) {
      if (row + kAhead < last) {
        core::PrefetchRecord(table.File(core::Side::kSource, row + kAhead));
        core::PrefetchRecord(table.File(core::Side::kTarget, row + kAhead));
      }
      WriteTableRow(rows_out, table, row, source, target, separators, to_printer, highlighted);
    }
  };
  const int rows = table.RowCount();
  if (to_printer) {
    write_rows(out, 0, rows);
    return;
  }
  // The text has no styles, so its rows can be made in parts on all cores.
  WriteRowsInParts(out, rows, write_rows);
}

void WriteTreeListing(ListingOutput& out, std::string_view source_spec,
                      std::string_view target_spec, const core::ComparisonTable& table,
                      const core::TreeRows& tree, bool to_printer) {
  if (to_printer) out.SetStyle(FontStyle::kBold);
  WriteListingHeader(out, source_spec, target_spec, to_printer);
  const platform::LocaleSeparators& separators = platform::CurrentSeparators();
  const auto write_rows = [&](ListingOutput& rows_out, int first, int last) {
    ListingCell source, target;
    for (int shown = first; shown < last; ++shown) {
      const size_t row = static_cast<size_t>(shown);
      if (tree.IsFolder(row)) {
        WriteFolderRow(rows_out, tree.Folder(row), separators, to_printer);
      } else {
        WriteTableRow(rows_out, table, tree.TableRow(row), source, target, separators, to_printer);
      }
    }
  };
  const int rows = static_cast<int>(tree.Count());
  if (rows == 0) {
    // Nothing to show: the table's one empty row, as a listing without folders has it.
    ListingCell source, target;
    WriteTableRow(out, table, 0, source, target, separators, to_printer);
    return;
  }
  if (to_printer) {
    write_rows(out, 0, rows);
    return;
  }
  WriteRowsInParts(out, rows, write_rows);
}

void WriteRowsInParts(ListingOutput& out, int rows,
                      const std::function<void(ListingOutput&, int, int)>& write_rows) {
  // Written in order a batch at a time, so a long listing is never all in memory; the parts
  // keep their buffers from batch to batch: a few MiB, whatever the listing's length. A batch
  // holds four parts for each thread, so the threads are handed work a quarter as often.
  constexpr int kPartRows = 1024;
  constexpr int kBatchRows = 32 * kPartRows;
  // Each part's text on a cache line of its own: the threads grow their parts at once, and
  // strings side by side would share the lines that hold their sizes.
  struct alignas(64) Part {
    std::string text;
  };
  std::vector<Part> parts;
  for (int first = 0; first < rows; first += kBatchRows) {
    const int last = std::min(rows, first + kBatchRows);
    parts.resize(static_cast<size_t>((last - first + kPartRows - 1) / kPartRows));
    for (Part& part : parts) part.text.clear();
    platform::ParallelRanges(parts.size(), 1, [&](size_t begin, size_t end, size_t) {
      for (size_t p = begin; p < end; ++p) {
        const int part_first = first + static_cast<int>(p) * kPartRows;
        StringOutput part(parts[p].text);
        write_rows(part, part_first, std::min(last, part_first + kPartRows));
      }
    });
    for (const Part& part : parts) out.Write(part.text);
  }
}

std::string ListingText(std::string_view source_spec, std::string_view target_spec,
                        const core::ComparisonTable& table) {
  std::string text;
  text.reserve(static_cast<size_t>(table.RowCount()) * 160 + 128);
  StringOutput out(text);
  WriteListing(out, source_spec, target_spec, table, false);
  return text;
}

}  // namespace dirtwin::listing
