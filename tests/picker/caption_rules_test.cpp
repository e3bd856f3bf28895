#include "picker_rules/caption_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace dirtwin::picker {
namespace {

TEST(SplitCaptionTest, DirectoryAndMask) {
  struct Case {
    std::string caption, directory, mask;
  };
  const Case cases[] = {
      {"/home/ann/docs/*.*", "/home/ann/docs", "*.*"},
      {"/home/ann/docs/*.TXT", "/home/ann/docs", "*.TXT"},
      {"/*.txt", "/", "*.txt"},                           // the root keeps its '/'
      {"/home/ann/", "/home/ann", ""},                    // no mask
      {"/a//*.*", "/a//", "*.*"},                         // a doubled separator is left alone
      {"*.*", "", "*.*"},                                 // no directory part at all
      {"/tmp/d\xE9j\xE0/*.*", "/tmp/d\xE9j\xE0", "*.*"},  // bytes kept as they are
  };
  for (const Case& c : cases) {
    const CaptionParts parts = SplitCaption(c.caption);
    EXPECT_EQ(parts.initial_directory, c.directory) << c.caption;
    EXPECT_EQ(parts.mask, c.mask) << c.caption;
  }
}

TEST(SplitCaptionTest, OverlongPartsAreCutOrRefusedNeverOverrun) {
  // A mask longer than the mask holds is cut to its characters, on a character boundary.
  const std::string long_mask(kMaskMaxChars + 40, 'x');
  EXPECT_EQ(SplitCaption("/tmp/" + long_mask).mask, std::string(kMaskMaxChars, 'x'));

  // A directory the kernel would not take is not offered as the first selection.
  const std::string deep = "/" + std::string(kPathMaxBytes + 10, 'd');
  const CaptionParts parts = SplitCaption(deep + "/*.c");
  EXPECT_EQ(parts.initial_directory, "");
  EXPECT_EQ(parts.mask, "*.c");

  const std::string fits = "/" + std::string(kPathMaxBytes - 1, 'd');
  EXPECT_EQ(SplitCaption(fits + "/*.c").initial_directory, fits);
}

TEST(ComposeCaptionTest, OneSeparatorBetweenPathAndMask) {
  EXPECT_EQ(ComposeCaption("/home/ann", "*.*"), "/home/ann/*.*");
  EXPECT_EQ(ComposeCaption("/", "*.TXT"), "/*.TXT");
  EXPECT_EQ(ComposeCaption("/srv/data/", "a?.c"), "/srv/data/a?.c");
  EXPECT_EQ(ComposeCaption("/home/ann", ""), "/home/ann/");
}

TEST(SelectionPathTest, FinalSeparatorGoesRootStays) {
  EXPECT_EQ(SelectionPath(""), "");
  EXPECT_EQ(SelectionPath("/"), "/");
  EXPECT_EQ(SelectionPath("/home/ann"), "/home/ann");
  EXPECT_EQ(SelectionPath("/home/ann/"), "/home/ann");
  EXPECT_EQ(SelectionPath("//"), "/");
}

TEST(ResolveTypedPathTest, NamesTheDirectoryAsTheTreeReachesIt) {
  struct Case {
    std::string typed, base, home, resolved;
  };
  const Case cases[] = {
      {"/srv/data", "/x", "/home/ann", "/srv/data"},
      {"/srv//data/./", "", "", "/srv/data"},      // doubled and final '/' go
      {"/srv/data/../logs", "", "", "/srv/logs"},  // '..' on the text alone
      {"/../..", "", "", "/"},                     // never above the root
      {"/", "", "", "/"},
      {"docs", "/home/ann", "/root", "/home/ann/docs"},  // relative: under the base
      {"../bob", "/home/ann", "", "/home/bob"},
      {"~", "/x", "/home/ann/", "/home/ann"},
      {"~/docs/", "/x", "/home/ann", "/home/ann/docs"},
      {"~bob", "/x", "/home/ann", "/x/~bob"},                 // only "~" and "~/" are home
      {"file:///srv/caf%C3%A9", "", "", "/srv/caf\xC3\xA9"},  // a URL by its bytes,
      {"file:///srv/caf%e9", "", "", "/srv/caf\xE9"},         // valid UTF-8 or not
      {"file://localhost/srv/a%20b", "", "", "/srv/a b"},
      {"file:///srv/100%", "", "", "/srv/100%"},  // no escape: kept as it is
      {"/srv/caf\xE9", "", "", "/srv/caf\xE9"},
      // Nothing a directory could be:
      {"", "/x", "/home/ann", ""},
      {"docs", "", "/home/ann", ""},
      {"~/docs", "/x", "", ""},
      {"file://server/share", "", "", ""},
      {"file:///srv/a%00b", "", "", ""},  // a zero byte ends no path
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveTypedPath(c.typed, c.base, c.home), c.resolved)
        << "'" << c.typed << "' in " << c.base;
  }
}

TEST(LimitMaskTest, CutsOnCharacterBoundaries) {
  EXPECT_EQ(LimitMask("*.*"), "*.*");
  const std::string ascii(kMaskMaxChars, 'a');
  EXPECT_EQ(LimitMask(ascii), ascii);
  EXPECT_EQ(LimitMask(ascii + "b"), ascii);

  // 258 ASCII characters and then two three-byte characters: only the first of those fits,
  // whole.
  const std::string euro = "\xE2\x82\xAC";
  const std::string mixed = std::string(kMaskMaxChars - 1, 'a') + euro + euro;
  const std::string cut = LimitMask(mixed);
  EXPECT_EQ(cut, std::string(kMaskMaxChars - 1, 'a') + euro);
  EXPECT_EQ(base::Utf8CharCount(cut), kMaskMaxChars);

  std::string emoji;
  for (size_t i = 0; i < kMaskMaxChars + 5; ++i) emoji += "\xF0\x9F\x98\x80";
  EXPECT_EQ(LimitMask(emoji).size(), kMaskMaxChars * 4);
}

TEST(FitMaskInputTest, SlashesNeverGetIn) {
  struct Case {
    std::string text;
    size_t cursor;
    std::string fitted;
    size_t fitted_cursor;
  };
  const Case cases[] = {
      {"*.txt", 5, "*.txt", 5}, {"*/", 2, "*", 1},        // a typed '/' is refused
      {"a/b/c", 5, "abc", 3},                             // pasted ones are taken out
      {"/*.c", 1, "*.c", 0},    {"ab/cd", 2, "abcd", 2},  // a '/' after the cursor does not move it
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    size_t cursor = c.cursor;
    FitMaskInput(text, cursor);
    EXPECT_EQ(text, c.fitted) << c.text;
    EXPECT_EQ(cursor, c.fitted_cursor) << c.text;
  }
}

TEST(FitMaskInputTest, FullMaskDropsWhatWasJustInserted) {
  const std::string full(kMaskMaxChars, 'a');

  // A key typed in the middle of a full mask is refused, the rest stays.
  std::string text = full.substr(0, 10) + "Z" + full.substr(10);
  size_t cursor = 11;
  FitMaskInput(text, cursor);
  EXPECT_EQ(text, full);
  EXPECT_EQ(cursor, 10u);

  // A paste is cut to what still fits.
  text = std::string(kMaskMaxChars - 2, 'a') + "XYZW";
  cursor = text.size();
  FitMaskInput(text, cursor);
  EXPECT_EQ(text, std::string(kMaskMaxChars - 2, 'a') + "XY");
  EXPECT_EQ(cursor, text.size());

  // Multi-byte characters go whole.
  const std::string euro = "\xE2\x82\xAC";
  text = std::string(kMaskMaxChars - 1, 'a') + euro + euro;
  cursor = text.size();
  FitMaskInput(text, cursor);
  EXPECT_EQ(text, std::string(kMaskMaxChars - 1, 'a') + euro);
  EXPECT_EQ(cursor, text.size());

  // With the cursor at the start there is nothing inserted before it: the end is cut.
  text = std::string(kMaskMaxChars + 3, 'b');
  cursor = 0;
  FitMaskInput(text, cursor);
  EXPECT_EQ(text, std::string(kMaskMaxChars, 'b'));
  EXPECT_EQ(cursor, 0u);
}

}  // namespace
}  // namespace dirtwin::picker
