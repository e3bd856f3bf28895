/*
 * Turns ignore-file pattern lines into lookup tables and tells, for one entry at a time, whether
 * the last matching pattern leaves it out. One parser turns a line into segments of tokens, and
 * the fault check and the compile step share it. Compiling sorts each pattern by its shape into a
 * table of literal names, endings, beginnings or anchored paths, or into a list tried one by one.
 * The pattern's index, its place among the pattern lines, ties them together: a question gathers
 * the highest index that matches, and that pattern's sign decides. Questions leave the tables
 * unchanged and keep their scratch space per thread.
 */
#include "base/exclude_rules.h"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_map>
#include <utility>

namespace dirtwin::base {
namespace {

// One step of a pattern within a path component: a plain byte, any one byte, any run of
// bytes, or one byte of a set.
struct Token {
  enum class Kind : uint8_t { kByte, kAny, kStar, kSet };
  Kind kind = Kind::kByte;
  // Read for kByte alone; the other kinds leave it 0, so BytesOf must not be given them.
  uint8_t byte = 0;
  uint32_t set = 0;  // for kSet: its index among the pattern list's sets
};

using ByteSet = std::array<uint64_t, 4>;

// One bit for each of the 256 bytes: 'A' is 65, so it sits in word 65 >> 6 = 1 at bit 65 & 63 = 1.
bool InSet(const ByteSet& set, unsigned char c) { return (set[c >> 6] >> (c & 63)) & 1; }
void AddToSet(ByteSet& set, unsigned char c) { set[c >> 6] |= uint64_t{1} << (c & 63); }

// A pattern's part between two slashes: matches one component, or ("**") any number of them.
struct Segment {
  // When set, tokens stays empty; MatchPath tests this flag first and never hands such a segment
  // to MatchName.
  bool star_star = false;
  std::vector<Token> tokens;
};

// "!/doc/old/" gives negative and dir_only, by_name false, and the segments "doc" and "old".
// "build/" gives dir_only and by_name with one segment, "build"; by_name never comes with more
// than one.
struct Parsed {
  bool negative = false;
  bool dir_only = false;
  bool by_name = false;  // no '/' but a trailing one: matches the last component at any depth
  std::vector<Segment> segments;
};

// The classes a set may name, by ASCII alone: the bytes of other characters are in none, so
// the answer never depends on the locale the program runs in.
bool InClass(std::string_view name, unsigned char c, bool& known) {
  const bool upper = c >= 'A' && c <= 'Z';
  const bool lower = c >= 'a' && c <= 'z';
  const bool digit = c >= '0' && c <= '9';
  const bool graph = c > ' ' && c < 0x7F;
  // Set up front so that each return below leaves it true; a name that none of them knows falls
  // through and clears it.
  known = true;
  if (name == "alnum") return upper || lower || digit;
  if (name == "alpha") return upper || lower;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return c < ' ' || c == 0x7F;
  if (name == "digit") return digit;
  if (name == "graph") return graph;
  if (name == "lower") return lower;
  if (name == "print") return graph || c == ' ';
  if (name == "punct") return graph && !upper && !lower && !digit;
  if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
  if (name == "upper") return upper;
  if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  known = false;
  return false;
}

// Reads a set from its '[' at s[at]; moves at past its ']'. Empty on success, else why not.
std::string ParseSet(std::string_view s, size_t& at, ByteSet& set) {
  size_t j = at + 1;
  bool negated = false;
  if (j < s.size() && (s[j] == '!' || s[j] == '^')) {
    negated = true;
    ++j;
  }
  set = {};
  int prev = -1;  // the byte before a '-', when a range may follow it
  // A ']' right after the '[' or after its '!' is a plain byte: "[]a]" holds ']' and 'a'.
  for (bool first = true;; first = false) {
    if (j >= s.size()) return "its '[' is never closed";
    const auto c = static_cast<unsigned char>(s[j]);
    if (c == ']' && !first) break;
    // The escaped byte is plain even if it is ']' or '-', yet it may still begin a range.
    if (c == '\\') {
      if (j + 1 >= s.size()) return "its '[' is never closed";
      const auto escaped = static_cast<unsigned char>(s[j + 1]);
      AddToSet(set, escaped);
      prev = escaped;
      j += 2;
    } else if (c == '-' && prev >= 0 && j + 1 < s.size() && s[j + 1] != ']') {
      // In "a-z" the 'a' is in the set already and the loop below adds the rest. A '-' that comes
      // first, last or right after a range is a plain byte. A range that runs backwards, such as
      // "z-a", adds nothing to the 'z' read before it.
      auto high = static_cast<unsigned char>(s[j + 1]);
      j += 2;
      if (high == '\\') {
        if (j >= s.size()) return "its '[' is never closed";
        high = static_cast<unsigned char>(s[j++]);
      }
      // The counter is an int because an unsigned char would wrap from 255 to 0 and never pass a
      // high of 255.
      for (int b = prev; b <= high; ++b) AddToSet(set, static_cast<unsigned char>(b));
      prev = -1;
    } else if (c == '[' && j + 1 < s.size() && s[j + 1] == ':') {
      // For "[[:alpha:]]" j is 1 and close is 9, so the name is the 5 bytes from 3, "alpha", and
      // reading goes on at 10. The test close > j + 2 keeps the ':' of "[:]" from serving as both
      // the opening and the closing one.
      const size_t close = s.find(']', j + 2);
      if (close == std::string_view::npos) return "its '[' is never closed";
      if (close > j + 2 && s[close - 1] == ':') {
        const std::string_view name = s.substr(j + 2, close - 1 - (j + 2));
        bool known = false;
        // Asked for known alone; the byte 'a' has no bearing on whether the name is a class.
        InClass(name, 'a', known);
        if (!known) return "[:" + std::string(name) + ":] is no class of characters";
        for (int b = 0; b < 256; ++b) {
          if (InClass(name, static_cast<unsigned char>(b), known)) {
            AddToSet(set, static_cast<unsigned char>(b));
          }
        }
        j = close + 1;
        // A class is not a single byte, so a '-' after it cannot begin a range and is taken as
        // plain.
        prev = -1;
      } else {
        // No ":]": the '[' is one of the set's bytes.
        AddToSet(set, '[');
        prev = '[';
        ++j;
      }
    } else {
      AddToSet(set, c);
      prev = c;
      ++j;
    }
  }
  if (negated) {
    // All 256 bits turn, so a negated set also takes the bytes of non-ASCII characters, one byte
    // at a time.
    for (uint64_t& word : set) word = ~word;
  }
  at = j + 1;
  return {};
}

// One segment's text into tokens; "**" alone spans folders where allowed.
std::string ParseSegment(std::string_view s, bool star_star_allowed, std::vector<ByteSet>& sets,
                         Segment& out) {
  // Three stars or more count as "**" too, but only when they are the whole segment: in "a**" they
  // act as one star.
  if (star_star_allowed && s.size() >= 2 && s.find_first_not_of('*') == std::string_view::npos) {
    out.star_star = true;
    return {};
  }
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '\\') {
      if (i + 1 >= s.size()) return "it ends in a lone '\\'";
      // An escaped '*' or '?' becomes a plain byte here, so a pattern such as "\*x" is still
      // literal and Compile can put it in a table.
      out.tokens.push_back({Token::Kind::kByte, static_cast<uint8_t>(s[i + 1]), 0});
      i += 2;
    } else if (c == '?') {
      out.tokens.push_back({Token::Kind::kAny, 0, 0});
      ++i;
    } else if (c == '*') {
      // A run of stars within a name is one star.
      if (out.tokens.empty() || out.tokens.back().kind != Token::Kind::kStar) {
        out.tokens.push_back({Token::Kind::kStar, 0, 0});
      }
      ++i;
    } else if (c == '[') {
      ByteSet set;
      std::string why = ParseSet(s, i, set);
      if (!why.empty()) return why;
      // The size before the push is the index the set is about to get. All patterns of one Compile
      // share the list, so its order must stay as it is.
      out.tokens.push_back({Token::Kind::kSet, 0, static_cast<uint32_t>(sets.size())});
      sets.push_back(set);
    } else {
      out.tokens.push_back({Token::Kind::kByte, static_cast<uint8_t>(c), 0});
      ++i;
    }
  }
  return {};
}

// Trailing spaces go, unless a '\' keeps the one after it.
std::string_view TrimTrailingSpaces(std::string_view line) {
  size_t end = line.size();
  size_t kept = 0;  // what a '\' protects reaches this far
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
      kept = i + 1;
    }
  }
  while (end > kept && line[end - 1] == ' ') --end;
  return line.substr(0, std::min(end, line.size()));
}

// Fills out and appends to sets; gives an empty text on success, else the reason. The '!' comes
// off first, and the last '/' goes before by_name is judged, so "build/" still matches at any
// depth. A failure can leave out and sets half filled; both callers then drop them.
std::string Parse(std::string_view line, std::vector<ByteSet>& sets, Parsed& out) {
  std::string_view p = TrimTrailingSpaces(line);
  if (p.find('\0') != std::string_view::npos) return "it holds a zero byte";
  if (!p.empty() && p.front() == '!') {
    out.negative = true;
    p.remove_prefix(1);
    if (p.empty()) return "there is nothing after its '!'";
  }
  if (!p.empty() && p.back() == '/') {
    out.dir_only = true;
    p.remove_suffix(1);
  }
  out.by_name = p.find('/') == std::string_view::npos;
  // When by_name is false a '/' is left, so p is not empty and front() is allowed. The leading '/'
  // has done its anchoring and must not become a segment.
  if (!out.by_name && p.front() == '/') p.remove_prefix(1);
  if (p.empty()) return "it names nothing";
  if (out.by_name) {
    return ParseSegment(p, false, sets, out.segments.emplace_back());
  }
  // The split comes before sets are read, so a set cannot hold a '/': "a[/]b" fails on "a[" as
  // never closed.
  for (;;) {
    const size_t slash = p.find('/');
    std::string why = ParseSegment(p.substr(0, slash), true, sets, out.segments.emplace_back());
    if (!why.empty()) return why;
    if (slash == std::string_view::npos) break;
    p.remove_prefix(slash + 1);
  }
  // "dir/**" is everything inside dir, not dir itself: one component at least.
  if (out.segments.size() > 1 && out.segments.back().star_star) {
    out.segments.back() = Segment{false, {{Token::Kind::kStar, 0, 0}}};
    out.segments.push_back(Segment{true, {}});
  }
  return {};
}

// Looks at from up to but not including to; an empty range counts as all bytes.
bool AllBytes(const std::vector<Token>& tokens, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (tokens[i].kind != Token::Kind::kByte) return false;
  }
  return true;
}

std::string BytesOf(const std::vector<Token>& tokens, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; ++i) text.push_back(static_cast<char>(tokens[i].byte));
  return text;
}

// Star matching with one point to go back to: each other token takes exactly one byte, so
// widening the last star is all a mismatch can need. Linear in practice, never exponential.
bool MatchName(const std::vector<Token>& tokens, const std::vector<ByteSet>& sets,
               std::string_view text) {
  const auto one = [&](const Token& token, unsigned char c) {
    switch (token.kind) {
      case Token::Kind::kByte:
        return token.byte == c;
      case Token::Kind::kAny:
        return true;
      case Token::Kind::kSet:
        return InSet(sets[token.set], c);
      case Token::Kind::kStar:
        break;
    }
    return false;
  };
  // star is the place of the last star met, and mark is where in the text the tokens after it were
  // last tried.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < tokens.size() && tokens[p].kind == Token::Kind::kStar) {
      star = p++;
      mark = t;
    } else if (p < tokens.size() && one(tokens[p], static_cast<unsigned char>(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // The star takes one byte more and the tokens after it start over. With "*ab" on "aab", 'b'
      // fails at t = 1, so t goes back to mark = 1 and "ab" then matches to the end.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < tokens.size() && tokens[p].kind == Token::Kind::kStar) ++p;
  return p == tokens.size();
}

// The same over components, "**" the star.
bool MatchPath(const std::vector<Segment>& segments, const std::vector<ByteSet>& sets,
               const std::vector<std::string_view>& parts) {
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < parts.size()) {
    if (p < segments.size() && segments[p].star_star) {
      star = p++;
      mark = t;
    } else if (p < segments.size() && MatchName(segments[p].tokens, sets, parts[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < segments.size() && segments[p].star_star) ++p;
  return p == segments.size();
}

// is_transparent, together with std::equal_to<>, lets find take a string_view without building a
// std::string for each question.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// The last pattern of a key that applies to any entry, and the last that applies to files
// (not a "dir/" one); -1 for none.
struct Hit {
  int32_t any = -1;
  int32_t file = -1;
};

using HitTable = std::unordered_map<std::string, Hit, TextHash, std::equal_to<>>;

// Indexes must come in ascending order, since a later one simply replaces the earlier. After
// "core" (0) and "!core/" (1) the hit has any = 1 and file = 0: a file named core is left out, a
// folder of that name stays.
void Note(HitTable& table, std::string key, int32_t index, bool dir_only) {
  Hit& hit = table[std::move(key)];
  hit.any = index;
  if (!dir_only) hit.file = index;
}

// Lookups of the keys of a name's endings (or beginnings) of the lengths some pattern has.
struct AffixTable {
  HitTable hits;
  std::vector<size_t> lengths;  // distinct, ascending
  void Add(std::string key, int32_t index, bool dir_only) {
    // Read before the key is moved away below.
    const size_t length = key.size();
    if (!std::binary_search(lengths.begin(), lengths.end(), length)) {
      lengths.insert(std::lower_bound(lengths.begin(), lengths.end(), length), length);
    }
    Note(hits, std::move(key), index, dir_only);
  }
};

// Kept in ascending order of index, which lets Excluded go from the back and stop early.
struct General {
  int32_t index;
  Parsed parsed;
};

}  // namespace

struct ExcludeRules::Tables {
  std::vector<uint8_t> negative;  // by pattern index
  std::vector<ByteSet> sets;
  HitTable names;         // "core"
  AffixTable endings;     // "*.o"
  AffixTable beginnings;  // "~*"
  HitTable paths;         // "/build", "doc/old"
  std::vector<General> general;

  // A hit that holds no pattern for files gives -1, which std::max lets pass without effect.
  static void Take(int32_t& best, const HitTable& table, std::string_view key, bool is_folder) {
    const auto it = table.find(key);
    if (it != table.end()) best = std::max(best, is_folder ? it->second.any : it->second.file);
  }
};

// Only a '#' as the very first byte makes a comment: " #a" and "\#a" are patterns.
bool IsPatternLine(std::string_view line) {
  if (line.empty() || line.front() == '#') return false;
  return !TrimTrailingSpaces(line).empty();
}

// Runs the parser Compile uses, on sets that are thrown away, so both agree on what is usable.
std::string PatternFault(std::string_view line) {
  if (!IsPatternLine(line)) return {};
  std::vector<ByteSet> sets;
  Parsed parsed;
  return Parse(line, sets, parsed);
}

size_t PatternCount(std::span<const std::string> lines) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                           [](const std::string& l) { return IsPatternLine(l); }));
}

std::vector<std::string> PatternLines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    // Without this, end + 1 would wrap to 0, nothing would be removed and the loop would never
    // end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// These are defined here because unique_ptr needs the complete Tables type to destroy it, and the
// header only declares that type.
ExcludeRules::ExcludeRules() = default;
ExcludeRules::~ExcludeRules() = default;
ExcludeRules::ExcludeRules(ExcludeRules&&) noexcept = default;
ExcludeRules& ExcludeRules::operator=(ExcludeRules&&) noexcept = default;

bool ExcludeRules::Compile(std::span<const std::string> lines, ExcludeRules& rules,
                           std::string& bad_line, std::string& why) {
  // Dropped first, so a failure further down leaves the rules empty rather than with their old
  // patterns.
  rules.tables_.reset();
  auto tables = std::make_unique<Tables>();
  int32_t index = 0;
  for (const std::string& line : lines) {
    if (!IsPatternLine(line)) continue;
    Parsed parsed;
    why = Parse(line, tables->sets, parsed);
    if (!why.empty()) {
      bad_line = line;
      return false;
    }
    // One entry per pattern, in step with index; skipped lines take neither, so negative[index]
    // always belongs to the same pattern.
    tables->negative.push_back(parsed.negative);
    const std::vector<Token>& first = parsed.segments.front().tokens;
    const size_t n = first.size();
    if (parsed.by_name && AllBytes(first, 0, n)) {
      Note(tables->names, BytesOf(first, 0, n), index, parsed.dir_only);
    } else if (parsed.by_name && n > 1 && first[0].kind == Token::Kind::kStar &&
               AllBytes(first, 1, n)) {
      // "*.o" is stored under ".o", length 2. The star may take nothing, so the name ".o" matches
      // as well.
      tables->endings.Add(BytesOf(first, 1, n), index, parsed.dir_only);
    } else if (parsed.by_name && n > 1 && first[n - 1].kind == Token::Kind::kStar &&
               AllBytes(first, 0, n - 1)) {
      tables->beginnings.Add(BytesOf(first, 0, n - 1), index, parsed.dir_only);
    } else if (!parsed.by_name &&
               std::all_of(parsed.segments.begin(), parsed.segments.end(), [](const Segment& s) {
                 return !s.star_star && AllBytes(s.tokens, 0, s.tokens.size());
               })) {
      std::string path;
      for (const Segment& segment : parsed.segments) {
        if (!path.empty()) path.push_back('/');
        path += BytesOf(segment.tokens, 0, segment.tokens.size());
      }
      Note(tables->paths, std::move(path), index, parsed.dir_only);
    } else {
      tables->general.push_back({index, std::move(parsed)});
    }
    ++index;
  }
  // Without a single pattern tables_ stays null, which is what Empty reports and what lets
  // Excluded return at once.
  if (index > 0) rules.tables_ = std::move(tables);
  return true;
}

bool ExcludeRules::Empty() const { return !tables_; }

// Judges this entry alone, not its parents: with the pattern "build", the entry "x" of "build/"
// gives false. Leaving out what lies below therefore rests on the caller not entering an excluded
// folder.
bool ExcludeRules::Excluded(std::string_view folder, std::string_view name, bool is_folder) const {
  if (!tables_) return false;
  const Tables& t = *tables_;
  int32_t best = -1;
  if (!t.names.empty()) Tables::Take(best, t.names, name, is_folder);
  // Lengths ascend, so the first one longer than the name ends the search. "main.o" with length 2
  // is looked up as ".o".
  for (const size_t length : t.endings.lengths) {
    if (length > name.size()) break;
    Tables::Take(best, t.endings.hits, name.substr(name.size() - length), is_folder);
  }
  for (const size_t length : t.beginnings.lengths) {
    if (length > name.size()) break;
    Tables::Take(best, t.beginnings.hits, name.substr(0, length), is_folder);
  }
  // The whole path, made only where a pattern needs it, in a buffer each thread keeps.
  thread_local std::string path;
  // These views point into path, so path must not change once they are made; have_path sees to it
  // that it is built once a call.
  thread_local std::vector<std::string_view> parts;
  bool have_path = false, have_parts = false;
  const auto whole = [&]() -> std::string_view {
    if (!have_path) {
      path.assign(folder).append(name);
      have_path = true;
    }
    return path;
  };
  if (!t.paths.empty()) Tables::Take(best, t.paths, whole(), is_folder);
  // From the last pattern back: once an index is not above best, neither it nor the earlier ones
  // can change the answer.
  for (auto g = t.general.rbegin(); g != t.general.rend() && g->index > best; ++g) {
    if (g->parsed.dir_only && !is_folder) continue;
    bool matched = false;
    if (g->parsed.by_name) {
      matched = MatchName(g->parsed.segments.front().tokens, t.sets, name);
    } else {
      if (!have_parts) {
        parts.clear();
        std::string_view rest = whole();
        for (size_t slash; (slash = rest.find('/')) != std::string_view::npos;) {
          parts.push_back(rest.substr(0, slash));
          rest.remove_prefix(slash + 1);
        }
        parts.push_back(rest);
        have_parts = true;
      }
      matched = MatchPath(g->parsed.segments, t.sets, parts);
    }
    if (matched) {
      best = g->index;
      break;
    }
  }
  // No match at all keeps the entry, and so does a winning '!' pattern. With "*.o" then "!main.o",
  // the name main.o gives best = 1, which is negative, so it stays.
  return best >= 0 && !t.negative[static_cast<size_t>(best)];
}

}  // namespace dirtwin::base
