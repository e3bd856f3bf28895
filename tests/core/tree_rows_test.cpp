// Folder rows of a tree comparison on real directories: which folders are rows and where,
// their counts, the modes, a file facing a folder, and collapsing.
#include "core/tree_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "platform/locale_separators.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::core {
namespace {

std::string NameOf(const FileEntry* entry) {
  if (!entry) return "-";
  std::string name;
  entry->name().AppendTo(name);
  return name;
}

class TreeRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::setlocale(LC_ALL, "C");
    platform::ResetCurrentSeparators();
    // docs/ on both sides (case apart), a pair in it and a file on the source only below it.
    source.Dir("docs");
    source.File("docs/a.txt", "123");
    source.SetTime("docs/a.txt", 946684800);
    target.Dir("DOCS");
    target.File("DOCS/a.txt", "123");
    target.SetTime("DOCS/a.txt", 946684800);
    source.Dir("docs/old");
    source.File("docs/old/b.txt", "12345");
    target.Dir("DOCS/old");  // empty on the target
    source.Dir("empty");     // an empty folder on the source only
    target.Dir("deep");
    target.Dir("deep/er");
    target.File("deep/er/c", "1");
    source.File("top.txt", "1");
    // A file on the source where the target has a folder of that name.
    source.File("clash", "22");
    target.Dir("clash");
    target.File("clash/in", "4444");
  }

  void Build(MatchMode mode) {
    for (const auto& [side, tree] : {std::pair{Side::kSource, &source}, {Side::kTarget, &target}}) {
      comparison.ClearSide(side);
      comparison.AddListing(side, ReadListing(tree->Spec(), nullptr, false, true, true));
    }
    comparison.Match(mode);
    rows.Build(comparison);
  }

  // Each shown row as text: a folder as its path and "/" and its sides' marks, a file row as
  // its source's name or "-" and its target's.
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < rows.Count(); ++i) {
      if (rows.IsFolder(i)) {
        const FolderRow& f = rows.Folder(i);
        std::string text = "[" + std::string(f.path) + "]";
        text += f.sides[0].exists ? "S" : "";
        text += f.sides[1].exists ? "T" : "";
        if (f.facing_file) text += " facing " + NameOf(f.facing_file);
        out.push_back(text);
        continue;
      }
      const int row = rows.TableRow(i);
      const FileEntry* s = comparison.Table().File(Side::kSource, row);
      const FileEntry* t = comparison.Table().File(Side::kTarget, row);
      out.push_back(NameOf(s) + " | " + NameOf(t));
    }
    return out;
  }

  const FolderRow& FolderAt(const std::string& path) const {
    for (const FolderRow& f : rows.Folders()) {
      if (f.path == path) return f;
    }
    ADD_FAILURE() << "no folder " << path;
    static const FolderRow kNone;
    return kNone;
  }

  testing::TempTree source, target;
  Comparison comparison;
  TreeRows rows;
};

TEST_F(TreeRowsTest, EachFolderIsARowBeforeItsContentsInEveryMode) {
  struct Case {
    MatchMode mode;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {MatchMode::kAllFiles,
       {"top.txt | -", "[clash/]T facing clash", "- | clash/in", "[deep/]T", "[deep/er/]T",
        "- | deep/er/c", "[docs/]ST", "docs/a.txt | DOCS/a.txt", "[docs/old/]ST",
        "docs/old/b.txt | -", "[empty/]S"}},
      // Every folder that differs below or is one-sided; the same-time pair is left out.
      {MatchMode::kDifferentFiles,
       {"top.txt | -", "[clash/]T facing clash", "- | clash/in", "[deep/]T", "[deep/er/]T",
        "- | deep/er/c", "[docs/]ST", "[docs/old/]ST", "docs/old/b.txt | -", "[empty/]S"}},
      // Only folders on both sides, the empty one among them.
      {MatchMode::kAlikeFiles, {"[docs/]ST", "docs/a.txt | DOCS/a.txt", "[docs/old/]ST"}},
  };
  for (const Case& c : cases) {
    Build(c.mode);
    EXPECT_EQ(Shown(), c.shown) << static_cast<int>(c.mode);
  }
}

TEST_F(TreeRowsTest, FoldersCountTheFilesAndBytesBelowThemOnEachSide) {
  Build(MatchMode::kAlikeFiles);  // the counts are of the sides, whatever the mode shows
  const FolderRow& docs = FolderAt("docs/");
  EXPECT_EQ(docs.sides[0].files, 2u);
  EXPECT_EQ(docs.sides[0].bytes, 8u);
  EXPECT_EQ(docs.sides[1].files, 1u);
  EXPECT_EQ(docs.sides[1].bytes, 3u);
  EXPECT_TRUE(docs.differs);
  // One row, each side's spelling kept.
  EXPECT_EQ(docs.sides[0].path, "docs/");
  EXPECT_EQ(docs.sides[1].path, "DOCS/");
  EXPECT_EQ(FolderAt("docs/old/").sides[1].path, "DOCS/old/");
  const FolderRow& deep = FolderAt("deep/");
  EXPECT_EQ(deep.level, 0);
  EXPECT_EQ(FolderAt("deep/er/").level, 1);
  EXPECT_EQ(deep.sides[1].files, 1u);
  EXPECT_FALSE(deep.sides[0].exists);
  EXPECT_EQ(FolderAt("empty/").sides[0].files, 0u);
  EXPECT_EQ(rows.Folders().size(), 6u);
}

TEST_F(TreeRowsTest, DifferencesCountFolderRowsAndTheClashAsOne) {
  Build(MatchMode::kAllFiles);
  // Rows: top.txt, clash/ (with the file), clash/in, deep/, deep/er/, deep/er/c, docs/,
  // docs/old/, docs/old/b.txt, empty/.
  EXPECT_EQ(rows.DifferentRows(), 10u);
  // A tree whose folders all match has no difference, an empty folder on one side is one.
  testing::TempTree a, b;
  a.Dir("x");
  b.Dir("X");
  comparison.ClearSide(Side::kSource);
  comparison.AddListing(Side::kSource, ReadListing(a.Spec(), nullptr, false, true, true));
  comparison.ClearSide(Side::kTarget);
  comparison.AddListing(Side::kTarget, ReadListing(b.Spec(), nullptr, false, true, true));
  comparison.Match(MatchMode::kAllFiles);
  rows.Build(comparison);
  EXPECT_EQ(rows.DifferentRows(), 0u);
  EXPECT_EQ(rows.Count(), 1u);
  b.Dir("X/only");
  comparison.ClearSide(Side::kTarget);
  comparison.AddListing(Side::kTarget, ReadListing(b.Spec(), nullptr, false, true, true));
  comparison.Match(MatchMode::kAllFiles);
  rows.Build(comparison);
  EXPECT_EQ(rows.DifferentRows(), 2u);
}

TEST_F(TreeRowsTest, CollapsingHidesWhatLiesBelowAndKeepsInnerStates) {
  Build(MatchMode::kAllFiles);
  const auto index_of = [&](const std::string& path) {
    for (size_t i = 0; i < rows.Folders().size(); ++i) {
      if (rows.Folders()[i].path == path) return i;
    }
    return size_t{0};
  };
  const size_t deep = index_of("deep/"), er = index_of("deep/er/");
  const int top_row = rows.TableRow(0), pair_row = rows.TableRow(7);  // top.txt, docs/a.txt
  rows.SetCollapsed(er, true);
  EXPECT_EQ(Shown(), (std::vector<std::string>{
                         "top.txt | -", "[clash/]T facing clash", "- | clash/in", "[deep/]T",
                         "[deep/er/]T", "[docs/]ST", "docs/a.txt | DOCS/a.txt", "[docs/old/]ST",
                         "docs/old/b.txt | -", "[empty/]S"}));
  rows.SetCollapsed(deep, true);
  EXPECT_EQ(Shown()[3], "[deep/]T");
  EXPECT_EQ(Shown()[4], "[docs/]ST");
  // Expanding the outer folder shows the inner one still collapsed.
  rows.SetCollapsed(deep, false);
  EXPECT_EQ(Shown()[4], "[deep/er/]T");
  EXPECT_EQ(Shown()[5], "[docs/]ST");
  EXPECT_TRUE(rows.Collapsed(er));

  rows.CollapseAll();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"top.txt | -", "[clash/]T facing clash", "[deep/]T",
                                               "[docs/]ST", "[empty/]S"}));
  // A hidden table row has no shown row, nor has the file that faces a folder; a shown one has
  // its own.
  EXPECT_EQ(rows.ShownRowOf(pair_row), -1);
  EXPECT_EQ(rows.ShownRowOf(top_row), 0);
  for (int row = 0; row < comparison.Table().RowCount(); ++row) {
    if (NameOf(comparison.Table().File(Side::kSource, row)) == "clash") {
      EXPECT_EQ(rows.ShownRowOf(row), -1);
    }
  }
  rows.ExpandAll();
  EXPECT_EQ(rows.Count(), 11u);
  for (size_t i = 0; i < rows.Count(); ++i) {
    if (!rows.IsFolder(i)) {
      EXPECT_EQ(rows.ShownRowOf(rows.TableRow(i)), static_cast<long>(i));
    }
  }
}

// Without the walk's notes, folders come from the paths of the files alone: an empty folder
// has no row, every other still does.
TEST_F(TreeRowsTest, FoldersOfFilesAreRowsWithoutTheWalksNotes) {
  for (const auto& [side, tree] : {std::pair{Side::kSource, &source}, {Side::kTarget, &target}}) {
    comparison.ClearSide(side);
    comparison.AddListing(side, ReadListing(tree->Spec(), nullptr, false, true));
  }
  comparison.Match(MatchMode::kAllFiles);
  rows.Build(comparison);
  const std::vector<std::string> shown = Shown();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "[empty/]S"), 0);
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "[deep/er/]T"), 1);
  // docs/old/ is on the source alone now: the target's is empty and was not noted.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "[docs/old/]S"), 1);
}

}  // namespace
}  // namespace dirtwin::core
