/*
 * Turns the printed output of poppler's tools into runs, font names, page text and a title that
 * tests can compare. Each reader goes through Run, which fails the current test and gives an empty
 * string when a tool fails, so the readers then return empty results. ReadPdf does the most: it
 * walks the XML of pdftohtml line by line, counts pages, collects fonts and cuts text elements
 * into runs of one style, with positions scaled back to points.
 */
#include "tests/support/pdf_reader.h"

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace dirtwin::testing {

namespace {

// pdftohtml's largest zoom: it keeps the most precision in its whole-number positions.
constexpr double kZoom = 3.0;

// The output of one of poppler's tools, found on the PATH.
std::string Run(const std::vector<std::string>& argv) {
  const ChildResult run = RunChild(argv, {}, 60s);
  // A tool killed at the limit has exit code -1, so it takes this path too.
  if (run.exit_code != 0) {
    ADD_FAILURE() << argv[0] << " failed: " << run.err;
    return {};
  }
  return run.out;
}

// Gives the value of one attribute, or "" when the tag lacks it. The space before the name keeps
// it from matching the tail of a longer name, so the tag must have a space before its first
// attribute too.
std::string Attribute(const std::string& tag, const std::string& name) {
  const std::regex pattern(" " + name + "=\"([^\"]*)\"");
  std::smatch match;
  return std::regex_search(tag, match, pattern) ? match[1].str() : std::string();
}

std::string Unescape(std::string text) {
  // &amp; comes last: "&amp;lt;" stands for the text "&lt;", and replacing &amp; first would turn
  // it into "<".
  static const std::pair<const char*, const char*> kEntities[] = {{"&lt;", "<"},    {"&gt;", ">"},
                                                                  {"&quot;", "\""}, {"&#39;", "'"},
                                                                  {"&apos;", "'"},  {"&amp;", "&"}};
  for (const auto& [entity, plain] : kEntities) {
    for (size_t at = text.find(entity); at != std::string::npos;
         at = text.find(entity, at + std::char_traits<char>::length(plain))) {
      text.replace(at, std::char_traits<char>::length(entity), plain);
    }
  }
  return text;
}

}  // namespace

PdfContents ReadPdf(const std::string& path) {
  // The tool multiplies positions by the zoom, so they are divided by it below: a left of 100
  // becomes 33.3 points, where zoom 1 could only tell whole points apart.
  const std::string xml =
      Run({"pdftohtml", "-xml", "-i", "-stdout", "-q", "-zoom", std::to_string(int(kZoom)), path});
  PdfContents contents;
  struct FontSpec {
    std::string id, family, colour;
  };
  // Kept from page to page, so a run can use a font declared on an earlier one.
  std::vector<FontSpec> fonts;
  int page = 0;
  std::istringstream lines(xml);
  std::string line;
  const std::regex text_pattern("<text ([^>]*)>(.*)</text>");
  while (std::getline(lines, line)) {
    if (line.rfind("<page ", 0) == 0) {
      ++page;
      contents.pages.push_back({std::stod(Attribute(line, "width")) / kZoom,
                                std::stod(Attribute(line, "height")) / kZoom});
    } else if (line.find("<fontspec ") != std::string::npos) {
      fonts.push_back({Attribute(line, "id"), Attribute(line, "family"), Attribute(line, "color")});
    } else if (std::smatch match; std::regex_search(line, match, text_pattern)) {
      // The pattern consumed the space after "<text", and Attribute needs one before the first
      // name.
      const std::string tag = " " + match[1].str();
      const std::string body = match[2].str();
      PdfRun run;
      run.page = page;
      run.top = std::stod(Attribute(tag, "top")) / kZoom;
      run.left = std::stod(Attribute(tag, "left")) / kZoom;
      run.width = std::stod(Attribute(tag, "width")) / kZoom;
      run.height = std::stod(Attribute(tag, "height")) / kZoom;
      const std::string font = Attribute(tag, "font");
      // There is no break: if an id is declared twice, the later font wins.
      for (const FontSpec& spec : fonts) {
        if (spec.id != font) continue;
        run.family = spec.family;
        run.colour = spec.colour;
      }
      // pdftohtml joins touching runs into one element, their styles marked by <b> and <i>
      // (read from the font names): split it again, spreading the width by character count,
      // which is exact for fixed-pitch text.
      std::vector<PdfRun> pieces;
      bool bold = false, italic = false;
      size_t at = 0;
      while (at < body.size()) {
        if (body[at] == '<') {
          const size_t end = body.find('>', at);
          if (end == std::string::npos) break;
          const std::string mark = body.substr(at, end - at + 1);
          // The second character tells an opening mark from a closing one: 'b' in "<b>", '/' in
          // "</b>". Other marks, such as links, are dropped and leave the style alone.
          if (mark == "<b>" || mark == "</b>") bold = mark[1] == 'b';
          if (mark == "<i>" || mark == "</i>") italic = mark[1] == 'i';
          at = end + 1;
          continue;
        }
        const size_t end = std::min(body.find('<', at), body.size());
        PdfRun piece = run;
        piece.bold = bold;
        piece.italic = italic;
        // Entities are resolved only after the split at '<', or an escaped "&lt;" in the text
        // would pass for a mark.
        piece.text = Unescape(body.substr(at, end - at));
        // A dropped mark can cut text of one style in two, so such neighbours are joined again.
        if (!pieces.empty() && pieces.back().bold == bold && pieces.back().italic == italic) {
          pieces.back().text += piece.text;
        } else {
          pieces.push_back(piece);
        }
        at = end;
      }
      // Characters, not bytes: the run's width is shared out by them.
      const auto length = [](const PdfRun& piece) {
        return static_cast<double>(QString::fromStdString(piece.text).size());
      };
      double total = 0;
      for (const PdfRun& piece : pieces) total += length(piece);
      double left = run.left;
      for (PdfRun& piece : pieces) {
        // With "abcd" plain and "ef" bold in a run 60 wide, the shares are 4/6 and 2/6: the first
        // piece is 40 wide and the second starts 40 further right, 20 wide.
        const double share = total > 0 ? length(piece) / total : 1;
        piece.left = left;
        piece.width = run.width * share;
        left += piece.width;
        contents.runs.push_back(piece);
      }
    }
  }
  return contents;
}

std::vector<std::string> PdfFonts(const std::string& path) {
  std::istringstream lines(Run({"pdffonts", path}));
  std::vector<std::string> names;
  std::string line;
  int row = 0;
  while (std::getline(lines, line)) {
    // Two header lines, then one font a line, its name first.
    if (++row <= 2 || line.empty()) continue;
    names.push_back(line.substr(0, line.find(' ')));
  }
  return names;
}

std::string PdfPageText(const std::string& path, int page) {
  const std::string number = std::to_string(page);
  // The same page as first and last limits the output to it, and "-" sends it to standard output.
  return Run({"pdftotext", "-layout", "-f", number, "-l", number, path, "-"});
}

std::string PdfTitle(const std::string& path) {
  std::istringstream lines(Run({"pdfinfo", path}));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Title:", 0) != 0) continue;
    // The search starts at 6, the length of "Title:", and skips the padding; a title of spaces
    // alone gives "".
    const size_t value = line.find_first_not_of(' ', 6);
    return value == std::string::npos ? std::string() : line.substr(value);
  }
  return {};
}

}  // namespace dirtwin::testing
