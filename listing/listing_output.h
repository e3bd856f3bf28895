// Where listing lines go: a text file, standard output or a printer.
#pragma once

#include <string_view>

namespace dirtwin::listing {

enum class FontStyle { kBold, kBoldItalic };

// An open listing output. Writes arrive in order; "\t" moves to the next tab stop and
// "\r\n" ends a line. SetStyle matters to a printer only and affects later writes.
class ListingOutput {
 public:
  virtual ~ListingOutput() = default;
  virtual void Write(std::string_view text) = 0;
  virtual void SetStyle(FontStyle style) = 0;
};

}  // namespace dirtwin::listing
