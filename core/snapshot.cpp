/*
 * Writes a folder's listing to a text of JSON lines, and reads such a text back as a Listing. The
 * first line is a header with the format version and the file count, and each later line is one
 * file. ReadSnapshot takes the file in pieces through PieceReader, has ParseLines parse parts of a
 * piece in parallel, then merges the parts in file order, checks the count and sorts.
 * WriteSnapshot lists the folder, hashes the files if asked, and hands over to
 * WriteListedSnapshot, which formats lines in parallel but writes them in order. Errors are
 * returned as text, and a failed read gives no entries.
 */
#include "core/snapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <thread>
#include <vector>

#include "base/json_text.h"
#include "base/name_rules.h"
#include "base/path_parts.h"
#include "base/unique_fd.h"
#include "platform/absolute_path.h"
#include "platform/content_hash.h"
#include "platform/dir_search.h"
#include "platform/dos_time.h"
#include "platform/name_collator.h"
#include "platform/parallel.h"
#include "platform/system_error.h"

namespace dirtwin::core {
namespace {

// Both the first bytes written and the test for a snapshot on reading. The version is thus the
// first key, so ParseHeader knows it before it meets a key it does not know.
constexpr std::string_view kMagic = "{\"dirtwin32_snapshot\":";
constexpr std::string_view kHashName = "xxh3-128";

// ---- Reading one line: a JSON object of strings, integers, booleans and null. ----

class LineParser {
 public:
  // Keeps only a view: the text of the line must outlive the parser.
  explicit LineParser(std::string_view line) : line_(line) {}

  const std::string& Why() const { return why_; }

  // The first reason wins, so a caller may add a general one after a precise one without covering
  // it. Returning false lets a reader fail in a single statement.
  bool Fail(std::string why) {
    if (why_.empty()) why_ = std::move(why);
    return false;
  }

  // '\r' counts as space, so lines that end in "\r\n" parse as well. '\n' does not: the caller has
  // already cut the text at it.
  void SkipSpace() {
    while (pos_ < line_.size() &&
           (line_[pos_] == ' ' || line_[pos_] == '\t' || line_[pos_] == '\r')) {
      ++pos_;
    }
  }
  // Skips the space for good but leaves the character itself to be taken by the caller.
  bool Peek(char c) {
    SkipSpace();
    return pos_ < line_.size() && line_[pos_] == c;
  }
  bool Expect(char c) {
    if (!Peek(c)) return Fail(std::string("expected '") + c + "'");
    ++pos_;
    return true;
  }
  bool AtEnd() {
    SkipSpace();
    return pos_ == line_.size();
  }

  // A string, its escapes decoded; it must be UTF-8.
  bool String(std::string& out) {
    out.clear();
    if (!Expect('"')) return Fail("expected a string");
    for (;;) {
      const size_t start = pos_;
      // Copies runs of plain characters whole and stops at a quote, a backslash or a control
      // character. The cast keeps bytes from 0x80 up, the parts of UTF-8 sequences, from comparing
      // as negative and being taken for control characters.
      while (pos_ < line_.size() && line_[pos_] != '"' && line_[pos_] != '\\' &&
             static_cast<unsigned char>(line_[pos_]) >= 0x20) {
        ++pos_;
      }
      out.append(line_.substr(start, pos_ - start));
      if (pos_ == line_.size()) return Fail("a string without its closing quote");
      const char c = line_[pos_++];
      if (c == '"') break;
      if (c != '\\') return Fail("a control character in a string");
      if (pos_ == line_.size()) return Fail("a string without its closing quote");
      const char e = line_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u':
          if (!Unicode(out)) return false;
          break;
        default:
          return Fail("an unknown escape in a string");
      }
    }
    // Checked once on the finished string, since raw bytes were copied as they came. Other bytes
    // have to travel in the base64 key beside the name.
    if (!base::IsValidUtf8(out)) return Fail("a string that is not UTF-8");
    return true;
  }

  bool Integer(int64_t& value) {
    SkipSpace();
    const char* first = line_.data() + pos_;
    const char* last = line_.data() + line_.size();
    // JSON has no '+' and no leading zeros.
    const bool negative = first < last && *first == '-';
    // Steps over the minus sign, so "-01" is refused just as "01" is, while "0" alone passes.
    const char* digits = first + negative;
    if (digits < last && *digits == '0' && digits + 1 < last && digits[1] >= '0' &&
        digits[1] <= '9') {
      return Fail("a number with a leading zero");
    }
    // from_chars takes a '-' but no '+', and reports a value beyond int64_t as an error, so an
    // overflow is refused and not wrapped.
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end == first) return Fail("expected a whole number");
    // For "12.5" from_chars stops at the '.' with 12. Without this test the fraction would show up
    // only later, as a puzzling missing comma or brace.
    if (end < last && (*end == '.' || *end == 'e' || *end == 'E')) {
      return Fail("expected a whole number");
    }
    pos_ = static_cast<size_t>(end - line_.data());
    return true;
  }
  bool Unsigned(uint64_t& value) {
    SkipSpace();
    // Tested before Integer, which would accept the sign; this refuses "-0" too. Since the value
    // passes through int64_t, the largest one accepted is INT64_MAX.
    if (pos_ < line_.size() && line_[pos_] == '-') return Fail("a negative number");
    int64_t signed_value = 0;
    if (!Integer(signed_value)) return false;
    value = static_cast<uint64_t>(signed_value);
    return true;
  }
  // Sets no reason when the word is not there, so a caller can try another form next, as Boolean
  // does and as the header does for its hashes. What follows the word is not looked at: "truex"
  // fails at the next Expect.
  bool Literal(std::string_view word) {
    SkipSpace();
    if (line_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  bool Boolean(bool& value) {
    if (Literal("true")) {
      value = true;
    } else if (Literal("false")) {
      value = false;
    } else {
      return Fail("expected true or false");
    }
    return true;
  }

  // Reads "{" then the members until "}", handing each key to member, which reads its value.
  // A key given twice is refused.
  template <typename Member>
  bool Object(Member member) {
    if (!Expect('{')) return false;
    std::vector<std::string> seen;
    std::string key;
    if (Peek('}')) {
      ++pos_;
    } else {
      for (;;) {
        if (!String(key)) return false;
        // A plain search is enough for the few keys of a line. Without it a second "size" would
        // silently replace the first.
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
          return Fail("the key \"" + key + "\" given twice");
        }
        seen.push_back(key);
        if (!Expect(':')) return false;
        // A false from member means the key is unknown. If a reason was already set while reading,
        // Fail keeps that one.
        if (!member(key)) return Fail("an unknown key \"" + key + "\"");
        // A member returns true for a known key even when its value did not read, so the failure
        // has to be picked up here before parsing goes on.
        if (!why_.empty()) return false;
        // After a comma the loop must find another key, so a comma before the closing brace is
        // refused.
        if (Peek(',')) {
          ++pos_;
          continue;
        }
        if (!Expect('}')) return false;
        break;
      }
    }
    if (!AtEnd()) return Fail("more after the end of the line's object");
    return true;
  }

 private:
  bool Hex4(uint32_t& value) {
    if (pos_ + 4 > line_.size()) return Fail("a short \\u escape");
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = line_[pos_++];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return Fail("a bad \\u escape");
      // Each digit moves the earlier ones up by four bits: "00e9" becomes 0xE9. Small and capital
      // letters are both taken.
      value = value << 4 | static_cast<uint32_t>(digit);
    }
    return true;
  }
  bool Unicode(std::string& out) {
    uint32_t cp = 0;
    if (!Hex4(cp)) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      uint32_t low = 0;
      if (line_.substr(pos_, 2) != "\\u") return Fail("a lone surrogate in a string");
      pos_ += 2;
      if (!Hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return Fail("a lone surrogate in a string");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return Fail("a lone surrogate in a string");
    }
    // Encodes the code point as UTF-8 in one to four bytes. U+00E9 takes two: 0xC0 | 3 = 0xC3,
    // then 0x80 | 0x29 = 0xA9.
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    return true;
  }

  std::string_view line_;
  size_t pos_ = 0;
  std::string why_;
};

// A name's exact bytes: the shown name, or the base64 beside it, which must show as that name.
bool ExactName(LineParser& parser, const std::string& shown, const std::optional<std::string>& b64,
               std::string& bytes, const char* what) {
  // Without the base64 key the shown name is the exact name, which holds because AppendName writes
  // that key for every name that is not UTF-8.
  if (!b64) {
    bytes = shown;
    return true;
  }
  if (!base::FromBase64(*b64, bytes)) {
    return parser.Fail(std::string("the ") + what + "_base64 is not base64");
  }
  // Ties the two forms together: a line cannot show one name to a reader and give another to the
  // program.
  if (base::ShownName(bytes) != shown) {
    return parser.Fail(std::string("the ") + what + "_base64 is not the " + what + "'s bytes");
  }
  return true;
}

// Why a name may not be a snapshot's, or "" when it may: a path relative to the folder, its
// parts neither empty nor "." nor "..", and no zero byte.
std::string NameProblem(std::string_view name) {
  if (name.empty()) return "an empty name";
  if (name.front() == '/') return "the name begins with '/'";
  if (name.find('\0') != std::string_view::npos) return "the name holds a zero byte";
  // Walks the parts between slashes. "a/b" passes, while "a//b" and "a/" both have an empty part
  // and "a/../b" would lead out of its folder.
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const std::string_view part = name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty()) return "the name has an empty part";
    if (part == "." || part == "..") return "the name has a \"" + std::string(part) + "\" part";
    if (slash == std::string_view::npos) return {};
    start = slash + 1;
  }
}

// Fields left out of the line keep these defaults, which matters for `recursive`, the one the
// reader does not require besides the base64 form of the folder.
struct Header {
  int64_t version = 0;
  std::string folder;
  std::string mask;
  bool hidden = false;
  bool hashes = false;
  uint64_t files = 0;
  bool recursive = false;  // written only when true, so a folder's snapshot reads as before
};

// The header line; "" or what is wrong with it. A newer version is told before anything else.
std::string ParseHeader(std::string_view line, Header& header) {
  LineParser parser(line);
  std::string text, folder_shown;
  std::optional<std::string> folder_b64;
  // Which required keys were read, in order: folder, mask, hidden, hashes, files. The version
  // needs no place here, since 0 is refused below.
  bool have[5] = {false, false, false, false, false};
  // Each member reads its value; a failed read is the parser's to tell.
  const bool ok = parser.Object([&](const std::string& key) {
    if (key == "dirtwin32_snapshot") {
      parser.Integer(header.version);
    } else if (key == "folder") {
      have[0] = parser.String(folder_shown);
    } else if (key == "folder_base64") {
      parser.String(folder_b64.emplace());
    } else if (key == "mask") {
      have[1] = parser.String(header.mask);
    } else if (key == "hidden") {
      have[2] = parser.Boolean(header.hidden);
    } else if (key == "hashes") {
      // Set before the value is read because null is a valid value meaning no hashes. A value that
      // does not read is still caught, as the parser then holds a reason.
      have[3] = true;
      if (!parser.Literal("null") && parser.String(text)) {
        if (text != kHashName) parser.Fail("hashes of an unknown kind \"" + text + "\"");
        header.hashes = true;
      }
    } else if (key == "files") {
      have[4] = parser.Unsigned(header.files);
    } else if (key == "recursive") {
      parser.Boolean(header.recursive);
    } else {
      // A key of a newer format: the version says so first.
      return header.version > kSnapshotVersion;
    }
    return true;
  });
  // Has to come before the test of ok: an unknown key of a newer format is accepted without
  // reading its value, so parsing then stops with an error that would otherwise read as damage.
  if (header.version > kSnapshotVersion) {
    return "made by a newer version of dirtwin32 (snapshot format " +
           std::to_string(header.version) + "; this one reads format " +
           std::to_string(kSnapshotVersion) + ")";
  }
  if (!ok) return "damaged at line 1: " + parser.Why();
  if (header.version < 1)
    return "damaged at line 1: no snapshot format " + std::to_string(header.version);
  for (bool present : have) {
    if (!present) return "damaged at line 1: the header lacks a key";
  }
  // Done after the whole object is read, so "folder" and "folder_base64" may come in either order.
  if (!ExactName(parser, folder_shown, folder_b64, header.folder, "folder")) {
    return "damaged at line 1: " + parser.Why();
  }
  return {};
}

// One worker's part of the lines.
struct PartResult {
  std::vector<FileEntry> entries;
  TextStore store;
  size_t error_at = std::string_view::npos;  // offset of the first bad line in the file
  std::string why;
  size_t lines = 0;
  // Kept from piece to piece: a collator's clone and a converter's days take time to make.
  std::optional<platform::NameCollator> collator;
  platform::LocalTimeConverter times;
};

// Parses the lines in [begin, end) of text. Both must be line starts or the text's end, and the
// text must end with a newline, so the search for the newline always finds one. It stops at the
// first bad line and leaves the reason in part.
void ParseLines(std::string_view text, size_t begin, size_t end, const Header& header,
                bool show_hidden, PartResult& part) {
  if (!part.collator) part.collator.emplace(platform::DefaultCollator().Clone());
  platform::NameCollator& collator = *part.collator;
  platform::LocalTimeConverter& times = part.times;
  std::string key, shown, bytes, hash_text;
  std::optional<std::string> b64;
  for (size_t at = begin; at < end;) {
    const size_t newline = text.find('\n', at);
    const std::string_view line = text.substr(at, newline - at);
    LineParser parser(line);
    bool have_size = false, have_sec = false, have_nsec = false, have_hash = false;
    bool have_name = false;
    uint64_t size = 0, nsec = 0;
    int64_t sec = 0;
    // The strings above are kept from line to line to save allocations. This one must be emptied,
    // or a name without a base64 key would be checked against the bytes of an earlier line.
    b64.reset();
    const bool ok = parser.Object([&](const std::string& k) {
      if (k == "name") {
        have_name = parser.String(shown);
      } else if (k == "name_base64") {
        parser.String(b64.emplace());
      } else if (k == "size") {
        have_size = parser.Unsigned(size);
      } else if (k == "mtime_sec") {
        have_sec = parser.Integer(sec);
      } else if (k == "mtime_nsec") {
        // nsec is read as 64 bits and bounded below, so the later cast to uint32_t loses nothing.
        have_nsec = parser.Unsigned(nsec);
      } else if (k == "xxh3" && header.hashes) {
        have_hash = parser.String(hash_text);
      } else {
        return false;
      }
      return true;
    });
    // The tests run in an order that matters: values are looked at only once the line has parsed
    // and its required keys are there, and NameProblem sees the exact bytes that ExactName has
    // filled in.
    std::string why;
    platform::ContentHash hash;
    if (!ok) {
      why = parser.Why();
    } else if (!have_name || !have_size || !have_sec || !have_nsec) {
      why = "a file without its name, size or time";
    } else if (header.hashes && !have_hash) {
      why = "a file without its hash";
    } else if (nsec > 999'999'999) {
      why = "nanoseconds past a second";
    } else if (size > static_cast<uint64_t>(INT64_MAX)) {
      why = "a size too large";
    } else if (have_hash && !platform::ContentHash::FromHex(hash_text, hash)) {
      why = "a hash that is not 32 hex digits";
    } else if (!ExactName(parser, shown, b64, bytes, "name")) {
      why = parser.Why();
    } else if (std::string problem = NameProblem(bytes); !problem.empty()) {
      why = problem + ": \"" + base::ShownName(bytes) + "\"";
    }
    const size_t line_start = at;
    if (!why.empty()) {
      part.error_at = line_start;
      part.why = std::move(why);
      return;
    }
    // Counted before hidden files are skipped. Of 10 files with 3 hidden, 7 become entries but 10
    // lines are counted, which is what the header's number is compared with.
    ++part.lines;
    at = newline + 1;
    // A hidden file's line is left out only after it has been checked, so damage is reported
    // whether or not hidden files are shown.
    if (!show_hidden && base::HasHiddenPart(bytes)) continue;
    key.clear();
    const bool from_name = collator.AppendSortKey(bytes, key);
    // A snapshot knows only the size and the time, so the first two identity fields are 0 and
    // every file gets the same attribute.
    const FileFacts facts{{0, 0, size, sec, static_cast<uint32_t>(nsec)}, platform::kAttrArchive};
    FileEntry& entry = part.entries.emplace_back();
    if (!part.store.Store(bytes, key, times.ToDos(sec), facts, entry, have_hash ? &hash : nullptr,
                          {}, from_name)) {
      part.error_at = line_start;
      part.why = "a name too long";
      return;
    }
  }
}

// A file read forward into one buffer that holds the lines not yet taken and the bytes after
// them, so a snapshot of any size costs the buffer, never its size in memory.
class PieceReader {
 public:
  explicit PieceReader(int fd) : fd_(fd) {}

  // Reads on until `want` bytes are held or the file ends; false with errno.
  bool Hold(size_t want) {
    // Drops the bytes already taken and moves the rest to the front. Views got from Held before
    // this call are invalid after it, so the caller has to ask again.
    if (start_ > 0) {
      buffer_.erase(0, start_);
      start_ = 0;
    }
    if (buffer_.size() < want) {
      const size_t held = buffer_.size();
      buffer_.resize(want);
      size_t got = held;
      // read may give fewer bytes than asked for, so it is repeated until enough are held or it
      // returns 0, which marks the end. An interrupted read is simply tried again.
      while (got < want && !ended_) {
        const ssize_t n = ::read(fd_, buffer_.data() + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          // Cuts off the part of the buffer that was made ready but not filled, so Held would
          // never show bytes that are not the file's.
          buffer_.resize(got);
          return false;
        }
        if (n == 0) ended_ = true;
        got += static_cast<size_t>(n);
      }
      buffer_.resize(got);
    }
    return true;
  }
  std::string_view Held() const { return std::string_view(buffer_).substr(start_); }
  // Only moves the start, so views from Held stay valid until the next Hold. The count must not
  // exceed what is held.
  void Take(size_t count) { start_ += count; }
  // Becomes true only when a read has returned 0. A file that ends exactly where the buffer is
  // full is not known to have ended until the next Hold.
  bool Ended() const { return ended_; }

 private:
  int fd_;
  std::string buffer_;
  size_t start_ = 0;
  bool ended_ = false;
};

// How much of the file is read at a time: its lines are parsed on every core while it is held.
constexpr size_t kPiece = size_t{4} << 20;
// A header or a file's line longer than this is no snapshot's: the longest name and its
// escapes stay far below it.
constexpr size_t kLongestLine = size_t{1} << 20;
// Needed for ReadSnapshot's loop to move on: unfinished text that is not over the longest line is
// shorter than a piece, so Hold(kPiece) always has room to read more or finds the end.
static_assert(kLongestLine < kPiece);

}  // namespace

// A quick guess, not a check: a regular file with one of the two endings passes unread, even when
// empty, and another passes if its first byte is '{'. ReadSnapshot makes the real decision.
bool IsSnapshotCandidate(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (path.ends_with(".json") || path.ends_with(".jsonl")) return true;
  // O_NONBLOCK keeps the open from waiting if a pipe has taken the file's place since the stat.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  char first = 0;
  return fd.valid() && ::read(fd.get(), &first, 1) == 1 && first == '{';
}

Listing ReadSnapshot(std::string_view path_view, bool show_hidden) {
  Listing listing;
  const std::string path(path_view);
  // Both helpers drop whatever entries were gathered and move the listing out, so their result has
  // to be returned at once and the listing not used again.
  auto fail = [&listing](std::string problem) {
    listing.entries = {};
    listing.error = std::make_error_code(std::errc::invalid_argument);
    listing.problem = std::move(problem);
    return std::move(listing);
  };
  auto failed_read = [&listing](int error) {
    listing.entries = {};
    listing.error = std::error_code(error, std::generic_category());
    listing.problem = platform::SystemErrorText(error);
    return std::move(listing);
  };
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return failed_read(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return failed_read(errno);
  if (S_ISDIR(st.st_mode)) return failed_read(EISDIR);
  // Tested on the open descriptor, so it is about the very file that is read next. The directory
  // case above gets its own error for a clearer text.
  if (!S_ISREG(st.st_mode)) return failed_read(EINVAL);

  // The header first, before anything else of the file is read.
  PieceReader reader(fd.get());
  // Asks for only as many bytes as the test needs, so a large file that is no snapshot is refused
  // without reading a whole piece.
  if (!reader.Hold(kMagic.size())) return failed_read(errno);
  std::string_view held = reader.Held();
  // Cut off within its first key, it is still a snapshot's start.
  if (!held.empty() && held.size() < kMagic.size() && kMagic.starts_with(held)) {
    return fail("truncated: it ends within line 1");
  }
  if (!held.starts_with(kMagic)) {
    return fail("not a snapshot: its first line is no dirtwin32 snapshot header");
  }
  if (!reader.Hold(kPiece)) return failed_read(errno);
  held = reader.Held();
  const size_t header_end = held.find('\n');
  if (header_end == std::string_view::npos || header_end > kLongestLine) {
    // With no newline there are two cases: the file has ended, so the header is cut short, or a
    // full piece is held without one, so the line is too long.
    if (reader.Ended() && header_end == std::string_view::npos) {
      return fail("truncated: it ends within line 1");
    }
    return fail("damaged at line 1: a line longer than " + std::to_string(kLongestLine) + " bytes");
  }
  Header header;
  if (std::string problem = ParseHeader(held.substr(0, header_end), header); !problem.empty()) {
    return fail(problem);
  }
  // Comes after ParseHeader, which still reads from `held`; the one more is the newline.
  reader.Take(header_end + 1);

  // Then the lines a piece at a time, each piece in parts on every core, each part ending at a
  // line's end. A part keeps its store from piece to piece, so its blocks fill up.
  std::vector<PartResult> parts(platform::MaxWorkers());
  std::vector<FileEntry>& entries = listing.entries.entries;
  // Room for the header's count, as far as the file is long enough to hold that many lines
  // (and no more than a sane bound: the count is the file's word, not yet checked).
  constexpr uint64_t kShortestLine =
      sizeof("{\"name\":\"a\",\"size\":0,\"mtime_sec\":0,\"mtime_nsec\":0}");
  // The sizeof is 51, its ending zero standing for the newline, so a file of 5,100 bytes makes
  // room for at most 100 entries whatever its header claims. The vector still grows if more is
  // needed.
  entries.reserve(static_cast<size_t>(std::min<uint64_t>(
      {header.files, static_cast<uint64_t>(st.st_size) / kShortestLine, uint64_t{1} << 26})));
  size_t lines = 0;  // the files' lines read so far
  for (;;) {
    held = reader.Held();
    // Everything up to the last newline is whole lines and is parsed now; the rest waits for the
    // next piece.
    const size_t last_newline = held.rfind('\n');
    if (last_newline == std::string_view::npos) {
      if (held.empty() && reader.Ended()) break;
      if (reader.Ended()) {
        return fail("truncated: it ends within line " + std::to_string(lines + 2));
      }
      if (held.size() > kLongestLine) {
        return fail("damaged at line " + std::to_string(lines + 2) + ": a line longer than " +
                    std::to_string(kLongestLine) + " bytes");
      }
      if (!reader.Hold(kPiece)) return failed_read(errno);
      continue;
    }
    const std::string_view text = held.substr(0, last_newline + 1);
    const size_t workers = platform::WorkerCount(text.size(), 1 << 16);
    // Ranges of about equal length, each moved on to a line's start. In 16 bytes with newlines at
    // 9 and 15, two workers aim at 8 and cut at 10, giving [0, 10) and [10, 16).
    std::vector<size_t> cuts{0};
    for (size_t w = 1; w < workers; ++w) {
      // Never goes back before the last cut, so when one long line covers several aims the ranges
      // between are empty, and ParseLines does nothing for those.
      size_t at = std::max(text.size() * w / workers, cuts.back());
      // Searches from one byte before, so an aim that already is a line's start stays there and
      // does not move on by a whole line.
      const size_t newline = text.find('\n', at == 0 ? 0 : at - 1);
      cuts.push_back(newline == std::string_view::npos ? text.size() : newline + 1);
    }
    cuts.push_back(text.size());
    platform::ParallelRanges(cuts.size() - 1, 1, [&](size_t begin, size_t end, size_t) {
      for (size_t p = begin; p < end; ++p) {
        ParseLines(text, cuts[p], cuts[p + 1], header, show_hidden, parts[p]);
      }
    });
    // Goes through the parts in file order. That makes the first bad line of the file the one
    // reported, though a later part may have met its own sooner, and lets `lines` count all that
    // stands before it.
    for (size_t p = 0; p + 1 < cuts.size(); ++p) {
      PartResult& part = parts[p];
      lines += part.lines;
      if (part.error_at != std::string_view::npos) {
        return fail("damaged at line " + std::to_string(lines + 2) + ": " + part.why);
      }
      entries.insert(entries.end(), part.entries.begin(), part.entries.end());
      // The entries and the count start afresh for the next piece, while the store, collator and
      // converter are kept.
      part.entries.clear();
      part.lines = 0;
    }
    // `held` and `text` must not be used after the Hold that follows, which moves the buffer; the
    // loop asks for Held anew.
    reader.Take(text.size());
    // A line may be cut at the piece's end: what follows it is read beside it.
    if (!reader.Hold(kPiece)) return failed_read(errno);
  }
  // A file cut exactly at a line's end looks whole line by line; only the header's count shows
  // that files are missing.
  if (lines < header.files) {
    return fail("truncated: it holds " + std::to_string(lines) + " of the " +
                std::to_string(header.files) + " files its header names");
  }
  if (lines > header.files) {
    return fail("damaged: it holds " + std::to_string(lines) + " files, its header names " +
                std::to_string(header.files));
  }
  // The parts' stores filled the entries, so the listing takes them over before `parts` goes away
  // at the end of the function.
  for (PartResult& part : parts) listing.entries.store.Adopt(std::move(part.store));
  listing.entries.equal_names = SortDistinctEntries(entries);
  // Relies on the sort just done to bring equal names side by side, so comparing neighbours finds
  // them all. Running it before the sort would miss repeats that stand apart.
  for (size_t k = 1; k < entries.size(); ++k) {
    if (entries[k - 1].name() == entries[k].name()) {
      return fail("damaged: the name \"" + base::ShownName(std::string(entries[k].name())) +
                  "\" is listed twice");
    }
  }
  listing.entries.sorted = true;
  listing.snapshot = SnapshotOrigin{path,          header.folder, header.mask,
                                    header.hashes, header.hidden, header.recursive};
  return listing;
}

namespace {

void AppendName(std::string& out, const char* key, std::string_view name) {
  out.append("\"").append(key).append("\":");
  base::AppendJsonString(out, base::ShownName(name));
  // The second key is written only for names that are not UTF-8, whose shown form cannot give the
  // bytes back. ExactName is the reading side and needs ShownName to give the same text there.
  if (!base::IsValidUtf8(name)) {
    out.append(",\"").append(key).append("_base64\":\"").append(base::Base64(name)).append("\"");
  }
}

void AppendFileLine(std::string& out, const FileEntry& entry, const platform::ContentHash* hash,
                    const uint64_t* hashed_size) {
  const platform::FileIdentity id = entry.identity();
  out.push_back('{');
  std::string joined;
  AppendName(out, "name", entry.name().Joined(joined));
  // The size reported with the hash goes before the listed one, so that the size and the hash in a
  // line come from the same reading of the file.
  out.append(",\"size\":").append(std::to_string(hashed_size ? *hashed_size : id.size));
  out.append(",\"mtime_sec\":").append(std::to_string(id.mtime_sec));
  out.append(",\"mtime_nsec\":").append(std::to_string(id.mtime_nsec));
  if (hash) out.append(",\"xxh3\":\"").append(hash->Hex()).append("\"");
  out.append("}\n");
}

// The hashes of every entry, on every core, the largest files first so no core is left with a
// large one at the end. "" or the first file that failed and why.
std::string HashAll(const std::string& folder, const Listing& listing,
                    std::vector<platform::ContentHash>& hashes, std::vector<uint64_t>& sizes) {
  const std::vector<FileEntry>& entries = listing.entries.entries;
  hashes.assign(entries.size(), {});
  sizes.assign(entries.size(), 0);
  // The folder is joined to names as it stands in the messages below, so it is expected to end in
  // '/', as "./" does.
  const std::string shown_folder = folder.empty() ? std::string("./") : folder;
  base::UniqueFd dir(::open(shown_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return "cannot open " + shown_folder + ": " + platform::SystemErrorText(errno);
  struct stat st;
  // The folder that was listed, not one put in its place since.
  if (listing.folder && (::fstat(dir.get(), &st) != 0 || !listing.folder->SameFolder(st))) {
    return shown_folder + " changed while the snapshot was made";
  }
  const bool inodes_kept = platform::KeepsInodeNumbers(dir.get());
  std::vector<size_t> order(entries.size());
  // Sorts positions and not the entries, so results go back to each entry's own index. Sizes 5,
  // 900 and 40 give the order 1, 2, 0.
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return entries[a].size() > entries[b].size(); });
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  // One slot for each possible worker, so each writes its own without a lock. hardware_concurrency
  // may return 0, hence the minimum of one.
  std::vector<std::string> problems(std::max(1u, std::thread::hardware_concurrency()));
  auto work = [&](size_t worker) {
    platform::FileHasher hasher;
    // fetch_add hands each position to exactly one worker. A worker leaves when the positions run
    // out or another has set stop.
    for (size_t n; !stop && (n = next.fetch_add(1)) < order.size();) {
      const FileEntry& entry = entries[order[n]];
      const std::string name(entry.name());
      const platform::FileHash result =
          hasher.HashListed(dir.get(), name, entry.identity(), inodes_kept, &stop);
      switch (result.kind) {
        case platform::FileHash::Kind::kHashed:
          hashes[order[n]] = result.hash;
          sizes[order[n]] = result.size;
          // Goes on with the next file: in this switch `continue` belongs to the for loop, while a
          // `break` leads to the stop below.
          continue;
        case platform::FileHash::Kind::kCancelled:
          // The hashing was stopped because another worker failed, and that worker has the reason,
          // so nothing is recorded here.
          return;
        case platform::FileHash::Kind::kChanged:
          problems[worker] = shown_folder + name + " changed while the snapshot was made";
          break;
        case platform::FileHash::Kind::kNotRegular:
          problems[worker] = shown_folder + name + " is no longer a regular file";
          break;
        case platform::FileHash::Kind::kFailed:
          problems[worker] =
              "cannot read " + shown_folder + name + ": " + platform::SystemErrorText(result.error);
          break;
      }
      stop = true;
      return;
    }
  };
  std::vector<std::thread> pool;
  const size_t threads = std::min(problems.size(), std::max<size_t>(1, entries.size()));
  // Starts at 1 because the calling thread works as worker 0. The joins below must come before
  // `problems` is read and before the locals that `work` refers to go away.
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& thread : pool) thread.join();
  // Several workers may fail before they see stop; the one with the lowest number is reported.
  for (const std::string& problem : problems) {
    if (!problem.empty()) return problem;
  }
  return {};
}

}  // namespace

std::string WriteSnapshot(const SnapshotRequest& request,
                          const std::function<bool(std::string_view)>& write) {
  const base::SpecParts parts = base::SplitSpec(request.spec);
  const std::string folder(parts.directory);
  const Listing listing =
      ReadListing(request.spec, nullptr, request.show_hidden, request.recursive);
  if (listing.error) {
    if (!listing.error_path.empty()) {
      // A folder of the tree: named by its path, the side's folder first.
      std::string path = folder.empty() || folder.back() != '/' ? folder + "/" : folder;
      // Leaves out the path's last character. The test for an empty error_path above keeps size()
      // - 1 from wrapping round.
      path.append(listing.error_path, 0, listing.error_path.size() - 1);
      return "folder " + path +
             " cannot be read: " + platform::SystemErrorText(listing.error.value());
    }
    return "directory " + std::string(base::WithoutTrailingSlashes(folder)) +
           " cannot be read: " + platform::SystemErrorText(listing.error.value());
  }
  std::vector<platform::ContentHash> hashes;
  std::vector<uint64_t> sizes;
  if (request.hashes) {
    if (std::string problem = HashAll(folder, listing, hashes, sizes); !problem.empty()) {
      return problem;
    }
  }
  std::string absolute = platform::AbsolutePath(folder);
  // A snapshot is still made when the absolute path cannot be had; its header then names the
  // folder as the request gave it.
  if (absolute.empty()) absolute = folder;
  return WriteListedSnapshot(base::WithoutTrailingSlashes(absolute), parts.last,
                             request.show_hidden, request.recursive, listing.entries.entries,
                             request.hashes ? &hashes : nullptr, write,
                             request.hashes ? &sizes : nullptr);
}

// hashes and hashed_sizes may be null; when given, they run parallel to entries and must be as
// long. `write` must leave the cause in errno when it returns false.
std::string WriteListedSnapshot(std::string_view folder, std::string_view mask, bool show_hidden,
                                bool recursive, const std::vector<FileEntry>& entries,
                                const std::vector<platform::ContentHash>* hashes,
                                const std::function<bool(std::string_view)>& write,
                                const std::vector<uint64_t>* hashed_sizes) {
  // Reads errno, so it has to be called right after the write that failed, before another call can
  // change it.
  auto failed_write = [] {
    return "cannot write the snapshot: " + platform::SystemErrorText(errno);
  };

  std::string header(kMagic);
  header.append(std::to_string(kSnapshotVersion)).push_back(',');
  AppendName(header, "folder", folder);
  header.append(",\"mask\":");
  // Unlike the folder, the mask is written only in its shown form, so its exact bytes cannot be
  // recovered if it is not UTF-8.
  base::AppendJsonString(header, base::ShownName(mask));
  header.append(",\"hidden\":").append(show_hidden ? "true" : "false");
  if (recursive) header.append(",\"recursive\":true");
  header.append(",\"hashes\":");
  header.append(hashes ? "\"" + std::string(kHashName) + "\"" : std::string("null"));
  // The count goes out ahead of the lines and must equal the number that follows, since
  // ReadSnapshot refuses a snapshot where they differ. An empty listing is the header alone with
  // 0.
  header.append(",\"files\":").append(std::to_string(entries.size())).append("}\n");
  if (!write(header)) return failed_write();

  // The lines made in parts on all cores and written in order, a batch at a time.
  constexpr size_t kPart = 4096;
  constexpr size_t kBatch = 16 * kPart;
  std::vector<std::string> texts;
  for (size_t first = 0; first < entries.size(); first += kBatch) {
    const size_t last = std::min(entries.size(), first + kBatch);
    // Rounded up to whole parts. Of 70,000 entries the second batch has 4,464, which make (4464 +
    // 4095) / 4096 = 2 parts. Shrinking the vector also drops texts of the batch before, which
    // would otherwise be written again.
    texts.resize((last - first + kPart - 1) / kPart);
    platform::ParallelRanges(texts.size(), 1, [&](size_t begin, size_t end, size_t) {
      for (size_t p = begin; p < end; ++p) {
        std::string& text = texts[p];
        // Empties the text but in practice keeps its memory for the next batch.
        text.clear();
        const size_t part_first = first + p * kPart;
        // Bounded by `last` as well, because the last part of a batch may be short: 368 entries in
        // the example above.
        for (size_t i = part_first; i < std::min(last, part_first + kPart); ++i) {
          AppendFileLine(text, entries[i], hashes ? &(*hashes)[i] : nullptr,
                         hashed_sizes ? &(*hashed_sizes)[i] : nullptr);
        }
      }
    });
    // Runs after all parts of the batch are made, on the calling thread alone, so `write` is never
    // called from two threads at once and the lines keep the order of the entries.
    for (const std::string& text : texts) {
      if (!write(text)) return failed_write();
    }
  }
  return {};
}

}  // namespace dirtwin::core
