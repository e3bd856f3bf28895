// Test helper: reads a PDF back through poppler's command-line tools.
#pragma once

#include <string>
#include <vector>

namespace dirtwin::testing {

// One run of text as drawn, positions in points from the page's top left corner.
struct PdfRun {
  int page = 0;  // from 1
  double top = 0, left = 0, width = 0, height = 0;
  bool bold = false, italic = false;
  std::string family;
  std::string colour;  // "#rrggbb"
  std::string text;
};

struct PdfPage {
  double width = 0, height = 0;
};

struct PdfContents {
  std::vector<PdfPage> pages;
  std::vector<PdfRun> runs;  // in drawing order within each page
};

// The runs of every page (pdftohtml -xml); fails the current test when the tool fails.
PdfContents ReadPdf(const std::string& path);

// The embedded font names (pdffonts).
std::vector<std::string> PdfFonts(const std::string& path);

// The document's title (pdfinfo), the name a print job carries.
std::string PdfTitle(const std::string& path);

// The plain text of one page (pdftotext -layout), pages from 1.
std::string PdfPageText(const std::string& path, int page);

}  // namespace dirtwin::testing
