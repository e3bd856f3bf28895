// The comparison rules on real trees: which pairs each rule finds alike, their verdicts, the
// newer-file highlight under a tolerance, hidden files, and the default rule being the stamps'.
#include "core/comparison_rule.h"

#include <gtest/gtest.h>

#include <clocale>
#include <random>

#include "core/comparison.h"
#include "core/comparison_document.h"
#include "core/rule_fields.h"
#include "platform/locale_separators.h"
#include "tests/support/table_entries.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::core {
namespace {

// Tests build the two trees on disk with Pair, read them through ListBoth, and then look at the
// one Comparison by name through Different and Entry. ListBoth can be called again with another
// rule on the same files, which is how one tree serves many cases.
class ComparisonRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The C locale is process-wide, so every test sets it anew instead of relying on what an
    // earlier test left behind.
    std::setlocale(LC_ALL, "C");
    platform::ResetCurrentSeparators();
  }
  // A file on each side with the contents and times given.
  void Pair(const std::string& name, const std::string& source_bytes, int64_t source_sec,
            long source_nsec, const std::string& target_bytes, int64_t target_sec,
            long target_nsec) {
    // Each file is written before its time is set, since writing the contents would move the
    // modification time to now.
    source.File(name, source_bytes);
    source.SetTime(name, source_sec, source_nsec);
    target.File(name, target_bytes);
    target.SetTime(name, target_sec, target_nsec);
  }
  void ListBoth(const ComparisonRule& rule) {
    // The rule goes in before the lists are read and matched, and show_hidden has to be passed to
    // the listing as well: a hidden file that was not listed cannot be shown by any later match.
    comparison.SetRule(rule);
    for (Side side : {Side::kSource, Side::kTarget}) {
      // AddListing adds to the entries already there, so without this a second call would keep
      // files that the new rule leaves out, such as hidden ones.
      comparison.ClearSide(side);
      comparison.AddListing(side, ReadListing((side == Side::kSource ? source : target).Spec(),
                                              nullptr, rule.show_hidden));
    }
    comparison.Match(MatchMode::kDifferentFiles);
  }
  // The names Different Files shows.
  std::vector<std::string> Different() {
    // Reads whatever the last Match put in the table, so it gives the differing names only after a
    // match in that mode. The source's name is taken first and the target's only for a row with no
    // source file. A table with nothing to show still has one empty row, which is skipped, so "no
    // differences" comes out as an empty vector.
    std::vector<std::string> out;
    const ComparisonTable& t = comparison.Table();
    for (int row = 0; row < t.RowCount(); ++row) {
      const FileEntry* file = t.File(Side::kSource, row);
      if (!file) file = t.File(Side::kTarget, row);
      if (file) out.emplace_back(file->name());
    }
    return out;
  }
  // The reference points into the comparison's own list, so it should not be held across another
  // ListBoth.
  const FileEntry& Entry(Side side, std::string_view name) {
    for (const FileEntry& e : comparison.List(side).Entries()) {
      if (e.name() == name) return e;
    }
    // ADD_FAILURE is used because the fatal gtest macros return void and cannot stand in a
    // function that returns a reference. The test goes on with the first entry, so later failures
    // may only follow from this one.
    ADD_FAILURE() << "no entry " << name;
    return comparison.List(side).Entries().front();
  }

  // Stamps are made from local time, so a fixed zone without daylight saving keeps the steps and
  // hour differences the same on every machine.
  testing::ScopedTimeZone tz{"UTC"};
  testing::TempTree source, target;
  Comparison comparison;
};

// The two-second steps start at even seconds: kT and kT + 1 share a step, and kT + 2 begins the
// next. An odd base would move the step borders and change the expected results below.
constexpr int64_t kT = 1600000000;  // an even second

TEST_F(ComparisonRuleTest, EachRuleFindsItsPairsDifferent) {
  // Name, contents and times of both files: a pair for each way two files' times or sizes
  // can differ.
  Pair("same", "abc", kT, 0, "abc", kT, 0);
  Pair("truncated", "abcdef", kT, 0, "abc", kT, 0);                        // same time, other size
  Pair("step_apart", "abc", kT + 1, 900000000, "abc", kT + 2, 100000000);  // 0.2 s, two steps
  Pair("step_inside", "abc", kT, 50000000, "abc", kT + 1, 950000000);      // 1.9 s, one step
  Pair("fat_round", "abc", kT + 3, 0, "abc", kT + 4, 0);                   // rounded up on FAT
  Pair("hour", "abc", kT, 0, "abc", kT + 3600, 0);  // a daylight-saving shift
  // One second beyond the hour. With a shift of 1 it is alike under a tolerance of 1, as 3601 -
  // 3600 = 1, and also by stamps, because kT + 3600 and kT + 3601 lie in one step.
  Pair("hour_near", "abc", kT, 0, "abc", kT + 3601, 0);
  Pair("two_hours", "abc", kT, 0, "abc", kT + 7200, 0);
  // The contents differ but both are three bytes long, so the size rule does not find this pair;
  // only its 500 seconds give it away.
  Pair("edited", "abc", kT, 0, "abd", kT + 500, 0);
  Pair("nanos", "abc", kT, 1, "abc", kT, 2);

  // An empty tolerance and a tolerance of 0 are different rules. Empty compares the two-second
  // stamps, so "nanos" and "step_inside" are alike; 0 compares the exact times, so both differ.
  auto rule = [](CompareBy by, std::optional<uint32_t> tolerance,
                 std::vector<uint32_t> shifts = {}) {
    ComparisonRule r;
    r.by = by;
    r.time.tolerance_seconds = tolerance;
    r.time.hour_shifts = std::move(shifts);
    return r;
  };
  // A tolerance includes its limit and ignores step borders. With 1, "fat_round" (exactly 1 s) and
  // "step_apart" (0.2 s) become alike, while "step_inside" (1.9 s) becomes different although its
  // stamps are equal.
  const struct {
    const char* what;
    ComparisonRule rule;
    std::vector<std::string> different;  // in name order
  } kCases[] = {
      {"time (the default)",
       rule(CompareBy::kTime, std::nullopt),
       {"edited", "fat_round", "hour", "hour_near", "step_apart", "two_hours"}},
      {"time and size",
       rule(CompareBy::kTimeAndSize, std::nullopt),
       {"edited", "fat_round", "hour", "hour_near", "step_apart", "truncated", "two_hours"}},
      {"size", rule(CompareBy::kSize, std::nullopt), {"truncated"}},
      {"tolerance 0, to the nanosecond",
       rule(CompareBy::kTime, 0u),
       {"edited", "fat_round", "hour", "hour_near", "nanos", "step_apart", "step_inside",
        "two_hours"}},
      {"tolerance 1",
       rule(CompareBy::kTime, 1u),
       {"edited", "hour", "hour_near", "step_inside", "two_hours"}},
      {"tolerance 2", rule(CompareBy::kTime, 2u), {"edited", "hour", "hour_near", "two_hours"}},
      {"hour shift 1, stamps",
       rule(CompareBy::kTime, std::nullopt, {1}),
       {"edited", "fat_round", "step_apart", "two_hours"}},  // hour_near: the same step
      {"hour shift 1, tolerance 1",
       rule(CompareBy::kTime, 1u, {1}),
       {"edited", "step_inside", "two_hours"}},
      {"hour shifts 1 and 2, tolerance 2", rule(CompareBy::kTime, 2u, {1, 2}), {"edited"}},
      {"time and size, tolerance 2",
       rule(CompareBy::kTimeAndSize, 2u),
       {"edited", "hour", "hour_near", "truncated", "two_hours"}},
  };
  for (const auto& c : kCases) {
    ListBoth(c.rule);
    EXPECT_EQ(Different(), c.different) << c.what;
    // The count agrees with the rows.
    EXPECT_EQ(comparison.CountRows(MatchMode::kDifferentFiles), c.different.size()) << c.what;
    // Alike Files shows every row with a file on both sides, whatever the verdict, so all ten
    // pairs count under each rule. The table stands in the different mode here, so the count does
    // not depend on the mode last matched.
    EXPECT_EQ(comparison.CountRows(MatchMode::kAlikeFiles), 10u) << c.what;
  }
}

TEST_F(ComparisonRuleTest, VerdictsSayWhyAPairIsAlikeOrNot) {
  Pair("truncated", "abcdef", kT, 0, "abc", kT, 0);
  Pair("near", "abc", kT, 0, "abc", kT + 1, 0);
  Pair("hour", "abc", kT, 0, "abc", kT + 3600, 0);
  Pair("hours", "abc", kT, 0, "abc", kT + 7200, 0);
  Pair("far", "abc", kT, 0, "abc", kT + 100, 0);
  ComparisonRule r;
  r.by = CompareBy::kTimeAndSize;
  r.time.tolerance_seconds = 1;
  r.time.hour_shifts = {1, 2};
  ListBoth(r);
  // Looks both entries up again on each call, so it can still be used after ListBoth has replaced
  // the lists.
  auto verdict = [&](std::string_view name) {
    return comparison.Verdict(Entry(Side::kSource, name), Entry(Side::kTarget, name));
  };
  // The times of this pair are equal, so the size alone must decide and be named as the reason.
  EXPECT_EQ(verdict("truncated").text, "sizes differ");
  EXPECT_FALSE(verdict("truncated").same);
  EXPECT_EQ(verdict("near").text, "within the tolerance");
  EXPECT_EQ(verdict("hour").text, "one hour apart");
  EXPECT_EQ(verdict("hours").text, "2 hours apart");
  EXPECT_EQ(verdict("far").text, "times differ");

  // Under the content rule nothing is the same that was not compared.
  r.by = CompareBy::kContent;
  // The tolerance and the hour shifts are still set in r, yet "near" is no longer alike through
  // them: under the content rule the times decide nothing. Different sizes still settle a pair
  // without reading it.
  ListBoth(r);
  EXPECT_EQ(verdict("truncated").text, "sizes differ");
  EXPECT_EQ(verdict("near").text, "not compared");
  EXPECT_FALSE(verdict("near").same);
  // Gives three pairs a result and leaves "hours" without one on purpose, so that the match below
  // meets each state: same, failed, different and not compared.
  comparison.SetContent(Entry(Side::kSource, "near"), Entry(Side::kTarget, "near"),
                        ContentState::kSame);
  comparison.SetContent(Entry(Side::kSource, "far"), Entry(Side::kTarget, "far"),
                        ContentState::kFailed, "Input/output error");
  comparison.SetContent(Entry(Side::kSource, "hour"), Entry(Side::kTarget, "hour"),
                        ContentState::kDifferent);
  EXPECT_EQ(verdict("near").text, "same content");
  EXPECT_TRUE(verdict("near").same);
  EXPECT_EQ(verdict("far").text, "not compared: Input/output error");
  EXPECT_FALSE(verdict("far").same);
  EXPECT_EQ(verdict("hour").text, "content differs");
  // The rows were built before the content results were set, so the table must be matched again to
  // take them in. Only "near" drops out; a failed or absent comparison counts as different.
  comparison.Match(MatchMode::kDifferentFiles);
  EXPECT_EQ(Different(), (std::vector<std::string>{"far", "hour", "hours", "truncated"}));
  // A swap keeps each pair's verdict.
  comparison.SwapSides();
  comparison.Match(MatchMode::kDifferentFiles);
  EXPECT_EQ(Different(), (std::vector<std::string>{"far", "hour", "hours", "truncated"}));
}

// Ignored hour shifts at the ends of the 64-bit seconds: only times truly that far apart match.
TEST(ComparisonRuleEndsTest, HourShiftsAtTheEndsOfTime) {
  testing::TableEntries files;
  // The facts carry the full 64-bit seconds beside the stamp, because a stamp cannot tell such far
  // times apart.
  auto entry = [&files](int64_t seconds) {
    FileFacts facts;
    facts.identity.mtime_sec = seconds;
    return files.Entry("f", platform::LocalDosDateTime(seconds), facts);
  };
  ComparisonRule rule;
  rule.time.hour_shifts = {1};
  // In the first two cases the true distance is 2^64 - 3602 seconds. Subtracted in 64 bits it
  // would wrap to 3602 or -3602, which looks like about one hour, so a wrapped difference would
  // wrongly match the shift. Both orders are tried, since the wrap can go either way. In the third
  // case equal stamps win over the hour between the times.
  const struct {
    int64_t source, target;
    const char* verdict;
  } cases[] = {
      {INT64_MIN, INT64_MAX - 3601, "times differ"},
      {INT64_MAX - 3601, INT64_MIN, "times differ"},
      {INT64_MAX, INT64_MAX - 3600, "same time"},  // both stamps are the last one
      {kT, kT + 3601, "one hour apart"},
  };
  for (const auto& c : cases) {
    // Calls the judgement directly on made-up entries, so no file system has to hold these times.
    EXPECT_EQ(
        JudgePair(rule, *entry(c.source), *entry(c.target), ContentState::kNotCompared, "").text,
        c.verdict)
        << c.source << " " << c.target;
  }
}

TEST_F(ComparisonRuleTest, TheNewerFileFollowsTheTolerance) {
  Pair("a", "x", kT + 1, 900000000, "x", kT + 2, 100000000);  // 0.2 s across a step
  Pair("b", "x", kT + 10, 0, "x", kT, 0);
  Pair("c", "x", kT, 0, "x", kT + 3600, 0);
  ComparisonRule r;
  ListBoth(r);
  // ListBoth leaves the table in the different mode. Showing all files keeps a, b and c at rows 0,
  // 1 and 2 under both rules; otherwise the second rule would drop a and c, and b would move to
  // row 0.
  comparison.Match(MatchMode::kAllFiles);
  EXPECT_EQ(comparison.NewerSide(0), Side::kTarget);
  EXPECT_EQ(comparison.NewerSide(1), Side::kSource);
  EXPECT_EQ(comparison.NewerSide(2), Side::kTarget);
  r.time.tolerance_seconds = 1;
  r.time.hour_shifts = {1};
  ListBoth(r);
  comparison.Match(MatchMode::kAllFiles);
  // No side is newer once the rule finds the times alike: 0.2 s is within the tolerance and 3600 s
  // is the ignored shift. Only b, 10 s apart, keeps its newer side.
  EXPECT_EQ(comparison.NewerSide(0), std::nullopt);
  EXPECT_EQ(comparison.NewerSide(1), Side::kSource);
  EXPECT_EQ(comparison.NewerSide(2), std::nullopt);
}

// The default rule gives exactly what the stamps alone gave: every row, its kind, its newer
// side and every count, on a tree of many times and sizes.
TEST_F(ComparisonRuleTest, TheDefaultRuleIsTheStampsAlone) {
  // A fixed seed gives the same tree on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 400; ++i) {
    const std::string name = "f" + std::to_string(i) + (i % 7 == 0 ? "X" : "");
    const int64_t base = kT + static_cast<int64_t>(random() % 20);
    // Every i gets at least one file. Multiples of 11 are only in the target, other multiples of 5
    // only in the source, and the rest on both sides: 5 is source only, while 11 and 55 are target
    // only.
    const bool both = i % 5 != 0;
    if (i % 11 != 0) {
      source.File(name, std::string(random() % 4, 'a'));
      source.SetTime(name, base, static_cast<long>(random() % 1000000000));
    }
    if (both || i % 11 == 0) {
      target.File(name, std::string(random() % 4, 'a'));
      // The target is 0 to 2 whole seconds later, which puts a pair either in one step or in
      // neighbouring ones: from an even second, +1 stays in the step and +2 leaves it.
      target.SetTime(name, base + static_cast<int64_t>(random() % 3),
                     static_cast<long>(random() % 1000000000));
    }
  }
  source.File(".dot");
  for (MatchMode mode :
       {MatchMode::kAllFiles, MatchMode::kDifferentFiles, MatchMode::kAlikeFiles}) {
    ListBoth(ComparisonRule{});
    comparison.Match(mode);
    // The old rule, written out: a pair is alike when its stamps are equal.
    size_t expected_rows = 0;
    const auto& s = comparison.List(Side::kSource).Entries();
    const auto& t = comparison.List(Side::kTarget).Entries();
    size_t j = 0, k = 0;
    std::vector<std::pair<const FileEntry*, const FileEntry*>> rows;
    // Merges the two sorted lists. The lower name is taken alone and equal names are taken
    // together, so {f1, f2} against {f2} gives (f1, none) and (f2, f2). One step per name is
    // enough because no two names here differ only in case; such variants would need their exact
    // names paired first.
    while (j < s.size() || k < t.size()) {
      // A finished list counts as the higher one, so its entries are not read past the end.
      const int c = j == s.size() ? 1 : k == t.size() ? -1 : EntryList::NameOrder(s[j], t[k]);
      const FileEntry* a = c <= 0 ? &s[j++] : nullptr;
      const FileEntry* b = c >= 0 ? &t[k++] : nullptr;
      const bool pair = a && b;
      const bool alike = pair && a->stamp() == b->stamp();
      const bool shown =
          mode == MatchMode::kAllFiles || (mode == MatchMode::kDifferentFiles ? !alike : pair);
      if (shown) rows.emplace_back(a, b), ++expected_rows;
    }
    const ComparisonTable& table = comparison.Table();
    // The table never has fewer than one row, while CountRows gives the plain number, which may be
    // 0. The assertion is fatal so that the loop below does not ask for rows the table lacks.
    ASSERT_EQ(static_cast<size_t>(table.RowCount()), std::max<size_t>(1, expected_rows));
    EXPECT_EQ(comparison.CountRows(mode), expected_rows);
    for (size_t row = 0; row < rows.size(); ++row) {
      const int r = static_cast<int>(row);
      // Compares addresses, not names: the row must point at the very entry in the list.
      EXPECT_EQ(table.File(Side::kSource, r), rows[row].first) << row;
      EXPECT_EQ(table.File(Side::kTarget, r), rows[row].second) << row;
      // Stays empty for a one-sided row and for equal stamps, the two cases where no file is
      // newer.
      std::optional<Side> newer;
      if (rows[row].first && rows[row].second &&
          rows[row].first->stamp() != rows[row].second->stamp()) {
        newer =
            rows[row].first->stamp() > rows[row].second->stamp() ? Side::kSource : Side::kTarget;
      }
      EXPECT_EQ(table.NewerSide(r), newer) << row;
    }
  }
}

TEST_F(ComparisonRuleTest, HiddenFilesAreListedOnlyWhenAskedFor) {
  source.File(".config", "x");
  source.File("plain", "x");
  target.File("plain", "x");
  // Equal times make "plain" alike, so only the hidden file can appear among the differences.
  source.SetTime("plain", kT);
  target.SetTime("plain", kT);
  ListBoth(ComparisonRule{});
  EXPECT_EQ(Different(), std::vector<std::string>{});
  ComparisonRule r;
  r.show_hidden = true;
  ListBoth(r);
  EXPECT_EQ(Different(), std::vector<std::string>{".config"});

  // The document lists them so once told, and says the sides need listing again.
  ComparisonDocument document;
  document.SetSpec(Side::kSource, source.Spec());
  document.SetSpec(Side::kTarget, target.Spec());
  document.SetMode(MatchMode::kDifferentFiles);
  document.ListSides({Side::kSource, Side::kTarget});
  EXPECT_EQ(document.Lists().CountRows(MatchMode::kDifferentFiles), 0u);
  EXPECT_TRUE(document.SetRule(r));
  // The same rule again changes nothing and gives false, although the sides have not been listed
  // since the first call. The result speaks of this call only, so a caller must act on the first
  // true.
  EXPECT_FALSE(document.SetRule(r));
  document.ListSides({Side::kSource, Side::kTarget});
  EXPECT_EQ(document.Lists().CountRows(MatchMode::kDifferentFiles), 1u);
}

TEST(ComparisonRuleParseTest, ValuesAndBadValues) {
  CompareBy by = CompareBy::kTime;
  EXPECT_TRUE(ParseCompareBy("time-size", by));
  EXPECT_EQ(by, CompareBy::kTimeAndSize);
  // Values are matched exactly: a capital letter or a trailing space is enough to refuse one.
  for (const char* bad : {"bytes", "", "Time", "content "}) {
    EXPECT_FALSE(ParseCompareBy(bad, by)) << bad;
  }
  uint32_t seconds = 7;
  std::string why;
  EXPECT_TRUE(ParseTolerance("0", seconds, why));
  EXPECT_EQ(seconds, 0u);
  // 3600 is the highest tolerance accepted; 3601 is refused below.
  EXPECT_TRUE(ParseTolerance("3600", seconds, why));
  for (const char* bad : {"-1", "abc", "", "3601", "1.5", "+2", "99999999999"}) {
    EXPECT_FALSE(ParseTolerance(bad, seconds, why)) << bad;
    EXPECT_FALSE(why.empty());
  }
  std::vector<uint32_t> hours;
  // The hours come out sorted and without repeats, so two spellings of the same set give equal
  // rules and the same text.
  EXPECT_TRUE(ParseHourShifts("2,1,2", hours, why));
  EXPECT_EQ(hours, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(HourShiftsText(hours), "1,2");
  for (const char* bad : {"x", "", "0", "25", "1,", ",1", "1,,2", "-1"}) {
    EXPECT_FALSE(ParseHourShifts(bad, hours, why)) << bad;
  }
  EXPECT_EQ(hours, (std::vector<uint32_t>{1, 2}));  // untouched by a bad value
}

// Each field of the rule, changed alone: the rule is no longer the default, the summary names
// it, a choice of it made over a session rule is carried to the kept rule (and nothing else
// is), and the settings' text of it reads back.
TEST(RuleFieldsTest, EachFieldChangedAloneIsCarriedNamedAndKept) {
  // Starts from a default rule each time, so a case differs from the default in exactly one field.
  const auto changed = [](auto change) {
    ComparisonRule rule;
    change(rule);
    return rule;
  };
  const struct {
    const char* option;
    ComparisonRule rule;
    const char* summary;
  } kCases[] = {
      {"--compare", changed([](ComparisonRule& r) { r.by = CompareBy::kSize; }), "Compare by size"},
      {"--time-tolerance", changed([](ComparisonRule& r) { r.time.tolerance_seconds = 0; }),
       "Compare by time, within 0 s"},
      {"--ignore-hour-shift", changed([](ComparisonRule& r) {
         r.time.hour_shifts = {1, 2};
       }),
       "Compare by time, ignoring 1,2 h"},
      {"--hidden", changed([](ComparisonRule& r) { r.show_hidden = true; }),
       "Compare by time, hidden files shown"},
      {"--recursive", changed([](ComparisonRule& r) { r.recursive = true; }),
       "Compare by time, subfolders included"},
      {"--match-case", changed([](ComparisonRule& r) { r.match_case = true; }),
       "Compare by time, case matched"},
      {"--exclude", changed([](ComparisonRule& r) {
         // Five lines but a summary of 3: the "#" line and the empty one are not counted, while
         // the "!" line is.
         r.excludes = {"# build output", "build/", "", "*.o", "!keep.o"};
       }),
       "Compare by time, 3 exclude patterns"},
  };
  EXPECT_TRUE(ComparisonRule().IsDefault());
  EXPECT_EQ(RuleSummary(ComparisonRule()), "");
  // A field added to the rule's list without a case here stops the test.
  ASSERT_EQ(RuleFields().size(), std::size(kCases));
  for (const auto& c : kCases) {
    EXPECT_FALSE(c.rule.IsDefault()) << c.option;
    EXPECT_EQ(RuleSummary(c.rule), c.summary) << c.option;

    // The session started with content and a tolerance; the kept rule has a shift of its own.
    ComparisonRule session;
    session.by = CompareBy::kContent;
    session.time.tolerance_seconds = 9;
    ComparisonRule kept;
    kept.time.hour_shifts = {3};
    ComparisonRule after = session;
    // Counts the fields whose option matches, since a misspelt option would otherwise skip all the
    // checks and pass.
    int fields_changed = 0;
    for (const RuleField& field : RuleFields()) {
      if (field.option != c.option) continue;
      ++fields_changed;
      // The choice in the menu: the field as the case has it, or back to the default where
      // the session already had the case's value.
      field.copy(field.same(session, c.rule) ? ComparisonRule() : c.rule, after);
      // What should be kept is the old kept rule with this one field taken from the new session
      // rule. For "--hidden" that is the shift of 3 plus hidden files, still compared by time.
      ComparisonRule expected = kept;
      field.copy(after, expected);
      CarryChanges(session, after, kept);
      EXPECT_EQ(kept, expected) << c.option;

      // Begins at the default, which differs from the case's rule in this field, so the value can
      // only have come from the stored text.
      ComparisonRule restored;
      EXPECT_TRUE(field.restore(field.stored(c.rule), restored)) << c.option;
      EXPECT_TRUE(field.same(restored, c.rule)) << c.option;
      // Holds for the exclude patterns too, although "bogus" could be a pattern: their stored text
      // must keep a form by which a bare word can be refused.
      EXPECT_FALSE(field.restore("bogus", restored)) << c.option;
    }
    EXPECT_EQ(fields_changed, 1) << c.option;
  }
}

}  // namespace
}  // namespace dirtwin::core
