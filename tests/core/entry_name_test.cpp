// A name in two pieces reads as the one text they make, wherever it is cut.
#include "core/entry_name.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace dirtwin::core {
namespace {

// Every way to cut each text in two, against every way to cut every other: sizes, equality and
// byte order (bytes past 0x7F above the others, as memcmp orders them) are those of the whole
// texts.
TEST(EntryNameTest, ReadsAsItsWholeTextWhereverItIsCut) {
  const std::vector<std::string> texts = {"",       "a",         "a/",        "a/b",        "a/b/",
                                          "ab",     "sub/c.txt", "sub/c.txu", "sub/c",      "su",
                                          "\xff/x", "x\x80/y",   "x/\x80y",   "new\nline/z"};
  struct Cut {
    std::string whole;
    EntryName name;
  };
  std::vector<Cut> cuts;
  for (const std::string& text : texts) {
    for (size_t at = 0; at <= text.size(); ++at) {
      cuts.push_back({text, EntryName(std::string_view(text).substr(0, at),
                                      std::string_view(text).substr(at))});
    }
  }
  for (const Cut& a : cuts) {
    SCOPED_TRACE(a.whole + " cut after " + std::to_string(a.name.folder().size()));
    EXPECT_EQ(a.name.size(), a.whole.size());
    EXPECT_EQ(a.name.empty(), a.whole.empty());
    EXPECT_EQ(std::string(a.name), a.whole);
    std::string appended = "x";
    a.name.AppendTo(appended);
    EXPECT_EQ(appended, "x" + a.whole);
    std::string scratch = "old";
    EXPECT_EQ(a.name.Joined(scratch), a.whole);
    std::ostringstream printed;
    printed << a.name;
    EXPECT_EQ(printed.str(), a.whole);
    for (const Cut& b : cuts) {
      const int whole = a.whole.compare(b.whole);
      ASSERT_EQ(a.name.compare(b.name), (whole > 0) - (whole < 0)) << b.whole;
      ASSERT_EQ(a.name == b.name, whole == 0) << b.whole;
      ASSERT_EQ(a.name == std::string_view(b.whole), whole == 0) << b.whole;
    }
  }
}

// A name in one piece is given as it is, not copied; one in two is joined in the scratch.
TEST(EntryNameTest, JoinedCopiesOnlyANameInTwoPieces) {
  const std::string text = "sub/deep/c.txt";
  std::string scratch;
  EXPECT_EQ(EntryName(text).Joined(scratch).data(), text.data());
  EXPECT_TRUE(scratch.empty());
  const std::string_view joined =
      EntryName(std::string_view(text).substr(0, 9), std::string_view(text).substr(9))
          .Joined(scratch);
  EXPECT_EQ(joined, text);
  EXPECT_EQ(joined.data(), scratch.data());
}

}  // namespace
}  // namespace dirtwin::core
