// The directory search on real directories: attributes, masks, links, FIFOs, errors.
#include "platform/dir_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "tests/support/temp_tree.h"

namespace dirtwin::platform {
namespace {

// Runs a search that must succeed and indexes its results by name. EXPECT is used because gtest's
// ASSERT macros need a function returning void. The map sorts by name and keeps one entry per
// name, so a test of order has to call SearchDirectory itself. Indexing the returned map with a
// name that was not found inserts a default entry, so check sizes and absences before using [].
std::map<std::string, SearchResult> Search(const std::string& spec, SearchOptions options = {}) {
  std::vector<SearchResult> results;
  EXPECT_FALSE(SearchDirectory(spec, results, options)) << spec;
  std::map<std::string, SearchResult> by_name;
  for (auto& r : results) by_name[r.name] = r;
  return by_name;
}

TEST(DirSearchTest, AttributesOfEveryKindOfEntry) {
  testing::TempTree tree;
  tree.File("plain.txt", "12345");
  tree.File("readonly.txt", "x");
  tree.SetMode("readonly.txt", 0444);
  tree.File(".hidden");
  tree.Dir("sub");
  tree.Symlink("link-to-dir", tree / "sub");
  tree.Symlink("link-to-file", tree / "plain.txt");
  tree.Symlink("dangling", tree / "nowhere");
  // A link to itself can never be resolved: following it fails with ELOOP.
  tree.Symlink("loop", "loop");
  // Following this one fails with ENOTDIR, since a regular file stands where a folder is needed.
  tree.Symlink("through-a-file", tree / "plain.txt/x");
  // 300 bytes fit in a link's target but exceed the 255 allowed for one name, so the link can be
  // made but not followed.
  tree.Symlink("name-too-long", std::string(300, 'n'));
  tree.Fifo("pipe");

  // Broken links are entries with nothing behind them, not a directory read in part.
  auto found = Search(tree.Spec());
  // Three files, one folder, six links and one FIFO: 3 + 1 + 6 + 1 = 11. The broken links count
  // too.
  EXPECT_EQ(found.size(), 11u);
  EXPECT_EQ(found.count("."), 0u);
  EXPECT_EQ(found.count(".."), 0u);
  EXPECT_EQ(found["plain.txt"].attributes, kAttrArchive);
  EXPECT_EQ(found["plain.txt"].size, 5u);
  EXPECT_EQ(found["readonly.txt"].attributes, kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(found[".hidden"].attributes & kAttrHidden, kAttrHidden);
  EXPECT_EQ(found["sub"].attributes, kAttrDirectory);
  EXPECT_EQ(found["link-to-dir"].attributes, kAttrDirectory);
  EXPECT_EQ(found["link-to-file"].attributes, kAttrArchive);  // followed
  EXPECT_EQ(found["link-to-file"].size, 5u);
  for (const char* link : {"dangling", "loop", "through-a-file", "name-too-long"}) {
    EXPECT_EQ(found[link].attributes, kAttrSystem) << link;
  }
  EXPECT_EQ(found["pipe"].attributes, kAttrSystem);  // stat'ed, never opened
}

// Asked for, a hidden name is examined like any other, its kind and facts beside the hidden
// bit; not asked for, it is reported by its name alone, never stat'ed.
TEST(DirSearchTest, HiddenNamesAreExaminedOnlyWhenAskedFor) {
  testing::TempTree tree;
  tree.File(".bashrc", "alias ll=ls\n");
  tree.SetTime(".bashrc", 1577836800, 250);
  tree.File(".readonly", "r");
  tree.SetMode(".readonly", 0444);
  tree.Dir(".dir");
  tree.Fifo(".fifo");
  tree.Symlink(".dangling", tree / "nowhere");
  tree.Symlink(".link", tree / ".bashrc");
  tree.File("plain", "p");

  auto shown = Search(tree.Spec(), {.show_hidden = true});
  // ASSERT, and ahead of the lookups: a missing name would otherwise be inserted by [] and blur
  // the failure.
  ASSERT_EQ(shown.size(), 7u);
  EXPECT_EQ(shown[".bashrc"].attributes, kAttrArchive | kAttrHidden);
  EXPECT_EQ(shown[".bashrc"].size, 12u);
  EXPECT_EQ(shown[".bashrc"].mtime_sec, 1577836800);
  EXPECT_EQ(shown[".bashrc"].mtime_nsec, 250);
  // Without this, the inode comparison for .link below could pass with both sides zero.
  EXPECT_NE(shown[".bashrc"].inode, 0u);
  EXPECT_EQ(shown[".readonly"].attributes, kAttrArchive | kAttrReadOnly | kAttrHidden);
  EXPECT_EQ(shown[".dir"].attributes, kAttrDirectory | kAttrHidden);
  EXPECT_EQ(shown[".fifo"].attributes, kAttrSystem | kAttrHidden);
  EXPECT_EQ(shown[".dangling"].attributes, kAttrSystem | kAttrHidden);
  EXPECT_EQ(shown[".link"].attributes, kAttrArchive | kAttrHidden);
  EXPECT_EQ(shown[".link"].inode, shown[".bashrc"].inode);  // followed
  EXPECT_EQ(shown["plain"].attributes, kAttrArchive);

  auto unasked = Search(tree.Spec());
  // Still seven: leaving show_hidden off does not drop the hidden names from the results.
  ASSERT_EQ(unasked.size(), 7u);
  for (const char* name : {".bashrc", ".readonly", ".dir", ".fifo", ".dangling", ".link"}) {
    // Exact equality, not a mask: even .dir comes without its directory bit, and .bashrc shows
    // size 0 instead of 12.
    EXPECT_EQ(unasked[name].attributes, kAttrHidden) << name;
    EXPECT_EQ(unasked[name].size, 0u) << name;
  }
  EXPECT_EQ(unasked["plain"].size, 1u);
}

// Root may write to a file whatever its mode, so a check by access() would call both files
// writable when run as root. Only the owner's bit in the mode gives the expected answers.
TEST(DirSearchTest, ReadOnlyMeansTheOwnerWriteBitEvenForRoot) {
  testing::TempTree tree;
  tree.File("group-writable", "x");
  tree.SetMode("group-writable", 0464);  // r--rw-r--: the owner cannot write
  tree.File("owner-writable", "x");
  tree.SetMode("owner-writable", 0200);
  auto found = Search(tree.Spec());
  EXPECT_TRUE(found["group-writable"].attributes & kAttrReadOnly);
  EXPECT_FALSE(found["owner-writable"].attributes & kAttrReadOnly);
}

TEST(DirSearchTest, MaskSelectsNamesAndStarDotStarTakesAll) {
  testing::TempTree tree;
  for (const char* name : {"a.txt", "B.TXT", "c.doc", "Makefile", "x.txt.bak"}) tree.File(name);
  EXPECT_EQ(Search(tree.Spec()).size(), 5u);
  // Case is ignored, so B.TXT matches, and the mask must reach the end of the name, so x.txt.bak
  // does not.
  auto txt = Search(tree.Spec("*.txt"));
  EXPECT_EQ(txt.size(), 2u);
  EXPECT_EQ(txt.count("B.TXT"), 1u);
  EXPECT_EQ(Search(tree.Spec("?.doc")).size(), 1u);
  // A mask that matches nothing is a success with no results, as Search itself expects no error.
  EXPECT_EQ(Search(tree.Spec("none.*")).size(), 0u);
}

TEST(DirSearchTest, TimesAndLargeSparseSizes) {
  testing::TempTree tree;
  std::string big = tree.File("big.img");
  // 5 GiB is 5368709120, beyond what 32 bits hold, so a size cut short on its way would show.
  ASSERT_EQ(::truncate(big.c_str(), 5LL << 30), 0);  // 5 GiB, sparse
  // Set after the truncate, which would itself move the modification time.
  tree.SetTime("big.img", 1234567891, 987654321);
  auto found = Search(tree.Spec());
  EXPECT_EQ(found["big.img"].size, 5ull << 30);
  EXPECT_EQ(found["big.img"].mtime_sec, 1234567891);
  EXPECT_EQ(found["big.img"].mtime_nsec, 987654321);
}

TEST(DirSearchTest, ExactBytesOfInvalidUtf8Names) {
  testing::TempTree tree;
  // In UTF-8 the byte E9 must be followed by continuation bytes, and a dot is not one. The lookup
  // below succeeds only if the name comes back byte for byte, neither replaced nor re-encoded.
  tree.File("caf\xE9.txt");  // Latin-1 byte, not UTF-8
  tree.File("line\rbreak");
  auto found = Search(tree.Spec());
  EXPECT_EQ(found.count("caf\xE9.txt"), 1u);
  EXPECT_EQ(found.count("line\rbreak"), 1u);
}

TEST(DirSearchTest, LargeDirectoryKeepsDirectoryOrderAcrossThreads) {
  testing::TempTree tree;
  for (int i = 0; i < 9000; ++i) tree.File("f" + std::to_string(i));
  std::vector<SearchResult> parallel;
  // Called directly, because the map in Search would put f10 before f2 and hide the order the
  // results came in.
  ASSERT_FALSE(SearchDirectory(tree.Spec(), parallel));
  ASSERT_EQ(parallel.size(), 9000u);
  for (const auto& r : parallel) {
    ASSERT_EQ(r.attributes, kAttrArchive) << r.name;
  }
  std::vector<SearchResult> again;
  ASSERT_FALSE(SearchDirectory(tree.Spec(), again));
  // The directory is not changed between the two searches, so each position must hold the same
  // name both times.
  for (size_t i = 0; i < parallel.size(); ++i) ASSERT_EQ(parallel[i].name, again[i].name);
}

TEST(DirSearchTest, MissingOrUnreadableDirectoryIsAnError) {
  testing::TempTree tree;
  // Shared by all the failing calls, so the one check at the end shows that none of them left an
  // entry behind.
  std::vector<SearchResult> results;
  EXPECT_TRUE(SearchDirectory(tree / "nothere/*.*", results));
  EXPECT_TRUE(SearchDirectory("", results));
  // A mask with no directory before it is refused, not taken to mean the current directory.
  EXPECT_TRUE(SearchDirectory("*.*", results));
  tree.File("file");
  EXPECT_TRUE(SearchDirectory(tree / "file/*.*", results));
  EXPECT_TRUE(results.empty());
}

}  // namespace
}  // namespace dirtwin::platform
