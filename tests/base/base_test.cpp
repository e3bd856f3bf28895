// The shared small rules: UTF-8 stepping, spec and path splitting, ASCII folding, the
// descriptor owner, what a name says of its file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "base/json_text.h"
#include "base/name_rules.h"
#include "base/path_parts.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace dirtwin::base {
namespace {

// Checks the small base helpers, mostly with tables of input and expected result that one loop
// runs row by row, naming the row when it fails. The UTF-8 tests rest on one convention: a byte
// that belongs to no valid sequence is a character of its own, and counting, stepping, offsets and
// prefixes must all agree on it. The later tests of shown names lean on the same convention. The
// descriptor test works on real pipes and asks the kernel about raw numbers, so there the order of
// steps matters.
TEST(Utf8Test, EachInvalidByteIsOneCharacter) {
  const struct {
    std::string text;
    // After a refused lead byte, decoding resumes at the very next byte. So "\xE2\x82" gives 2:
    // 0xE2 lacks its third byte, then 0x82 stands alone as a stray.
    size_t chars;
    const char* what;
  } cases[] = {
      {"", 0, "empty"},
      {"abc", 3, "ASCII"},
      {"\xC3\xA9t\xC3\xA9", 3, "two-byte characters"},
      {"\xF0\x9F\x98\x80", 1, "one emoji, four bytes"},
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFFz", 6, "one of each length and an invalid byte"},
      {"\xFF\xFE", 2, "bytes that start nothing"},
      {"\x80", 1, "a stray continuation byte"},
      {"a\x80\xBF"
       "b",
       4, "stray continuation bytes between characters"},
      {"\xC3\xA9\xA9", 2, "a continuation byte after a whole character"},
      {"\xC3", 1, "a sequence cut short"},
      {"\xE2\x82", 2, "a three-byte sequence cut short: each byte on its own"},
      {"\xC0\x80", 2, "overlong zero"},
      {"\xC0\xAF", 2, "overlong '/'"},
      {"\xE0\x80\x80", 3, "overlong three-byte form"},
      {"\xED\xA0\x80", 3, "surrogate"},
      {"\xF4\x90\x80\x80", 4, "past U+10FFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8CharCount(c.text), c.chars) << c.what;
    // Stepping agrees with the count and ends exactly at the end.
    size_t pos = 0, steps = 0;
    // Ends only because each step moves pos forward, on an invalid byte too; a step of zero bytes
    // would hang here.
    while (pos < c.text.size()) {
      Utf8Next(c.text, pos);
      ++steps;
    }
    // The loop also stops when pos has run past the end, so equality is what catches a cut-short
    // sequence stepping too far.
    EXPECT_EQ(pos, c.text.size()) << c.what;
    EXPECT_EQ(steps, c.chars) << c.what;
    EXPECT_EQ(Utf8Offset(c.text, c.chars), c.text.size()) << c.what;
  }
}

TEST(Utf8Test, DecodesAndMarksInvalidBytesApart) {
  const std::string text = "\xC3\xA9\x80\xF0\x9F\x98\x80";
  size_t pos = 0;
  EXPECT_EQ(Utf8Next(text, pos), 0xE9u);
  // U+10FFFF is the last code point, so 0x110000 plus the byte lies beyond them all: 0x80 becomes
  // 0x110080.
  EXPECT_EQ(Utf8Next(text, pos), 0x110000u + 0x80);  // never equal to a real character
  EXPECT_EQ(Utf8Next(text, pos), 0x1F600u);
  EXPECT_EQ(pos, text.size());
}

TEST(Utf8Test, OffsetsAndPrefixesNeverCutACharacter) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFFz";  // a é € 😀 <ff> z
  // The characters start at bytes 0, 1, 3, 6, 10 and 11, and the text ends at 12. Two characters
  // therefore take 1 + 2 = 3 bytes, and four take 10.
  EXPECT_EQ(Utf8Offset(text, 2), 3u);
  EXPECT_EQ(Utf8Offset(text, 4), 10u);
  EXPECT_EQ(Utf8Offset(text, 99), text.size());
  const struct {
    size_t max_bytes;
    // The last character boundary not past max_bytes: 5 falls inside the euro sign, which fills
    // bytes 3 to 5, so 3 bytes are kept.
    size_t kept;
  } cases[] = {{0, 0}, {1, 1}, {2, 1},   {3, 3},   {5, 3},
               {6, 6}, {9, 6}, {10, 10}, {11, 11}, {99, 12}};
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8PrefixBytes(text, c.max_bytes), text.substr(0, c.kept)) << c.max_bytes;
  }
  // An invalid byte is a character: a prefix may end right after it.
  EXPECT_EQ(Utf8PrefixBytes("\x80\x80\x80", 2), "\x80\x80");
}

TEST(SplitSpecTest, AtTheLastSlashWhichStaysWithTheDirectory) {
  const struct {
    const char* spec;
    // Keeps its slash, so directory and last joined give the spec again; empty when the spec has
    // no slash.
    const char* directory;
    const char* last;
  } cases[] = {
      {"/home/ann/docs/*.*", "/home/ann/docs/", "*.*"},
      {"/*.txt", "/", "*.txt"},
      {"/a/b/", "/a/b/", ""},
      {"rel/x?", "rel/", "x?"},
      {"nomask", "", "nomask"},
      {"*.*", "", "*.*"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    const SpecParts parts = SplitSpec(c.spec);
    EXPECT_EQ(parts.directory, c.directory) << c.spec;
    EXPECT_EQ(parts.last, c.last) << c.spec;
  }
}

TEST(SplitPathTest, FolderWithoutItsSlashRootAndDotWhenNone) {
  const struct {
    const char* path;
    // Never empty: "/a.txt" keeps "/" because dropping that slash would leave nothing, and a bare
    // name gets ".".
    const char* folder;
    const char* name;
  } cases[] = {
      {"/home/ann/a.txt", "/home/ann", "a.txt"},
      {"/a.txt", "/", "a.txt"},
      {"a.txt", ".", "a.txt"},
      {"rel/a.txt", "rel", "a.txt"},
      {"/home/ann/", "/home/ann", ""},
      {"", ".", ""},
  };
  for (const auto& c : cases) {
    const PathParts parts = SplitPath(c.path);
    EXPECT_EQ(parts.folder, c.folder) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
  }
}

TEST(WithoutTrailingSlashesTest, RootAndEmptyStay) {
  // Trimming stops at the first character: "//" becomes "/", as an empty result would no longer
  // name the root.
  const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                       {"/", "/"},
                                                       {"//", "/"},
                                                       {"/home/ann", "/home/ann"},
                                                       {"/home/ann//", "/home/ann"},
                                                       {"rel/", "rel"}};
  for (const auto& [path, trimmed] : cases)
    EXPECT_EQ(WithoutTrailingSlashes(path), trimmed) << path;
}

TEST(AsciiTest, OnlyAToZFold) {
  // '@', '[', '`' and '{' are the direct neighbours of A-Z and a-z, so a range check that is off
  // by one shows up here.
  EXPECT_EQ(AsciiLowered("StringFileInfo 040904E4 @[`{"), "stringfileinfo 040904e4 @[`{");
  // UTF-8 bytes pass untouched: É is not folded to é.
  EXPECT_EQ(AsciiLowered("\xC3\x89"), "\xC3\x89");
  EXPECT_TRUE(EqualIgnoringAsciiCase("FileVersion", "FILEVERSION"));
  // The two letters differ only by 0x20 in their second byte (0x89 and 0xA9), which a fold that
  // flips that bit without a range check would take for a change of case.
  EXPECT_FALSE(EqualIgnoringAsciiCase("\xC3\x89", "\xC3\xA9"));
  EXPECT_FALSE(EqualIgnoringAsciiCase("key", "keys"));
  EXPECT_FALSE(EqualIgnoringAsciiCase("@", "`"));  // 0x40 and 0x60 are no letters
}

TEST(AsciiTest, HexDigitsOfEitherCase) {
  // The refused characters border the accepted ranges: '/' and ':' around the digits, '@' and 'G'
  // around A-F, '`' and 'g' around a-f. 0xC1 is 'A' with the high bit set, and negative where char
  // is signed.
  const std::pair<char, int> cases[] = {{'0', 0},  {'9', 9},  {'a', 10},   {'F', 15}, {'f', 15},
                                        {'g', -1}, {'G', -1}, {'/', -1},   {':', -1}, {'@', -1},
                                        {'`', -1}, {' ', -1}, {'\xC1', -1}};
  for (const auto& [c, value] : cases) EXPECT_EQ(HexDigitValue(c), value) << c;
}

// F_GETFD reads a flag and changes nothing; only EBADF means closed. The answer is about a number,
// which the kernel may hand out again, so ask before anything else opens a descriptor.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Base64 both ways, every byte value and every padding; only the one spelling of each text is
// read back, so a damaged snapshot name is never taken for another.
TEST(Base64Test, RoundTripsAndRefusesAnythingElse) {
  std::string all;
  // The counter is an int because an unsigned char could never reach 256 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Sizes run 0, 1, 2, 4, 7, 11 and on to 209. One byte over a group of three pads with "==", two
  // bytes over pad with "=".
  for (size_t size = 0; size <= all.size(); size += 1 + size / 2) {
    // Taken from the end, so that even the shortest texts hold high bytes: size 1 is 0xFF alone.
    const std::string bytes = all.substr(all.size() - size);
    std::string back;
    ASSERT_TRUE(base::FromBase64(base::Base64(bytes), back)) << size;
    EXPECT_EQ(back, bytes);
  }
  // "bad" fills one group, "YmFk". 0xFF is left over: its first six bits are 63, '/', and the
  // other two, filled up with zeros, are 48, 'w'.
  EXPECT_EQ(base::Base64("bad\xff"), "YmFk/w==");
  std::string out;
  // "YmFk/x==" is the subtle one: 'x' is 49, one more than 'w', so it sets a bit that belongs to
  // no byte. Ignoring that bit would give "bad\xff" a second spelling.
  for (const char* bad : {"Y", "YmF", "Ym=k", "YmFk/w=", "YmFk/x==", "YmF!", "=AAA", "YQ==YQ=="}) {
    EXPECT_FALSE(base::FromBase64(bad, out)) << bad;
  }
}

TEST(JsonTextTest, ControlsEscapedAndInvalidBytesShownAsReplacement) {
  EXPECT_EQ(base::JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
  EXPECT_EQ(base::ShownName("a\xff\xc3\xa9"), "a\xEF\xBF\xBD\xc3\xa9");
  EXPECT_TRUE(base::IsValidUtf8("\xc3\xa9"));
  EXPECT_FALSE(base::IsValidUtf8("\xc3"));
}

TEST(NameRulesTest, AHiddenNameBeginsWithADotAndAHiddenFolderHidesItsFiles) {
  const struct {
    std::string_view path;
    // The first looks only at the start of the whole text, the second at the start of each part
    // between slashes, so "a/.git/x" is false and true.
    bool hidden_name, hidden_part;
  } cases[] = {
      {".bashrc", true, true},      {"bashrc", false, false},  {"a.", false, false},
      {".git/config", true, true},  {"a/.git/x", false, true}, {"a/b.c/d", false, false},
      {"a/b/.hidden", false, true}, {"", false, false},        {"..x", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::IsHiddenName(c.path), c.hidden_name) << c.path;
    EXPECT_EQ(base::HasHiddenPart(c.path), c.hidden_part) << c.path;
  }
}

TEST(NameRulesTest, EachControlCharacterIsShownAsOneQuestionMark) {
  const struct {
    std::string_view name, shown;
  } cases[] = {
      {"report\rfinal.txt", "report?final.txt"},
      {"a\nb\tc\x01\x1f", "a?b?c??"},
      {"del\x7f", "del?"},
      {"c1 \xc2\x85 \xc2\x9f", "c1 ? ?"},                    // NEL and the last C1 control
      {"nbsp \xc2\xa0 \xc3\xa9", "nbsp \xc2\xa0 \xc3\xa9"},  // printable, kept
      {"bad \xff\xc2\r", "bad \xff\xc2?"},                   // invalid bytes stay as they were
      {"plain name.txt", "plain name.txt"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string scratch;
    EXPECT_EQ(base::VisibleName(c.name, scratch), c.shown) << c.name;
    // The expectation comes from the table itself: a row's two texts differ exactly when its name
    // holds a control character.
    EXPECT_EQ(base::HasControlCharacter(c.name), c.name != c.shown) << c.name;
    // Characters are kept, not bytes: a C1 control takes two bytes and becomes one '?', so that
    // row shrinks from 8 bytes to 6 but stays at 6 characters.
    EXPECT_EQ(base::Utf8CharCount(c.shown), base::Utf8CharCount(c.name)) << c.name;
  }
  // A name without one is given back as it is, never copied.
  std::string scratch;
  const std::string_view plain = "plain";
  // Compares addresses, because equal text would pass for a copy too.
  EXPECT_EQ(base::VisibleName(plain, scratch).data(), plain.data());
}

TEST(UniqueFdTest, ClosesOnceWhoeverOwnsItLast) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[1]);
  // Kept as a plain number to ask about once the owners are gone; fds is filled again further
  // down.
  const int fd = fds[0];
  {
    UniqueFd first(fd);
    UniqueFd second(std::move(first));
    // Looking at the moved-from owner is intended: if it still held the number, its destructor
    // would close it a second time.
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), fd);
    UniqueFd third;
    third = std::move(second);
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));

  // A released descriptor is the caller's: the owner leaves it open.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[1]);
  {
    UniqueFd owner(fds[0]);
    EXPECT_EQ(owner.Release(), fds[0]);
  }
  // Still open on purpose: the next block hands this same descriptor to an owner as the old one
  // that Reset must close.
  EXPECT_TRUE(IsOpen(fds[0]));
  // Reset closes the old one and takes the new one.
  int more[2];
  ASSERT_EQ(::pipe2(more, O_CLOEXEC), 0);
  ::close(more[1]);
  {
    UniqueFd owner(fds[0]);
    owner.Reset(more[0]);
    EXPECT_FALSE(IsOpen(fds[0]));
    EXPECT_TRUE(IsOpen(more[0]));
  }
  EXPECT_FALSE(IsOpen(more[0]));
}

}  // namespace
}  // namespace dirtwin::base
