// The comparison document on real folders: one listing path, the notices its views follow,
// marks as values, and a swap that takes everything of a side along, counts included.
#include "core/comparison_document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <string>
#include <vector>

#include "platform/locale_separators.h"
#include "tests/support/table_entries.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::core {
namespace {

// Writes down every notice, in order.
class NoticeLog : public DocumentListener {
 public:
  void RowsReset() override { notices.push_back("rows"); }
  void Swapped() override { notices.push_back("swapped"); }
  void MarksChanged(int row) override { notices.push_back("marks " + std::to_string(row)); }
  void SidesChanged() override { notices.push_back("sides"); }
  std::vector<std::string> notices;
};

class ComparisonDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::setlocale(LC_ALL, "C");
    platform::ResetCurrentSeparators();
    source.File("a");
    source.File("b");
    target.File("b");
    target.File("c");
    document.SetSpec(Side::kSource, source.Spec());
    document.SetSpec(Side::kTarget, target.Spec());
    document.AddListener(&log);
  }

  std::vector<std::string> Column(Side side) const {
    std::vector<std::string> out;
    for (int row = 0; row < document.Table().RowCount(); ++row) {
      out.push_back(testing::NameIn(document.Table(), side, row));
    }
    return out;
  }

  testing::ScopedTimeZone tz{"UTC"};
  testing::TempTree source, target;
  ComparisonDocument document;
  NoticeLog log;
};

TEST_F(ComparisonDocumentTest, ListingBothSidesMatchesOnceAndTellsTheViews) {
  document.ListSides({Side::kSource, Side::kTarget});
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{"a", "b", " "}));
  EXPECT_EQ(Column(Side::kTarget), (std::vector<std::string>{" ", "b", "c"}));
  EXPECT_EQ(document.FileCount(Side::kSource), 2u);
  EXPECT_EQ(document.FileCount(Side::kTarget), 2u);
  EXPECT_EQ(log.notices, (std::vector<std::string>{"rows", "sides"}));
  EXPECT_EQ(document.LastListed(), Side::kTarget);
  EXPECT_FALSE(document.ListingError(Side::kSource));

  // A mode change rebuilds the rows; the counts are those of the rows shown.
  log.notices.clear();
  document.SetMode(MatchMode::kAlikeFiles);
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{"b"}));
  EXPECT_EQ(document.FileCount(Side::kSource), 1u);
  EXPECT_EQ(log.notices, (std::vector<std::string>{"rows", "sides"}));
}

// Before anything is matched no side has a count to show, and a rule taken then (the
// remembered one, at the start) matches nothing; a listing or a mode chosen counts the files,
// none being a count too.
TEST_F(ComparisonDocumentTest, TheCountsAreUnsaidUntilTheFirstMatch) {
  EXPECT_EQ(document.FileCount(Side::kSource), std::nullopt);
  EXPECT_EQ(document.FileCount(Side::kTarget), std::nullopt);
  ComparisonRule rule;
  rule.by = CompareBy::kSize;
  document.SetRule(rule);
  EXPECT_EQ(document.FileCount(Side::kSource), std::nullopt);
  EXPECT_EQ(document.FileCount(Side::kTarget), std::nullopt);
  EXPECT_EQ(log.notices, std::vector<std::string>{});
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{" "}));

  ComparisonDocument empty;
  empty.SetMode(MatchMode::kDifferentFiles);
  EXPECT_EQ(empty.FileCount(Side::kSource), 0u);
  EXPECT_EQ(empty.FileCount(Side::kTarget), 0u);

  document.ListSides({Side::kSource});
  EXPECT_EQ(document.FileCount(Side::kSource), 2u);
  EXPECT_EQ(document.FileCount(Side::kTarget), 0u);
  // Once matched, a rule judges the rows again.
  log.notices.clear();
  document.SetRule(ComparisonRule());
  EXPECT_EQ(log.notices, (std::vector<std::string>{"rows", "sides"}));
}

TEST_F(ComparisonDocumentTest, SwapTakesSpecsRowsMarksAndCountsAlong) {
  document.ListSides({Side::kSource, Side::kTarget});
  document.SetMode(MatchMode::kDifferentFiles);  // a, c: one file a side
  document.ToggleMark(0);
  const std::string source_spec = document.Spec(Side::kSource);
  log.notices.clear();
  document.Swap();
  EXPECT_EQ(document.Spec(Side::kTarget), source_spec);
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{" ", "c"}));
  EXPECT_TRUE(document.Table().Marked(Side::kTarget, 0));
  EXPECT_FALSE(document.Table().IsMarkedRow(0));
  EXPECT_EQ(document.FileCount(Side::kSource), 1u);
  EXPECT_EQ(document.List(Side::kSource).Count(), 2u);
  // The same rows: nothing is rebuilt, so the views keep their place.
  EXPECT_EQ(log.notices, (std::vector<std::string>{"swapped", "sides"}));
}

TEST_F(ComparisonDocumentTest, MarksGoOnlyWhereASourceFileIs) {
  document.ListSides({Side::kSource, Side::kTarget});
  log.notices.clear();
  document.ToggleMark(2);  // only a target file: nothing to mark, nothing told
  document.ToggleMark(1);
  EXPECT_TRUE(document.Table().IsMarkedRow(1));
  document.ToggleMark(1);
  EXPECT_FALSE(document.Table().IsMarkedRow(1));
  document.MarkAll();
  EXPECT_TRUE(document.Table().IsMarkedRow(0));
  EXPECT_FALSE(document.Table().Marked(Side::kSource, 2));
  document.UnmarkAll();
  EXPECT_FALSE(document.Table().IsMarkedRow(0));
  EXPECT_EQ(log.notices, (std::vector<std::string>{"marks 1", "marks 1", "marks -1", "marks -1"}));
}

// Marks by rule pick the source files of the rows shown and clear every other mark; the
// newer and different ones follow the rule in force, so a newer time the rule finds the same is
// no reason to mark a file.
TEST_F(ComparisonDocumentTest, MarksByRuleFollowTheRuleAndTheRowsShown) {
  using MarkRule = ComparisonDocument::MarkRule;
  // a: only in the source, c: only in the target; b: the same.
  source.File("new", "12");
  target.File("new", "ab");
  source.File("old", "12");
  target.File("old", "ab");
  source.File("grown", "123");
  target.File("grown", "ab");
  source.SetTime("new", 1600002000);
  target.SetTime("new", 1600000000);
  source.SetTime("old", 1600000000);
  target.SetTime("old", 1600002000);
  source.SetTime("grown", 1600000000);
  target.SetTime("grown", 1600000000);
  for (const char* name : {"a", "b"}) source.SetTime(name, 1600000000);
  for (const char* name : {"b", "c"}) target.SetTime(name, 1600000000);
  document.ListSides({Side::kSource, Side::kTarget});

  auto marked = [&] {
    std::vector<std::string> out;
    for (int row = 0; row < document.Table().RowCount(); ++row) {
      if (document.Table().IsMarkedRow(row)) {
        out.push_back(testing::NameIn(document.Table(), Side::kSource, row));
      }
      EXPECT_FALSE(document.Table().Marked(Side::kTarget, row)) << row;
    }
    return out;
  };
  using Names = std::vector<std::string>;
  struct Case {
    CompareBy by;
    MatchMode mode;
    MarkRule rule;
    Names expected;
  };
  const Case cases[] = {
      {CompareBy::kTime, MatchMode::kAllFiles, MarkRule::kNewer, {"a", "new"}},
      {CompareBy::kTime, MatchMode::kAllFiles, MarkRule::kSourceOnly, {"a"}},
      {CompareBy::kTime, MatchMode::kAllFiles, MarkRule::kDifferent, {"a", "new", "old"}},
      {CompareBy::kTimeAndSize,
       MatchMode::kAllFiles,
       MarkRule::kDifferent,
       {"a", "grown", "new", "old"}},
      // The same size: the newer time alone does not count.
      {CompareBy::kSize, MatchMode::kAllFiles, MarkRule::kNewer, {"a"}},
      {CompareBy::kSize, MatchMode::kAllFiles, MarkRule::kDifferent, {"a", "grown"}},
      // Only the rows shown: Alike Files shows the pairs alone.
      {CompareBy::kTime, MatchMode::kAlikeFiles, MarkRule::kDifferent, {"new", "old"}},
      {CompareBy::kTime, MatchMode::kAlikeFiles, MarkRule::kSourceOnly, {}},
      {CompareBy::kTime, MatchMode::kDifferentFiles, MarkRule::kNewer, {"a", "new"}},
  };
  for (const Case& c : cases) {
    ComparisonRule rule;
    rule.by = c.by;
    document.SetRule(rule);
    document.SetMode(c.mode);
    document.MarkAll();  // marks left from before are cleared
    log.notices.clear();
    document.MarkBy(c.rule);
    EXPECT_EQ(marked(), c.expected) << CompareByName(c.by) << " " << static_cast<int>(c.rule)
                                    << " mode " << static_cast<int>(c.mode);
    EXPECT_EQ(log.notices, Names{"marks -1"});
  }

  // Inverting reverses the source marks and never marks a row without a source file.
  document.SetRule(ComparisonRule());
  document.SetMode(MatchMode::kAllFiles);
  document.MarkBy(MarkRule::kNewer);
  log.notices.clear();
  document.InvertMarks();
  EXPECT_EQ(marked(), (Names{"b", "grown", "old"}));
  EXPECT_EQ(log.notices, Names{"marks -1"});
  for (int row = 0; row < document.Table().RowCount(); ++row) {
    if (!document.Table().HoldsFile(Side::kSource, row)) {
      EXPECT_FALSE(document.Table().Marked(Side::kSource, row)) << row;
    }
  }
  document.InvertMarks();
  EXPECT_EQ(marked(), (Names{"a", "new"}));
}

TEST_F(ComparisonDocumentTest, ACancelledReadingChangesNothing) {
  document.ListSides({Side::kSource});
  const size_t before = document.List(Side::kSource).Count();
  source.File("d");
  std::unique_ptr<ComparisonDocument::Reading> reading = document.StartReading({Side::kSource});
  reading->Cancel();
  log.notices.clear();
  document.FinishReading(*reading);
  EXPECT_EQ(document.List(Side::kSource).Count(), before);
  EXPECT_TRUE(log.notices.empty());
  // A side that cannot be read lists nothing and says why.
  document.SetSpec(Side::kTarget, target / "missing/*.*");
  document.ListSides({Side::kTarget});
  EXPECT_TRUE(document.List(Side::kTarget).Empty());
  EXPECT_TRUE(document.ListingError(Side::kTarget));
}

// The content comparison is one call of the document: it reads through the runner it is given,
// keeps the verdicts, matches once, and keeps the files it could not read until the sides are
// listed again or the rule reads no bytes.
TEST_F(ComparisonDocumentTest, ContentIsComparedByOneCallThatKeepsWhatFailed) {
  source.File("x", "same");
  target.File("x", "same");
  source.File("gone", "abc");
  target.File("gone", "abc");
  document.ListSides({Side::kSource, Side::kTarget});
  ASSERT_EQ(::unlink((source / "gone").c_str()), 0);
  ContentProgress progress;
  int reads = 0;
  const ComparisonDocument::ContentReader reader = [&](const auto& read) {
    ++reads;
    return read();
  };
  log.notices.clear();
  EXPECT_TRUE(document.CompareContents(progress, reader).empty());  // the time rule reads none
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(log.notices.empty());

  ComparisonRule rule;
  rule.by = CompareBy::kContent;
  document.SetRule(rule);
  document.SetMode(MatchMode::kDifferentFiles);
  log.notices.clear();
  const std::vector<ContentFailure> expected = {{source / "gone", "No such file or directory"}};
  EXPECT_EQ(document.CompareContents(progress, reader), expected);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(log.notices, (std::vector<std::string>{"rows", "sides"}));
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{"a", " ", "gone"}));
  const FileEntry* gone = document.Table().File(Side::kSource, 2);
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(document.Lists().Verdict(*gone, *document.Table().File(Side::kTarget, 2)).text,
            "not compared: No such file or directory");
  EXPECT_EQ(document.ContentFailures(), expected);
  // Without a runner it reads on this thread, the same.
  EXPECT_EQ(document.CompareContents(progress), expected);

  rule.by = CompareBy::kSize;
  document.SetRule(rule);
  EXPECT_TRUE(document.ContentFailures().empty());
  rule.by = CompareBy::kContent;
  document.SetRule(rule);
  document.CompareContents(progress);
  EXPECT_EQ(document.ContentFailures(), expected);
  document.ListSides({Side::kSource});
  EXPECT_TRUE(document.ContentFailures().empty());
}

}  // namespace
}  // namespace dirtwin::core
