/*
 * Turns a text description of version information into the binary block of a version resource, in
 * three steps. ParseVersionDescription reads the text into a VersionResource, VersionTree arranges
 * that as nested nodes, and WriteVersionBlock serializes the nodes depth first. Parsing and
 * writing return false with a reason in error; the tree step cannot fail that way. After a failure
 * the output may hold a partial result, so callers must check the return value before using it.
 */
#include "version/version_block.h"

#include <charconv>
#include <set>

#include "base/ascii.h"

namespace dirtwin::app {
namespace {

// Returns a view into the same text, so nothing is copied. Counting '\r' as space makes files with
// CRLF line ends read the same as those with LF.
std::string_view Trim(std::string_view s) {
  const char* space = " \t\r";
  const size_t first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// A number in decimal or with a 0x prefix, at most max.
bool ParseNumber(std::string_view s, uint32_t max, uint32_t& out) {
  int base = 10;
  // A bare "0x" has no digits after the prefix, so it stays decimal, stops at the 'x' and is
  // refused below.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // The whole text must be used up, so "12a" fails. Parsing into 64 bits lets a value just above
  // 32 bits be compared with max; longer ones fail in from_chars. out is written only on success.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || v > max) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// "a.b.c.d" with each part at most 65535, as the two 32-bit halves.
bool ParseVersion(std::string_view s, uint32_t& ms, uint32_t& ls) {
  uint32_t part[4];
  for (int i = 0; i < 4; ++i) {
    // The last part takes all that is left, so "1.2.3.4.5" leaves "4.5" there and its dot is
    // refused. Too few parts fail because no dot is found. The digit check also keeps out the 0x
    // form that ParseNumber would accept.
    const size_t dot = i < 3 ? s.find('.') : s.size();
    if (dot == std::string_view::npos ||
        s.substr(0, dot).find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
    if (!ParseNumber(s.substr(0, dot), 0xFFFF, part[i])) return false;
    s = dot < s.size() ? s.substr(dot + 1) : std::string_view();
  }
  ms = part[0] << 16 | part[1];
  ls = part[2] << 16 | part[3];
  return true;
}

// Overwrites two bytes that must already exist, low byte first. Higher bits of v are dropped, so
// the caller checks the range beforehand.
void Put16(std::string& out, size_t at, size_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void Append32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void Pad4(std::string& out) {
  while (out.size() % 4 != 0) out.push_back('\0');
}

// Appends a node as a 6-byte header, the key with its NUL, padding to 4 bytes, the value, then the
// children. The key "Translation" with a 4-byte value takes 6 + 12 = 18 bytes, padded to 20, and
// has a length of 24.
bool WriteNode(const VersionNode& node, std::string& out, std::string& error) {
  // Padding before the start keeps it out of this node's own length. For a child it falls inside
  // the parent's length, since the parent measures after all its children are written.
  Pad4(out);
  const size_t start = out.size();
  // The lengths are known only after the children, so the header is reserved here and filled in at
  // the end. start is an offset because appending may move the string's buffer.
  out.append(6, '\0');
  out += node.key;
  out.push_back('\0');
  Pad4(out);
  std::string value = node.value;
  // A text value carries its NUL, and the value length in the header counts it.
  if (node.type == platform::kVersionText) value.push_back('\0');
  out += value;
  for (const VersionNode& child : node.children) {
    if (!WriteNode(child, out, error)) return false;
  }
  const size_t length = out.size() - start;
  // This has to come before the header is filled in, as Put16 would silently cut a larger length
  // to 16 bits. Children are checked before their parent, so the error names the innermost node
  // that is too long.
  if (length > platform::kMaxVersionBlock || value.size() > platform::kMaxVersionBlock) {
    error = "the node \"" + node.key + "\" is longer than 65535 bytes";
    return false;
  }
  Put16(out, start, length);
  Put16(out, start + 2, value.size());
  Put16(out, start + 4, node.type);
  return true;
}

// Reads a description one line at a time. Each kind of line has its step: a table name
// ("[040904E4]") starts a string table, inside a table a line is "Key = value", before the
// first table it sets the fixed information or a translation. A step that finds a fault
// keeps its reason in fault() and returns false.
class DescriptionParser {
 public:
  explicit DescriptionParser(VersionResource& resource) : resource_(resource) {}

  // The line must be trimmed and not empty, because front() is taken unchecked. Once a table has
  // begun there is no way back to settings, so they must all come before the first table.
  bool Line(std::string_view line) {
    if (line.front() == '[') return TableName(line);
    if (in_table_) return TableString(line);
    return Setting(line);
  }
  const std::string& fault() const { return fault_; }

 private:
  bool Fail(std::string what) {
    fault_ = std::move(what);
    return false;
  }

  bool TableName(std::string_view line) {
    // This check also stops a lone "[", for which size() - 2 below would wrap around.
    if (line.back() != ']') return Fail("a table name needs its closing ']'");
    const std::string name(Trim(line.substr(1, line.size() - 2)));
    if (name.size() != 8 || name.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return Fail("a table name is 8 hexadecimal digits, language then code page");
    }
    // The reader looks keys and table names up ignoring ASCII case, so two that differ only
    // in case would leave one of them unreachable.
    for (const auto& t : resource_.tables) {
      if (base::EqualIgnoringAsciiCase(t.name, name)) {
        return Fail("the table " + name + " is given twice");
      }
    }
    resource_.tables.push_back({name, {}});
    in_table_ = true;
    // Keys must be unique only within a table; another table, say for a second language, may use
    // the same ones again.
    keys_.clear();
    return true;
  }

  bool TableString(std::string_view line) {
    // Only the first '=' separates: "a = b = c" has the key "a" and the value "b = c". An empty
    // value is accepted, an empty key is not.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return Fail("a string is written as: Key = value");
    const std::string key(Trim(line.substr(0, eq)));
    if (key.empty()) return Fail("a string needs a key");
    // The folded key serves the duplicate check alone; the table stores the spelling from the
    // description.
    if (!keys_.insert(base::AsciiLowered(key)).second) {
      return Fail("the key " + key + " is given twice");
    }
    resource_.tables.back().strings.emplace_back(key, std::string(Trim(line.substr(eq + 1))));
    return true;
  }

  // "word value": a version, a number of the fixed information, or a translation.
  bool Setting(std::string_view line) {
    const size_t space = line.find_first_of(" \t");
    const std::string_view word = line.substr(0, space);
    // A word without a value gets an empty one here, which the number, version and translation
    // steps then refuse.
    const std::string_view value =
        space == std::string_view::npos ? std::string_view() : Trim(line.substr(space));
    platform::FixedFileInfo& f = resource_.fixed;
    if (word == "file-version") return Version(value, f.file_version_ms, f.file_version_ls);
    if (word == "product-version") {
      return Version(value, f.product_version_ms, f.product_version_ls);
    }
    if (word == "translation") return Translation(value);
    // The plain numbers share one path: the word selects the field to fill. A setting given twice
    // keeps the last value, while translations add up.
    uint32_t* number = word == "file-flags-mask" ? &f.file_flags_mask
                       : word == "file-flags"    ? &f.file_flags
                       : word == "file-os"       ? &f.file_os
                       : word == "file-type"     ? &f.file_type
                       : word == "file-subtype"  ? &f.file_subtype
                                                 : nullptr;
    if (number == nullptr) return Fail("unknown setting: " + std::string(word));
    if (!ParseNumber(value, UINT32_MAX, *number)) {
      return Fail("not a number: " + std::string(value));
    }
    return true;
  }

  bool Version(std::string_view value, uint32_t& ms, uint32_t& ls) {
    if (ParseVersion(value, ms, ls)) return true;
    return Fail("a version is four numbers 0 to 65535 joined by dots");
  }

  // "language code-page".
  bool Translation(std::string_view value) {
    const size_t gap = value.find_first_of(" \t");
    uint32_t language = 0;
    uint32_t code_page = 0;
    if (gap == std::string_view::npos || !ParseNumber(value.substr(0, gap), 0xFFFF, language) ||
        !ParseNumber(Trim(value.substr(gap)), 0xFFFF, code_page)) {
      return Fail("a translation is a language and a code page, each 0 to 65535");
    }
    resource_.translations.emplace_back(static_cast<uint16_t>(language),
                                        static_cast<uint16_t>(code_page));
    return true;
  }

  // Filled in place as lines are read, so it must outlive the parser.
  VersionResource& resource_;
  bool in_table_ = false;       // a table name was read: lines are its strings
  std::set<std::string> keys_;  // the keys of the current table, folded
  std::string fault_;
};

}  // namespace

bool ParseVersionDescription(std::string_view text, VersionResource& resource, std::string& error) {
  // Starting from a fresh resource drops anything from an earlier parse and leaves fields the
  // description does not mention at their defaults.
  resource = VersionResource();
  // Editors may start a UTF-8 file with a byte-order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  DescriptionParser parser(resource);
  // Blank and comment lines are counted too, so the number in an error matches what an editor
  // shows.
  for (int line_number = 1; !text.empty(); ++line_number) {
    const size_t eol = text.find('\n');
    const std::string_view line = Trim(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    // Only a '#' at the start of a line makes a comment; later in a line it belongs to the value.
    if (line.empty() || line[0] == '#') continue;
    if (!parser.Line(line)) {
      error = "line " + std::to_string(line_number) + ": " + parser.fault();
      return false;
    }
  }
  return true;
}

VersionNode VersionTree(const VersionResource& resource) {
  VersionNode root{platform::kVersionRootKey, platform::kVersionBinary, {}, {}};
  const platform::FixedFileInfo& f = resource.fixed;
  // The order is the layout of the fixed information: 13 values of 4 bytes, 52 bytes in all, with
  // no names to tell them apart.
  for (uint32_t v : {f.signature, f.struct_version, f.file_version_ms, f.file_version_ls,
                     f.product_version_ms, f.product_version_ls, f.file_flags_mask, f.file_flags,
                     f.file_os, f.file_type, f.file_subtype, f.file_date_ms, f.file_date_ls}) {
    Append32(root.value, v);
  }
  // The string and translation branches are left out when they would have no content.
  if (!resource.tables.empty()) {
    VersionNode strings{"StringFileInfo", platform::kVersionBinary, {}, {}};
    for (const auto& table : resource.tables) {
      VersionNode t{table.name, platform::kVersionBinary, {}, {}};
      for (const auto& [key, value] : table.strings) {
        t.children.push_back({key, platform::kVersionText, value, {}});
      }
      strings.children.push_back(std::move(t));
    }
    root.children.push_back(std::move(strings));
  }
  if (!resource.translations.empty()) {
    VersionNode translation{"Translation", platform::kVersionBinary, {}, {}};
    for (const auto& [language, code_page] : resource.translations) {
      // The language sits in the low half and so comes first in the bytes: language 0x0409 with
      // code page 0x04E4 gives 0x04E40409, stored as 09 04 E4 04.
      Append32(translation.value, static_cast<uint32_t>(code_page) << 16 | language);
    }
    root.children.push_back(
        {"VarFileInfo", platform::kVersionBinary, {}, {std::move(translation)}});
  }
  return root;
}

bool WriteVersionBlock(const VersionNode& root, std::string& block, std::string& error) {
  // Padding is measured from the start of the string, so the block must begin empty for the root
  // to start at offset 0.
  block.clear();
  return WriteNode(root, block, error);
}

}  // namespace dirtwin::app
