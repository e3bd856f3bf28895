// Content comparison on real files: equal and differing bytes across blocks, empty files,
// sizes that differ (never read), files that changed or were replaced after the listing, and
// cancelling: never "same" for what was not read to its end.
#include "core/content_comparison.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>

#include "platform/locale_separators.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::core {
namespace {

class ContentComparisonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::setlocale(LC_ALL, "C");
    platform::ResetCurrentSeparators();
  }
  void Pair(const std::string& name, const std::string& a, const std::string& b) {
    source.File(name, a);
    target.File(name, b);
  }
  void List() {
    ComparisonRule rule;
    rule.by = CompareBy::kContent;
    comparison.SetRule(rule);
    for (Side side : {Side::kSource, Side::kTarget}) {
      comparison.ClearSide(side);
      comparison.AddListing(side, ReadListing((side == Side::kSource ? source : target).Spec()));
    }
  }
  std::vector<ContentFailure> Compare() {
    const ContentVerdicts verdicts =
        CompareContents(comparison, source.path(), target.path(), progress);
    return TakeContents(comparison, verdicts);
  }
  std::string Verdict(std::string_view name) {
    for (const auto& [s, t] : comparison.Pairs()) {
      if (s->name() == name) return comparison.Verdict(*s, *t).text;
    }
    return "(no pair)";
  }

  testing::ScopedTimeZone tz{"UTC"};
  testing::TempTree source, target;
  Comparison comparison;
  ContentProgress progress;
};

TEST_F(ContentComparisonTest, VerdictsOfTheBytes) {
  const std::string big(3 * (1 << 20) + 17, 'q');
  std::string big_last = big;
  big_last.back() = 'r';
  Pair("same", "hello", "hello");
  Pair("big_same", big, big);
  Pair("big_last_byte", big, big_last);
  Pair("first_byte", "xbc", "abc");
  Pair("empty", "", "");
  Pair("sizes", "abc", "abcd");
  List();
  EXPECT_TRUE(Compare().empty());
  EXPECT_EQ(Verdict("same"), "same content");
  EXPECT_EQ(Verdict("big_same"), "same content");
  EXPECT_EQ(Verdict("big_last_byte"), "content differs");
  EXPECT_EQ(Verdict("first_byte"), "content differs");
  EXPECT_EQ(Verdict("empty"), "same content");
  EXPECT_EQ(Verdict("sizes"), "sizes differ");
  EXPECT_EQ(progress.pairs_total.load(), 5u);  // the pair of other sizes is not read
  comparison.Match(MatchMode::kDifferentFiles);
  EXPECT_EQ(comparison.CountRows(MatchMode::kDifferentFiles), 3u);
}

TEST_F(ContentComparisonTest, SparsePairsOfOtherSizesAreNeverRead) {
  for (auto [tree, size] :
       {std::pair{&source, off_t{20} << 30}, {&target, (off_t{20} << 30) + 1}}) {
    const std::string path = tree->File("huge");
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
  }
  List();
  EXPECT_TRUE(Compare().empty());
  EXPECT_EQ(progress.bytes_total.load(), 0u);
  EXPECT_EQ(progress.bytes_done.load(), 0u);
  EXPECT_EQ(Verdict("huge"), "sizes differ");
}

TEST_F(ContentComparisonTest, ChangedReplacedOrCancelledIsNeverSame) {
  Pair("truncated", "abcdef", "abcdef");
  Pair("grown", "abcdef", "abcdef");
  Pair("fifo", "abc", "abc");
  Pair("gone", "abc", "abc");
  List();
  // After the listing: one truncated, one grown, one name taken by a FIFO, one removed.
  ASSERT_EQ(::truncate((target / "truncated").c_str(), 3), 0);
  source.File("grown", "abcdefgh");
  ASSERT_EQ(::unlink((target / "fifo").c_str()), 0);
  target.Fifo("fifo");
  ASSERT_EQ(::unlink((source / "gone").c_str()), 0);
  const std::vector<ContentFailure> failures = Compare();
  EXPECT_EQ(Verdict("truncated"), "content differs");
  EXPECT_EQ(Verdict("grown"), "content differs");
  EXPECT_EQ(Verdict("fifo"), target / "fifo" + ": not a regular file");
  EXPECT_EQ(Verdict("gone"), source / "gone" + ": No such file or directory");
  ASSERT_EQ(failures.size(), 2u);

  // Cancelled before a block is read: nothing is compared, and nothing is the same.
  Pair("a", "x", "x");
  List();
  progress.cancel = true;
  EXPECT_TRUE(Compare().empty());
  EXPECT_EQ(Verdict("a"), "not compared");
  for (const auto& [s, t] : comparison.Pairs()) EXPECT_FALSE(comparison.Verdict(*s, *t).same);
}

}  // namespace
}  // namespace dirtwin::core
