// LoadDir and Match on real directories: what is listed, the three modes, the captions.
#include "core/comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <optional>
#include <set>
#include <string>

#include "platform/locale_separators.h"
#include "platform/name_collator.h"
#include "tests/support/table_entries.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::core {
namespace {

class ComparisonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::setlocale(LC_ALL, "C");
    platform::ResetCurrentSeparators();
  }

  // Lists one side as the window does (its list emptied, then read) and rebuilds the table in
  // the last mode.
  std::error_code List(Side side, const std::string& spec) {
    comparison.ClearSide(side);
    std::error_code error = comparison.AddListing(side, ReadListing(spec));
    comparison.Match(comparison.Mode());
    return error;
  }
  void ListBoth() {
    List(Side::kSource, source.Spec());
    List(Side::kTarget, target.Spec());
  }
  const EntryList& Source() { return comparison.List(Side::kSource); }
  const EntryList& Target() { return comparison.List(Side::kTarget); }
  // The names down a side of the table, " " where it has no file.
  std::vector<std::string> Column(Side side) {
    std::vector<std::string> out;
    const ComparisonTable& t = comparison.Table();
    for (int row = 0; row < t.RowCount(); ++row) out.push_back(testing::NameIn(t, side, row));
    return out;
  }
  void Mode(MatchMode mode) { comparison.Match(mode); }

  testing::ScopedTimeZone tz{"UTC"};
  testing::TempTree source, target;
  Comparison comparison;
};

TEST_F(ComparisonTest, ListsOnlyPlainVisibleFilesWhateverTheirNamesHold) {
  source.File("plain.txt", "abc");
  source.File("readonly.txt");
  source.SetMode("readonly.txt", 0444);
  source.File(".hidden");
  source.Dir("sub");
  source.Symlink("dirlink", source / "sub");
  source.Symlink("dangling", source / "gone");
  source.Fifo("fifo");
  source.File("bad\rname");
  source.Symlink("filelink", source / "plain.txt");
  List(Side::kSource, source.Spec());
  std::vector<std::string> names;
  for (const auto& e : Source().Entries()) names.emplace_back(e.name());
  EXPECT_EQ(names,
            (std::vector<std::string>{"bad\rname", "filelink", "plain.txt", "readonly.txt"}));
  EXPECT_EQ(comparison.FileCount(Side::kSource), 4u);
  EXPECT_EQ(comparison.FileCount(Side::kTarget), 0u);
}

// Hidden files shown are examined as every other file: their sizes and times are theirs, and
// a hidden folder, FIFO or dangling link is never a file. The same in a flat listing and a tree.
TEST_F(ComparisonTest, HiddenFilesShownAreListedWithTheirOwnFacts) {
  source.File(".bashrc", "alias ll=ls\n");
  source.SetTime(".bashrc", 1577836800, 5);  // 2020-01-01 00:00 UTC
  source.Dir(".dir");
  source.Fifo(".fifo");
  source.Symlink(".dangling", source / "gone");
  source.Symlink(".link", source / ".bashrc");
  source.File("plain", "p");
  for (const bool recursive : {false, true}) {
    const Listing listing = ReadListing(source.Spec(), nullptr, true, recursive);
    ASSERT_FALSE(listing.error) << listing.error.message();
    std::vector<std::string> names;
    for (const FileEntry& e : listing.entries.entries) names.emplace_back(e.name());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".bashrc", ".link", "plain"})) << recursive;
    for (const FileEntry& e : listing.entries.entries) {
      if (e.name() == "plain") continue;
      EXPECT_EQ(e.size(), 12u) << e.name();
      EXPECT_EQ(e.identity().mtime_sec, 1577836800) << e.name();
      EXPECT_EQ(e.identity().mtime_nsec, 5u) << e.name();
      EXPECT_EQ(DetailLine(e), " 01/01/2020 12:00a (12 bytes)") << e.name();
    }
  }
  const Listing without = ReadListing(source.Spec());
  ASSERT_EQ(without.entries.entries.size(), 1u);
  EXPECT_EQ(without.entries.entries[0].name(), "plain");
}

TEST_F(ComparisonTest, EntryTextsFromTheFiles) {
  source.File("REPORT.TXT", std::string(12345, 'x'));
  source.SetTime("REPORT.TXT", testing::LocalSeconds(1998, 3, 7, 14, 5, 32));
  source.File("empty");
  source.SetTime("empty", testing::LocalSeconds(1970, 6, 1, 0, 0, 0));  // before 1980
  source.File("caf\xE9");  // not UTF-8: kept as its bytes
  source.SetTime("caf\xE9", testing::LocalSeconds(2020, 1, 1, 0, 30, 0));
  List(Side::kSource, source.Spec());
  const auto& e = Source().Entries();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(testing::CellLines(e[0]), " caf\xE9\r 01/01/2020 12:30a ( bytes)");
  EXPECT_EQ(testing::CellLines(e[1]), " empty\r 01/01/1980 12:00a ( bytes)");
  EXPECT_EQ(testing::CellLines(e[2]), " REPORT.TXT\r 03/07/1998 02:05p (12,345 bytes)");
  EXPECT_EQ(e[2].size(), 12345u);
  EXPECT_EQ(e[2].stamp(), (18u << 25) | (3u << 21) | (7u << 16) | (14u << 11) | (5u << 5) | 16u);
}

TEST_F(ComparisonTest, LoadingTwiceWithoutClearingKeepsEachFileOnce) {
  source.File("a");
  source.File("b");
  comparison.AddListing(Side::kSource, ReadListing(source.Spec()));
  comparison.AddListing(Side::kSource, ReadListing(source.Spec()));
  EXPECT_EQ(Source().Count(), 2u);
}

TEST_F(ComparisonTest, ModesAndCounts) {
  for (const char* n : {"a", "b", "c"}) source.File(n);
  target.File("B");  // pairs with b, whatever the case
  source.SetTime("b", 1000000000);
  target.SetTime("B", 1000000010);
  ListBoth();
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Column(Side::kTarget), (std::vector<std::string>{" ", "B", " "}));
  EXPECT_EQ(comparison.Table().NewerSide(0), std::nullopt);  // one-sided: no newer file
  EXPECT_EQ(comparison.Table().NewerSide(1), Side::kTarget);
  EXPECT_EQ(comparison.FileCount(Side::kSource), 3u);
  EXPECT_EQ(comparison.FileCount(Side::kTarget), 1u);
  Mode(MatchMode::kDifferentFiles);
  EXPECT_EQ(comparison.Table().RowCount(), 3);
  Mode(MatchMode::kAlikeFiles);
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{"b"}));
  EXPECT_EQ(comparison.FileCount(Side::kSource), 1u);

  // Equal stamps, different sizes: alike.
  target.File("B", "longer contents");
  target.SetTime("B", 1000000000);
  List(Side::kTarget, target.Spec());
  Mode(MatchMode::kDifferentFiles);
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(comparison.CountRows(MatchMode::kDifferentFiles), 2u);
  Mode(MatchMode::kAlikeFiles);
  EXPECT_EQ(comparison.Table().RowCount(), 1);
  EXPECT_EQ(Column(Side::kTarget), (std::vector<std::string>{"B"}));
}

TEST_F(ComparisonTest, TimesInOneTwoSecondStepAreAlikeAndOthersDiffer) {
  source.File("x");
  target.File("x");
  source.SetTime("x", 1600000000, 100);
  target.SetTime("x", 1600000001, 900);  // same two-second step
  source.File("y");
  target.File("y");
  source.SetTime("y", 1600000001);
  target.SetTime("y", 1600000002);  // same minute, next step
  ListBoth();
  Mode(MatchMode::kDifferentFiles);
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{"y"}));
  // The same date line on both sides, still different.
  EXPECT_EQ(DetailLine(*comparison.Table().File(Side::kSource, 0)),
            DetailLine(*comparison.Table().File(Side::kTarget, 0)));
}

TEST_F(ComparisonTest, EmptySidesAndMissingDirectories) {
  ListBoth();
  EXPECT_EQ(comparison.Table().RowCount(), 1);
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{" "}));
  EXPECT_EQ(comparison.FileCount(Side::kSource), 0u);

  for (const char* n : {"1", "2", "3"}) target.File(n);
  EXPECT_TRUE(List(Side::kSource, source / "missing/*.*"));
  List(Side::kTarget, target.Spec());
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{" ", " ", " "}));
  EXPECT_EQ(comparison.FileCount(Side::kTarget), 3u);
  Mode(MatchMode::kAlikeFiles);
  EXPECT_EQ(comparison.Table().RowCount(), 1);
  EXPECT_EQ(comparison.FileCount(Side::kTarget), 0u);
  List(Side::kTarget, "");
  EXPECT_EQ(Target().Count(), 0u);
}

TEST_F(ComparisonTest, CaseVariantsAndPrefixNamesPairCorrectly) {
  source.File("README.TXT");
  source.File("abc");
  source.File("abc.txt");
  target.File("readme.txt");
  target.File("abc.txt");
  target.File("abc");
  ListBoth();
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{"abc", "abc.txt", "README.TXT"}));
  EXPECT_EQ(Column(Side::kTarget), (std::vector<std::string>{"abc", "abc.txt", "readme.txt"}));

  // Two files that differ only in case stay two entries; one of them pairs.
  source.File("readme.txt");
  List(Side::kSource, source.Spec());
  EXPECT_EQ(Source().Count(), 4u);
  EXPECT_EQ(comparison.Table().RowCount(), 4);
}

TEST_F(ComparisonTest, ACaseVariantPairsWithItsExactNameFirst) {
  // "a" is on both sides with the same time; "A" only in the source. Pairing "A" with the
  // target's "a" would show the source's "a" as missing from the target, and a copy of it
  // would replace a file the listing said was not there.
  source.File("A");
  source.File("a");
  target.File("a");
  source.SetTime("A", 1000000000);
  source.SetTime("a", 1100000000);
  target.SetTime("a", 1100000000);
  ListBoth();
  ASSERT_EQ(comparison.Table().RowCount(), 2);
  for (int row = 0; row < 2; ++row) {
    const ComparisonTable& t = comparison.Table();
    if (testing::NameIn(t, Side::kSource, row) == "a") {
      EXPECT_EQ(testing::NameIn(t, Side::kTarget, row), "a");
    } else {
      EXPECT_EQ(testing::NameIn(t, Side::kSource, row), "A");
      EXPECT_FALSE(t.HoldsFile(Side::kTarget, row));
    }
  }
  Mode(MatchMode::kDifferentFiles);
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{"A"}));
  EXPECT_EQ(Column(Side::kTarget), (std::vector<std::string>{" "}));
  // Case variants on both sides pair by their exact names; a lone one by the name comparison.
  target.File("A");
  source.File("B");
  target.File("b");
  Mode(MatchMode::kAllFiles);
  ListBoth();
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{"A", "a", "B"}));
  EXPECT_EQ(Column(Side::kTarget), (std::vector<std::string>{"A", "a", "b"}));
  // A variant that arrives with a second listing of the same list, not cleared in between.
  target.File("B");
  comparison.AddListing(Side::kTarget, ReadListing(target.Spec()));
  comparison.Match(MatchMode::kAllFiles);
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{"A", "a", "B", " "}));
  EXPECT_EQ(Column(Side::kTarget), (std::vector<std::string>{"A", "a", "B", "b"}));
}

TEST_F(ComparisonTest, NamesThatAreNotUtf8PairOnlyWithTheSameBytes) {
  // Invalid bytes all read as one replacement character; they must not make two names equal.
  source.File("x\xFF");
  target.File("x\xFE");
  target.File("x\xEF\xBF\xBD");  // a real replacement character
  source.File("Caf\xE9");
  target.File("caf\xE9");  // the same bytes but for the case of a letter: a pair
  ListBoth();
  EXPECT_EQ(comparison.Table().RowCount(), 4);  // one pair, three one-sided rows
  EXPECT_EQ(comparison.FileCount(Side::kSource), 2u);
  EXPECT_EQ(comparison.FileCount(Side::kTarget), 3u);
  Mode(MatchMode::kAlikeFiles);
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{"Caf\xE9"}));
  EXPECT_EQ(Column(Side::kTarget), (std::vector<std::string>{"caf\xE9"}));
}

TEST_F(ComparisonTest, LargeListingIsInTheListsOrder) {
  // Past the size where the listing is spread over threads.
  for (int i = 0; i < 6000; ++i) source.File("n" + std::to_string(i * 7919 % 6000));
  List(Side::kSource, source.Spec());
  ASSERT_EQ(Source().Count(), 6000u);
  for (size_t i = 1; i < Source().Count(); ++i) {
    ASSERT_LT(EntryList::Order(Source()[i - 1], Source()[i]), 0) << i;
  }
}

TEST_F(ComparisonTest, SwapExchangesListsAndSides) {
  source.File("only-source");
  target.File("only-target");
  ListBoth();
  comparison.SwapSides();
  EXPECT_EQ(Source()[0].name(), "only-target");
  EXPECT_FALSE(comparison.Table().HoldsFile(Side::kSource, 0));
  EXPECT_EQ(comparison.Table().File(Side::kTarget, 0)->name(), "only-source");
}

TEST_F(ComparisonTest, RowCountAndNewerSideAgreeWithTheTableInEveryMode) {
  // One-sided files on both sides, an alike pair and pairs newer on either side.
  source.File("only-source");
  target.File("only-target");
  for (const char* n : {"alike", "newer-source", "newer-target"}) {
    source.File(n);
    target.File(n);
  }
  source.SetTime("alike", 1500000000);
  target.SetTime("alike", 1500000000);
  source.SetTime("newer-source", 1500000100);
  target.SetTime("newer-source", 1500000000);
  source.SetTime("newer-target", 1500000000);
  target.SetTime("newer-target", 1500000100);
  const Comparison::SideErrors errors = comparison.ListBothSides(source.Spec(), target.Spec());
  EXPECT_FALSE(errors.source);
  EXPECT_FALSE(errors.target);
  const struct {
    MatchMode mode;
    size_t rows;
  } cases[] = {
      {MatchMode::kAllFiles, 5}, {MatchMode::kDifferentFiles, 4}, {MatchMode::kAlikeFiles, 3}};
  for (const auto& c : cases) {
    Mode(c.mode);
    EXPECT_EQ(comparison.CountRows(c.mode), c.rows);
    EXPECT_EQ(static_cast<size_t>(comparison.Table().RowCount()), c.rows);
    // What the different mode would show, counted by this match whatever its mode.
    EXPECT_EQ(comparison.DifferentRows(), 4u);
  }
  Mode(MatchMode::kAllFiles);
  const ComparisonTable& t = comparison.Table();
  for (int row = 0; row < t.RowCount(); ++row) {
    const std::string name(
        t.File(t.HoldsFile(Side::kSource, row) ? Side::kSource : Side::kTarget, row)->name());
    std::optional<Side> expected;
    if (name == "newer-source") expected = Side::kSource;
    if (name == "newer-target") expected = Side::kTarget;
    EXPECT_EQ(comparison.NewerSide(row), expected) << name;
  }
  // Swapped, the newer file keeps being the newer one on its new side.
  comparison.SwapSides();
  for (int row = 0; row < t.RowCount(); ++row) {
    if (testing::NameIn(t, Side::kSource, row) == "newer-source") {
      EXPECT_EQ(comparison.NewerSide(row), Side::kTarget);
    }
  }
}

TEST_F(ComparisonTest, RowCountsOfLargeListsSplitOverThreadsAgreeWithTheTable) {
  // Lists long enough for the count to run in parts on several threads, with runs of names
  // that differ only in case on both sides, which a part must never cut.
  const platform::NameCollator collator("C");
  auto listing = [&](int first, int last, const char* stem_a, const char* stem_b, uint32_t stamp) {
    Listing out;
    for (int i = first; i < last; ++i) {
      for (const char* stem : {stem_a, stem_b}) {
        const std::string name = stem + std::to_string(i);
        out.entries.store.Store(name, collator.SortKey(name), stamp + (i % 3 == 0), {},
                                out.entries.entries.emplace_back());
      }
    }
    return out;
  };
  comparison.AddListing(Side::kSource, listing(0, 90000, "file", "FILE", 1));
  comparison.AddListing(Side::kTarget, listing(10000, 100000, "file", "File", 2));
  ASSERT_TRUE(Source().HasEqualNames());
  for (MatchMode mode :
       {MatchMode::kAllFiles, MatchMode::kDifferentFiles, MatchMode::kAlikeFiles}) {
    Mode(mode);
    EXPECT_EQ(comparison.CountRows(mode), static_cast<size_t>(comparison.Table().RowCount()));
    EXPECT_EQ(comparison.DifferentRows(), comparison.CountRows(MatchMode::kDifferentFiles));
  }
  EXPECT_EQ(comparison.CountRows(MatchMode::kAllFiles), 200000u);
  // A list that changes leaves no count of a match that is gone.
  comparison.ClearSide(Side::kTarget);
  EXPECT_EQ(comparison.DifferentRows(), 0u);
}

TEST_F(ComparisonTest, BothSidesListedAtOnceGiveEachItsOwnError) {
  source.File("a");
  const Comparison::SideErrors errors =
      comparison.ListBothSides(source.Spec(), source / "missing/*.*");
  EXPECT_FALSE(errors.source);
  EXPECT_EQ(errors.target, std::errc::no_such_file_or_directory);
  EXPECT_EQ(Source().Count(), 1u);
  EXPECT_TRUE(Target().Empty());
  // Listing again replaces both lists.
  source.File("b");
  target.File("c");
  comparison.ListBothSides(source.Spec(), target.Spec());
  EXPECT_EQ(Source().Count(), 2u);
  EXPECT_EQ(Target().Count(), 1u);
  EXPECT_EQ(comparison.ListBothSides("", target.Spec()).source,
            std::errc::no_such_file_or_directory);
}

// Trees: rows named by their paths, paired folder by folder under the name comparison, in the
// order of a walk (a folder's files, then each subfolder, both in name order).
class TreeComparisonTest : public ComparisonTest {
 protected:
  // The names of a tree's listing in the order it comes in (the walk's), and in the order a
  // sort of the whole keys gives them.
  struct TwoOrders {
    std::vector<std::string> walk, whole;
  };
  static TwoOrders WalkAndWholeKeyOrder(const Listing& listing) {
    std::vector<FileEntry> resorted = listing.entries.entries;
    std::reverse(resorted.begin(), resorted.end());
    SortDistinctEntries(resorted);
    TwoOrders orders;
    for (const FileEntry& e : listing.entries.entries) orders.walk.emplace_back(e.name());
    for (const FileEntry& e : resorted) orders.whole.emplace_back(e.name());
    return orders;
  }
  void ListTrees(bool show_hidden = false) {
    for (Side side : {Side::kSource, Side::kTarget}) {
      comparison.ClearSide(side);
      Listing listing = ReadListing((side == Side::kSource ? source : target).Spec("*.txt"),
                                    nullptr, show_hidden, true);
      errors.push_back(listing.error);
      comparison.AddListing(side, std::move(listing));
    }
    comparison.Match(comparison.Mode());
  }
  void Files(testing::TempTree& tree, std::initializer_list<const char*> paths, int64_t time) {
    for (const char* path : paths) {
      const std::string text = path;
      for (size_t slash = text.find('/'); slash != std::string::npos;
           slash = text.find('/', slash + 1)) {
        if (!tree.Exists(text.substr(0, slash))) tree.Dir(text.substr(0, slash));
      }
      tree.File(text, text);
      tree.SetTime(text, time);
    }
  }
  std::vector<std::error_code> errors;
};

TEST_F(TreeComparisonTest, PathsPairFolderByFolderInTheOrderOfTheWalk) {
  Files(source,
        {"b.txt", "a.txt", "SUB2/d.txt", "sub/x.txt", "sub/deep/y.txt", "a/z.txt", "ab/w.txt",
         "a b/v.txt", "sub/skip.doc", ".dot/h.txt"},
        1'600'000'000);
  Files(target, {"B.TXT", "sub2/d.txt", "sub/deep/y.txt", "sub/x.txt", "a/z.txt", "only/t.txt"},
        1'600'000'000);
  target.SetTime("sub/deep/y.txt", 1'600'000'010);
  ListTrees();
  // The files of the root first; folders in name order (a before "a b" before ab), each
  // folder's files before its subfolders.
  EXPECT_EQ(Column(Side::kSource),
            (std::vector<std::string>{"a.txt", "b.txt", "a/z.txt", "a b/v.txt", "ab/w.txt", " ",
                                      "sub/x.txt", "sub/deep/y.txt", "SUB2/d.txt"}));
  EXPECT_EQ(Column(Side::kTarget),
            (std::vector<std::string>{" ", "B.TXT", "a/z.txt", " ", " ", "only/t.txt", "sub/x.txt",
                                      "sub/deep/y.txt", "sub2/d.txt"}));
  EXPECT_EQ(comparison.FileCount(Side::kSource), 8u);
  EXPECT_EQ(comparison.FileCount(Side::kTarget), 6u);
  EXPECT_EQ(comparison.NewerSide(7), Side::kTarget);

  Mode(MatchMode::kDifferentFiles);
  EXPECT_EQ(Column(Side::kSource),
            (std::vector<std::string>{"a.txt", "a b/v.txt", "ab/w.txt", " ", "sub/deep/y.txt"}));
  EXPECT_EQ(comparison.CountRows(MatchMode::kDifferentFiles), 5u);
  Mode(MatchMode::kAlikeFiles);
  EXPECT_EQ(Column(Side::kTarget), (std::vector<std::string>{"B.TXT", "a/z.txt", "sub/x.txt",
                                                             "sub/deep/y.txt", "sub2/d.txt"}));

  comparison.SwapSides();
  EXPECT_EQ(testing::NameIn(comparison.Table(), Side::kSource, 4), "sub2/d.txt");

  Mode(MatchMode::kAllFiles);
  ListTrees(true);
  EXPECT_EQ(Column(Side::kSource).front(), "a.txt");
  EXPECT_EQ(Column(Side::kSource).at(2), ".dot/h.txt");  // a dot sorts before letters
  for (const std::error_code& error : errors) EXPECT_FALSE(error);
}

// A tree's listing comes sorted folder by folder; that is the order of the whole keys, also
// where folders differ only in case or one name begins another.
TEST_F(TreeComparisonTest, TheWalksOrderIsTheOrderOfTheWholeKeys) {
  Files(source,
        {"Case/x.txt", "case/x.txt", "case/a.txt", "CASE/y.txt", "c/a.txt", "c.txt", "ca/b.txt",
         "c a/d.txt", "Case/sub/z.txt", "long folder name here/deep/er/f.txt",
         "long folder name here/a.txt", "x\xff/bad.txt", "x\xfe/bad.txt", "x/plain.txt"},
        1'600'000'000);
  Listing listing = ReadListing(source.Spec(), nullptr, false, true);
  ASSERT_FALSE(listing.error);
  const auto [walk, whole] = WalkAndWholeKeyOrder(listing);
  EXPECT_EQ(walk, whole);
  EXPECT_EQ(walk.size(), 14u);
  EXPECT_EQ(walk.front(), "c.txt");
}

// A folder of many thousand files is stat'ed by several workers in parts, and put in order in
// parts too: each file is listed once, in the order of the whole keys, and names differing in
// case only still pair by their exact bytes first.
TEST_F(TreeComparisonTest, ALargeFolderIsListedOnceInTheOrderOfTheWholeKeys) {
  constexpr int kFiles = 20000;
  source.Dir("big");
  std::set<std::string> made;
  for (int i = 0; i < kFiles; ++i) {
    made.insert(source.File("big/f" + std::to_string(i) + ".txt").substr(source.path().size() + 1));
  }
  Files(source, {"big/F7000.txt", "big/F13.txt", "BIG/f5.txt", "BIG/g.txt", "big/deep/x.txt"},
        1'600'000'000);
  made.insert({"big/F7000.txt", "big/F13.txt", "BIG/f5.txt", "BIG/g.txt", "big/deep/x.txt"});
  Listing listing = ReadListing(source.Spec(), nullptr, false, true);
  ASSERT_FALSE(listing.error);
  const auto [walk, whole] = WalkAndWholeKeyOrder(listing);
  EXPECT_EQ(walk.size(), made.size());
  EXPECT_EQ(std::set<std::string>(walk.begin(), walk.end()), made);
  EXPECT_TRUE(walk == whole);  // not printed: 20,000 names
  EXPECT_EQ(walk.back(), "big/deep/x.txt");

  comparison.AddListing(Side::kSource, std::move(listing));
  EXPECT_TRUE(Source().HasEqualNames());
  Files(target, {"big/f7000.txt"}, 1'600'000'000);
  comparison.AddListing(Side::kTarget, ReadListing(target.Spec(), nullptr, false, true));
  Mode(MatchMode::kAlikeFiles);
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{"big/f7000.txt"}));

  // Folders by the thousand are put in order on several threads: still the walk's order, a
  // folder and one that differs from it in case only together.
  testing::TempTree many;
  for (int i = 0; i < 9000; ++i) {
    const std::string folder = (i % 7 ? "d" : "D") + std::to_string(i % 4500 / 150) + "/s" +
                               std::to_string(i % 150) + (i < 4500 ? "" : "x");
    if (!many.Exists(folder.substr(0, folder.find('/'))))
      many.Dir(folder.substr(0, folder.find('/')));
    if (!many.Exists(folder)) many.Dir(folder);
    many.File(folder + "/f" + std::to_string(i % 3) + ".txt");
  }
  Listing trees = ReadListing(many.Spec(), nullptr, false, true);
  ASSERT_FALSE(trees.error);
  EXPECT_EQ(trees.entries.entries.size(), 9000u);
  const TwoOrders folders = WalkAndWholeKeyOrder(trees);
  EXPECT_TRUE(folders.walk == folders.whole);

  // Without names that differ in case only, the list knows it has none.
  testing::TempTree plain;
  Files(plain, {"big/a.txt", "big/b.txt", "Other/a.txt", "x.txt"}, 1'600'000'000);
  comparison.ClearSide(Side::kSource);
  comparison.AddListing(Side::kSource, ReadListing(plain.Spec(), nullptr, false, true));
  EXPECT_FALSE(Source().HasEqualNames());
}

TEST_F(TreeComparisonTest, OneLevelListsNoSubfolderAndTheRuleOptionsHoldForPaths) {
  Files(source, {"top.txt", "sub/a.txt", "sub/b.txt"}, 1'600'000'000);
  Files(target, {"top.txt", "sub/a.txt", "sub/b.txt"}, 1'600'000'001);
  target.File("sub/b.txt", "other size");
  target.SetTime("sub/b.txt", 1'600'000'001);
  ListBoth();
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{"top.txt"}));
  ListTrees();
  Mode(MatchMode::kDifferentFiles);
  // Within one two-second step: alike by time.
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{" "}));
  ComparisonRule rule;
  rule.by = CompareBy::kTimeAndSize;
  comparison.SetRule(rule);
  Mode(MatchMode::kDifferentFiles);
  EXPECT_EQ(Column(Side::kSource), (std::vector<std::string>{"sub/b.txt"}));
  EXPECT_EQ(comparison
                .Verdict(*comparison.Table().File(Side::kSource, 0),
                         *comparison.Table().File(Side::kTarget, 0))
                .text,
            "sizes differ");
}

// Match Case: names pair only when they are the same bytes, in folders and in trees; each name
// of another case is a row of its own side, in byte order. Off, they pair as ever.
TEST_F(TreeComparisonTest, MatchCasePairsOnlyTheSameBytes) {
  const int64_t time = 1'600'000'000;
  Files(source, {"IMG.txt", "same.txt", "Both.txt", "both.txt", "Sub/a.txt", "sub/b.txt"}, time);
  Files(target, {"img.txt", "same.txt", "BOTH.txt", "both.txt", "sub/a.txt", "sub/b.txt"}, time);
  auto rows = [&](bool tree, bool match_case) {
    ComparisonRule rule;
    rule.match_case = match_case;
    comparison.SetRule(rule);
    if (tree) {
      ListTrees();
    } else {
      List(Side::kSource, source.Spec("*.txt"));
      List(Side::kTarget, target.Spec("*.txt"));
    }
    std::vector<std::string> out;
    const std::vector<std::string> s = Column(Side::kSource), t = Column(Side::kTarget);
    for (size_t k = 0; k < s.size(); ++k) out.push_back(s[k] + "|" + t[k]);
    return out;
  };
  using Rows = std::vector<std::string>;
  const struct {
    bool tree, match_case;
    Rows rows;
  } kCases[] = {
      {false,
       false,
       {"both.txt|both.txt", "Both.txt|BOTH.txt", "IMG.txt|img.txt", "same.txt|same.txt"}},
      {false,
       true,
       {"both.txt|both.txt", " |BOTH.txt", "Both.txt| ", "IMG.txt| ", " |img.txt",
        "same.txt|same.txt"}},
      {true,
       false,
       {"both.txt|both.txt", "Both.txt|BOTH.txt", "IMG.txt|img.txt", "same.txt|same.txt",
        "Sub/a.txt|sub/a.txt", "sub/b.txt|sub/b.txt"}},
      {true,
       true,
       {"both.txt|both.txt", " |BOTH.txt", "Both.txt| ", "IMG.txt| ", " |img.txt",
        "same.txt|same.txt", "Sub/a.txt| ", " |sub/a.txt", "sub/b.txt|sub/b.txt"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(rows(c.tree, c.match_case), c.rows) << c.tree << " " << c.match_case;
    if (!c.match_case) continue;
    // A name of another case is one-sided: Different Files shows it, Alike Files never.
    Mode(MatchMode::kAlikeFiles);
    for (const std::string& name : Column(Side::kSource)) {
      EXPECT_TRUE(name == "both.txt" || name == "same.txt" || name == "sub/b.txt") << name;
    }
    Mode(MatchMode::kAllFiles);
  }
}

// The rows built in parts at once are the rows built in one part: in every mode, for flat
// lists and trees, with runs of names that differ only in case on both sides (and folders
// that do) wherever the parts are cut.
TEST_F(TreeComparisonTest, RowsBuiltInPartsAreTheRowsBuiltInOne) {
  const int64_t time = 1'600'000'000;
  auto put = [](testing::TempTree& tree, const std::string& path, int64_t t) {
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      if (!tree.Exists(path.substr(0, slash))) tree.Dir(path.substr(0, slash));
    }
    tree.File(path);
    tree.SetTime(path, t);
  };
  for (const char* folder : {"", "d/", "D/", "d/sub/", "e/"}) {
    for (int i = 0; i < 60; ++i) {
      const std::string n = folder + std::to_string(i);
      put(source, n + "f.txt", time);
      put(target, n + "f.txt", time + 10 * (i % 3));  // alike, or newer in the target
      if (i % 4 == 0) put(source, n + "s.txt", time);
      if (i % 5 == 0) put(target, n + "t.txt", time);
      if (i % 6 == 0) {
        put(source, n + "Case.txt", time);
        put(source, n + "CASE.txt", time + 10);
        put(target, n + "case.txt", time);
        put(target, n + "CASE.txt", time + 10);
        put(target, n + "CaSe.txt", time);
      }
    }
  }
  struct Rows {
    std::vector<std::pair<const FileEntry*, const FileEntry*>> files;
    size_t source_files = 0, target_files = 0;
    size_t different = 0;
    bool operator==(const Rows&) const = default;
  };
  auto built = [&](MatchMode mode, size_t parts) {
    comparison.Match(mode, parts);
    Rows rows;
    const ComparisonTable& t = comparison.Table();
    for (int row = 0; row < t.RowCount(); ++row) {
      rows.files.emplace_back(t.File(Side::kSource, row), t.File(Side::kTarget, row));
    }
    rows.source_files = comparison.FileCount(Side::kSource);
    rows.target_files = comparison.FileCount(Side::kTarget);
    rows.different = comparison.DifferentRows();
    return rows;
  };
  for (const auto& [tree, match_case] :
       {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
    ComparisonRule rule;
    rule.match_case = match_case;
    comparison.SetRule(rule);
    if (tree) {
      ListTrees();
    } else {
      ListBoth();
    }
    ASSERT_TRUE(Source().HasEqualNames());
    ASSERT_TRUE(Target().HasEqualNames());
    ASSERT_GT(Source().Count(), tree ? 450u : 90u);
    for (MatchMode mode :
         {MatchMode::kAllFiles, MatchMode::kDifferentFiles, MatchMode::kAlikeFiles}) {
      const Rows serial = built(mode, 1);
      EXPECT_GT(serial.files.size(), 50u);
      for (size_t parts : {2, 3, 5, 8, 13, 64, 1000}) {
        EXPECT_TRUE(built(mode, parts) == serial)
            << tree << " " << match_case << " " << static_cast<int>(mode) << " " << parts;
      }
      EXPECT_TRUE(built(mode, 0) == serial);
      EXPECT_EQ(comparison.CountRows(mode), serial.files.size());
    }
  }
}

}  // namespace
}  // namespace dirtwin::core
