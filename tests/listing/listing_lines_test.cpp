// The listing text byte for byte, the wrap rule, and the printer's writes and styles.
#include "listing/listing_lines.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/table_builder.h"
#include "tests/support/table_entries.h"

namespace dirtwin::listing {
namespace {

using core::ComparisonTable;

// Compares the listing's text, wrapping and printer output with strings worked out by hand.
// TableOf turns literal rows into a table, which ListingText renders as one string and
// WriteListing sends piece by piece to a ListingOutput. Left halves are filled to 44 characters,
// and Fill supplies that padding in the expectations. The wrap tests call WrapPiece directly, and
// RecordingOutput keeps each write with its style so that the printer tests can check both.
std::string Fill(size_t n) { return std::string(n, ' '); }

// One side of a row: the file's name (empty for none), stamp and size.
struct Side {
  std::string name;
  uint32_t stamp = 0;
  uint64_t size = 0;
};

// A table of the rows' files; its entries live as long as the test program.
ComparisonTable TableOf(const std::vector<std::array<Side, 2>>& rows) {
  // Shared by all calls and not emptied between them, so a table stays usable after TableOf
  // returns and two can be held at once.
  static testing::TableEntries entries;
  ComparisonTable table;
  table.Clear();
  for (const auto& r : rows) {
    entries.AppendRow(table, r[0].name, r[0].stamp, r[1].name, r[1].stamp, r[0].size, r[1].size);
  }
  testing::LowerRowCount(table);
  return table;
}

using testing::Stamp;

TEST(ListingTextTest, WorkedExampleByteForByte) {
  const std::string name = "Minutes of the planning committee meeting held in March 1998.doc";
  ASSERT_EQ(name.size(), 64u);
  ComparisonTable table = TableOf({
      {{{name, Stamp(1998, 3, 5, 14, 7), 12345}, {name, Stamp(1998, 2, 20, 9, 15), 11980}}},
      {{{"README.TXT", Stamp(1998, 1, 12, 11, 40), 2048}, {}}},
  });
  // Each left half makes up 44 characters: the first name piece is 42 with its trailing space, so
  // 2 are filled, and the remaining 22 need 22 more. Right halves get no fill, so a missing target
  // file leaves just the tab.
  std::string expected = "C:/WORK/*.*" + Fill(33) +
                         "\tD:/SAVE/*.*\r\n"
                         "\r\n"
                         "Minutes of the planning committee meeting " +
                         Fill(2) +
                         "\tMinutes of the planning committee meeting \r\n"
                         "held in March 1998.doc" +
                         Fill(22) +
                         "\theld in March 1998.doc\r\n"
                         " 03/05/1998 02:07p (12,345 bytes)" +
                         Fill(11) +
                         "\t 02/20/1998 09:15a (11,980 bytes)\r\n"
                         "README.TXT" +
                         Fill(34) +
                         "\t\r\n"
                         " 01/12/1998 11:40a (2,048 bytes)" +
                         Fill(12) + "\t\r\n";
  EXPECT_EQ(ListingText("C:/WORK/*.*", "D:/SAVE/*.*", table), expected);
}

TEST(ListingTextTest, OnlyTheLongerNameWrapsAndTheOtherHalfStaysEmpty) {
  const std::string long_name = std::string(40, 'L') + " tail of the name";  // 57 characters
  ComparisonTable table =
      TableOf({{{{"short", Stamp(2000, 1, 1, 0, 0), 1}, {long_name, Stamp(2000, 1, 2, 0, 0), 2}}}});
  // Skips the header, which with empty captions is 44 spaces, a tab and a line end, and then the
  // empty line. The break keeps its space, so the first target piece is 41 characters.
  EXPECT_EQ(ListingText("", "", table).substr(44 + 3 + 2),
            "short" + Fill(39) + "\t" + std::string(40, 'L') + " \r\n" + Fill(44) +
                "\ttail of the name\r\n" + " 01/01/2000 12:00a (1 bytes)" + Fill(16) +
                "\t 01/02/2000 12:00a (2 bytes)\r\n");
}

TEST(ListingTextTest, EmptyTableEmptyCaptionsAndLongSpecs) {
  ComparisonTable table;
  // A table given no rows still prints one blank row, made of a name line and a detail line.
  std::string blank_row = Fill(44) + "\t\r\n" + Fill(44) + "\t\r\n";
  EXPECT_EQ(ListingText("", "", table), Fill(44) + "\t\r\n\r\n" + blank_row);
  std::string long_spec = "/very/long/directory/path/that/goes/on/and/on/*.*";
  ASSERT_GT(long_spec.size(), 44u);
  // A spec over 44 characters is neither cut nor filled. The 9 covers the tab, the six characters
  // of the target spec and the line end.
  EXPECT_EQ(ListingText(long_spec, "/t/*.*", table).substr(0, long_spec.size() + 9),
            long_spec + "\t/t/*.*\r\n");
}

// A control character shows as '?' in a name and in a side's spec, never breaking a line; the
// wrap rule sees the name as shown, character for character.
TEST(ListingTextTest, ControlCharactersShowAsQuestionMarksAndWrapAsOneCharacter) {
  // The last two bytes are one control character, U+0085, so they show as a single question mark.
  // The space is character 44 and closes the first piece, leaving six characters for the second.
  const std::string name = std::string(40, 'L') + "\r\n\t " + "tail\x7f\xc2\x85";
  const std::string shown = std::string(40, 'L') + "??? " + "tail??";
  ComparisonTable table = TableOf({{{{name, Stamp(2000, 1, 1, 0, 0), 1}, {}}}});
  ComparisonTable shown_table = TableOf({{{{shown, Stamp(2000, 1, 1, 0, 0), 1}, {}}}});
  const std::string text = ListingText("/in\nbox/*.*", "/t\r/*.*", table);
  EXPECT_EQ(text, ListingText("/in?box/*.*", "/t?/*.*", shown_table));
  EXPECT_EQ(text.substr(0, 44 + 10), "/in?box/*.*" + Fill(33) + "\t/t?/*.*\r\n");
  EXPECT_NE(text.find(std::string(40, 'L') + "??? \t\r\n" + "tail??" + Fill(38) + "\t\r\n"),
            std::string::npos)
      << text;
}

struct WrapCase {
  std::string name;
  std::vector<std::string> pieces;
};

TEST(WrapRuleTest, Cases) {
  std::string a44(44, 'a');
  std::string with_spaces = std::string(19, 'x') + " " + std::string(19, 'y') + " " +
                            std::string(20, 'z');  // spaces at 20 and 40, 60 characters
  std::string space_at_35 = std::string(34, 'p') + " " + std::string(20, 'q');
  std::string space_at_36 = std::string(35, 'p') + " " + std::string(20, 'q');
  std::string space_at_45 = std::string(44, 'r') + " s";
  // A break goes after the last space within the first 44 characters, provided it is character 36
  // or later; with the space at 35 the name is cut at 44 instead. In the 60-character name the
  // space at 40 is taken, not the one at 20. A space at 45 comes too late and starts the next
  // piece.
  const WrapCase cases[] = {
      {a44, {a44}},
      {a44 + "b", {a44, "b"}},
      {with_spaces, {with_spaces.substr(0, 40), std::string(20, 'z')}},
      {space_at_35, {space_at_35.substr(0, 44), space_at_35.substr(44)}},
      {space_at_36, {space_at_36.substr(0, 36), space_at_36.substr(36)}},
      {space_at_45, {space_at_45.substr(0, 44), " s"}},
      {"", {""}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> pieces;
    std::string_view part = c.name;
    // The body runs once even for an empty name, which has to give one empty piece.
    do {
      std::string_view rest;
      pieces.emplace_back(WrapPiece(part, rest));
      part = rest;
    } while (!part.empty());
    EXPECT_EQ(pieces, c.pieces) << c.name;
  }
}

TEST(WrapRuleTest, CountsUtf8CharactersAndNeverCutsOne) {
  // 50 two-byte characters: the first piece is 44 characters, 88 bytes.
  std::string name;
  for (int i = 0; i < 50; ++i) name += "\xC3\xA9";
  std::string_view rest;
  std::string_view piece = WrapPiece(name, rest);
  EXPECT_EQ(piece.size(), 88u);
  EXPECT_EQ(rest.size(), 12u);
  // A break is found by characters too: the space is character 38, byte 74; a stray byte
  // counts as one character.
  std::string spaced;
  for (int i = 0; i < 37; ++i) spaced += "\xC3\xA9";
  spaced += " \xFFqqqqqqqqq";
  EXPECT_EQ(WrapPiece(spaced, rest), spaced.substr(0, 75));
  EXPECT_EQ(rest, "\xFFqqqqqqqqq");
  // The fill counts characters too.
  ComparisonTable table = TableOf({{{{"\xC3\xA9t\xC3\xA9", Stamp(2000, 1, 1, 0, 0)}, {}}}});
  std::string text = ListingText("", "", table);
  // Three characters in five bytes, so 41 spaces are due; counting bytes would give 39.
  EXPECT_NE(text.find("\xC3\xA9t\xC3\xA9" + Fill(41) + "\t\r\n"), std::string::npos);
}

TEST(WrapRuleTest, RestIsKeptToTwoHundredFiftyFiveCharacters) {
  std::string name(400, 'n');
  std::string_view rest;
  // Of the 400 characters 44 go to the piece, and of the 356 left over 101 are dropped.
  WrapPiece(name, rest);
  EXPECT_EQ(rest.size(), 255u);
}

// Records the printer's writes with the style each was drawn in.
class RecordingOutput : public ListingOutput {
 public:
  void Write(std::string_view text) override { writes.push_back({std::string(text), style}); }
  void SetStyle(FontStyle s) override {
    style = s;
    ++style_changes;
  }
  std::vector<std::pair<std::string, FontStyle>> writes;
  // Text written before the first SetStyle call is recorded as bold.
  FontStyle style = FontStyle::kBold;
  int style_changes = 0;
};

TEST(PrinterRowsTest, NewerSideBoldItalicThreeWritesALine) {
  ComparisonTable table = TableOf({
      {{{"new.txt", Stamp(2000, 2, 1, 1, 0), 1}, {"new.txt", Stamp(2000, 1, 1, 1, 0), 1}}},
      {{{"same", Stamp(2000, 1, 1, 1, 0)}, {"same", Stamp(2000, 1, 1, 1, 0)}}},
      {{{}, {"only", Stamp(2000, 1, 1, 1, 0)}}},
  });
  RecordingOutput out;
  WriteListing(out, "/s/*.*", "/t/*.*", table, true);
  ASSERT_GE(out.writes.size(), 3u);
  EXPECT_EQ(out.writes[0].first, "\t/s/*.*" + Fill(38));
  EXPECT_EQ(out.writes[1].first, "\t/t/*.*\r\n");
  EXPECT_EQ(out.writes[2].first, "\r\n");
  // Row 1: two lines of three writes; the source halves bold italic, the target halves bold.
  for (int line = 0; line < 2; ++line) {
    // Writes 0 to 2 are the header, so row 1 starts at write 3 and its second line at 6.
    size_t w = 3 + static_cast<size_t>(line) * 3;
    EXPECT_EQ(out.writes[w].first, "\t");
    EXPECT_EQ(out.writes[w + 1].second, FontStyle::kBoldItalic);
    EXPECT_EQ(out.writes[w + 2].second, FontStyle::kBold);
  }
  EXPECT_EQ(out.writes[4].first, "new.txt" + Fill(37));
  // Rows 2 and 3: everything bold.
  for (size_t w = 9; w < out.writes.size(); ++w) EXPECT_EQ(out.writes[w].second, FontStyle::kBold);
  EXPECT_EQ(out.writes.size(), 9u + 6u + 6u);
  EXPECT_EQ(out.style, FontStyle::kBold);

  // The text file never changes styles, even when asked for newer flags.
  RecordingOutput file;
  PrintListingRow(file, {core::EntryName("a"), " b"}, {core::EntryName("a"), " c"}, true, false,
                  false);
  EXPECT_EQ(file.style_changes, 0);
  // Two writes a line instead of three, as the leading tab of the printer form is absent.
  EXPECT_EQ(file.writes.size(), 4u);
}

TEST(PrinterRowsTest, ASideWithoutAFileWritesBlankHalves) {
  RecordingOutput out;
  // A cell made from a null pointer and a default one both print as blank. The left half is still
  // filled to 44, and the right one adds only the tab and line end.
  PrintListingRow(out, CellOf(nullptr), ListingCell{}, false, false, false);
  ASSERT_EQ(out.writes.size(), 4u);
  EXPECT_EQ(out.writes[0].first, Fill(44));
  EXPECT_EQ(out.writes[1].first, "\t\r\n");
}

}  // namespace
}  // namespace dirtwin::listing
