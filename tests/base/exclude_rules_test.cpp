// Exclude patterns: the table of cases below is what people expect of an ignore file, and where
// git is installed each case is checked against git's own answer too.
#include "base/exclude_rules.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::base {
namespace {

// Puts one table of patterns and paths before two judges: the answers written in the table, and
// git's check-ignore in a scratch repository. Paths are asked as folder plus last name, one level
// at a time, so an excluded parent does not show in the answer for its child; a separate helper
// looks at the parents where that matters. The remaining tests cover refused patterns, the
// splitting of a file into lines, and lists and patterns long enough to expose slow matching. A
// list that does not compile fails the test with the offending line and the reason.
ExcludeRules Compiled(const std::vector<std::string>& lines) {
  ExcludeRules rules;
  std::string bad, why;
  EXPECT_TRUE(ExcludeRules::Compile(lines, rules, bad, why)) << bad << ": " << why;
  return rules;
}

// Asks about one path ("a/b/c") as the walk does: its folder and its last name.
bool Asks(const ExcludeRules& rules, const std::string& path, bool is_folder) {
  const size_t slash = path.rfind('/');
  // The folder keeps its slash and is empty at the top: "a/b/c" is asked as "a/b/" and "c", "foo"
  // as "" and "foo".
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return rules.Excluded(folder, name, is_folder);
}

// Whether a folder of the path above it is excluded: the walk never gets that far.
bool BelowExcluded(const ExcludeRules& rules, const std::string& path) {
  // Walks the parents from the top down: for "a/x/b" it asks about "a", then "a/x". The path
  // itself is not asked, since no slash follows it.
  for (size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (Asks(rules, path.substr(0, slash), true)) return true;
  }
  return false;
}

// In a case's list a folder stands before what lies in it, because the git test creates the
// entries in this order.
struct Entry {
  std::string path;  // a trailing '/' makes it a folder
  bool excluded;
};
// The patterns are the lines of one ignore file, and their order counts: the last match decides.
// "*.log" then "!keep.log" lets keep.log through; the other way round it is excluded.
struct Case {
  std::vector<std::string> patterns;
  std::vector<Entry> entries;
};

// Some rules the rows pin down: a slash at the start or in the middle ties a pattern to the top,
// so "doc/frotz" misses "a/doc/frotz"; a slash only at the end asks for a folder at any depth. A
// star does not cross a slash, so "a/b*c/d" misses "a/b/c/d", and "**" does so only as a whole
// part: "foo**bar" misses "foo/bar".
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {{"foo"},
       {{"foo", true},
        {"a/", false},
        {"a/foo", true},
        {"b/", false},
        {"b/foo/", true},
        {"foobar", false},
        {"xfoo", false}}},
      {{"*.o"},
       {{"x.o", true},
        {"a/", false},
        {"a/b/", false},
        {"a/b/x.o", true},
        {"x.oo", false},
        {".o", true},
        {"o", false}}},
      {{"build/"},
       {{"build/", true}, {"a/", false}, {"a/build/", true}, {"c/", false}, {"c/build", false}}},
      {{"/build"}, {{"build", true}, {"a/", false}, {"a/build", false}}},
      {{"doc/frotz/"},
       {{"doc/", false},
        {"doc/frotz/", true},
        {"a/", false},
        {"a/doc/", false},
        {"a/doc/frotz/", false}}},
      {{"doc/frotz"},
       {{"doc/", false},
        {"doc/frotz", true},
        {"a/", false},
        {"a/doc/", false},
        {"a/doc/frotz", false}}},
      {{"**/foo"}, {{"foo", true}, {"a/", false}, {"a/b/", false}, {"a/b/foo", true}}},
      {{"**/foo/bar"},
       {{"foo/", false},
        {"foo/bar", true},
        {"a/", false},
        {"a/foo/", false},
        {"a/foo/bar", true},
        {"a/foo/baz", false}}},
      {{"abc/**"},
       {{"abc/", false}, {"abc/x", true}, {"abc/y/", true}, {"abcd/", false}, {"abcd/x", false}}},
      {{"a/**/b"},
       {{"a/", false},
        {"a/b", true},
        {"a/x/", false},
        {"a/x/b", true},
        {"a/x/y/", false},
        {"a/x/y/b", true},
        {"a/xb", false}}},
      {{"*.log", "!keep.log"}, {{"x.log", true}, {"keep.log", false}}},
      {{"!keep.log", "*.log"}, {{"keep.log", true}}},
      {{"\\#notes", "#x.c"}, {{"#notes", true}, {"x.c", false}, {"#x.c", false}}},
      {{"\\!important"}, {{"!important", true}, {"important", false}}},
      {{"trail   ", "sp\\ "}, {{"trail", true}, {"trail ", false}, {"sp ", true}, {"sp", false}}},
      {{"?.c"}, {{"a.c", true}, {"ab.c", false}, {".c", false}}},
      {{"[abc].txt", "[!a-y]z", "[[:digit:]]*", "[]]"},
       {{"b.txt", true},
        {"d.txt", false},
        {"zz", true},
        {"bz", false},
        {"9lives", true},
        {"nine", false},
        {"]", true}}},
      {{"foo/*"}, {{"foo/", false}, {"foo/x.json", true}, {"foo/bar/", true}}},
      {{"README"}, {{"readme", false}, {"README", true}}},
      {{"a*"}, {{"abc", true}, {"a", true}, {"xa", false}}},
      {{"*.d", "!x.d/"}, {{"x.d/", false}, {"s/", false}, {"s/x.d", true}, {"y.d/", true}}},
      {{"~*"}, {{"~lock", true}, {"lock~", false}}},
      {{"a/b*c/d"},
       {{"a/", false},
        {"a/bxc/", false},
        {"a/bxc/d", true},
        {"a/b/", false},
        {"a/b/c/", false},
        {"a/b/c/d", false}}},
      {{"foo**bar"}, {{"fooxbar", true}, {"foobar", true}, {"foo/", false}, {"foo/bar", false}}},
      {{"build/", "!build/"}, {{"build/", false}}},
      {{"*", "!*/", "!*.c"},
       {{"x.c", false}, {"x.h", true}, {"d/", false}, {"d/y.c", false}, {"d/y.h", true}}},
  };
  return cases;
}

TEST(ExcludeRulesTest, MatchesAsIgnoreFilesDo) {
  for (const Case& c : Cases()) {
    const ExcludeRules rules = Compiled(c.patterns);
    for (const Entry& e : c.entries) {
      const bool folder = e.path.ends_with('/');
      // The slash is only the table's mark for a folder; the rules get the bare path and the kind
      // separately.
      const std::string path = folder ? e.path.substr(0, e.path.size() - 1) : e.path;
      EXPECT_EQ(Asks(rules, path, folder), e.excluded)
          << "pattern " << c.patterns.front() << " (of " << c.patterns.size() << "), " << e.path;
    }
  }
}

TEST(ExcludeRulesTest, AgreesWithGit) {
  if (access("/usr/bin/git", X_OK) != 0) GTEST_SKIP() << "git is not installed";
  int n = 0;
  for (const Case& c : Cases()) {
    // A new tree for each case, so that no file or .gitignore of an earlier one can influence git.
    testing::TempTree tree;
    // Keeps the ignore settings of the user and of the machine out of git's answers, which must
    // come from the case's patterns alone.
    const std::vector<std::string> env = {"HOME=" + tree.path(), "XDG_CONFIG_HOME=" + tree.path(),
                                          "GIT_CONFIG_NOSYSTEM=1"};
    const std::string repo = tree.Dir("repo");
    ASSERT_EQ(testing::RunChild({"/usr/bin/git", "init", "-q", repo}, env).exit_code, 0);
    std::string ignore;
    for (const std::string& p : c.patterns) ignore += p + "\n";
    tree.File("repo/.gitignore", ignore);
    const ExcludeRules rules = Compiled(c.patterns);
    std::vector<std::string> asked;
    std::string input;
    for (const Entry& e : c.entries) {
      const bool folder = e.path.ends_with('/');
      const std::string path = folder ? e.path.substr(0, e.path.size() - 1) : e.path;
      // The entries must really exist: the paths reach git without a trailing slash, so it learns
      // from the disk whether a pattern such as "build/" applies.
      if (folder) {
        tree.Dir("repo/" + path);
      } else {
        tree.File("repo/" + path);
      }
      // Below an excluded folder git still answers for the name alone; the walk never asks.
      if (BelowExcluded(rules, path)) continue;
      asked.push_back(path);
      input += path + '\n';
    }
    // Written beside the repository, not in it, so the list is no file of the tree under test.
    const std::string list = tree.File("paths", input);
    // The repository and the list are passed as $1 and $2, which spares quoting them; the "sh"
    // before them is $0. With --no-index git judges by the patterns without consulting its index,
    // and it prints only the paths that are ignored.
    const testing::ChildResult result = testing::RunChild(
        {"/bin/sh", "-c", "cd \"$1\" && /usr/bin/git check-ignore --no-index --stdin < \"$2\"",
         "sh", repo, list},
        env);
    // check-ignore exits with 0 when some path is ignored and 1 when none is; both are answers,
    // and any other status is a failure.
    ASSERT_TRUE(result.exit_code == 0 || result.exit_code == 1) << result.err;
    for (const std::string& path : asked) {
      // The newlines on both sides make this a whole-line match, also for the first line: "foo" is
      // not found inside "a/foo".
      const bool by_git = ("\n" + result.out).find("\n" + path + "\n") != std::string::npos;
      // Only the bare path was kept in asked, so the kind is read back from the disk.
      const bool folder = [&] {
        struct stat st;
        return ::stat((repo + "/" + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }();
      EXPECT_EQ(Asks(rules, path, folder), by_git)
          << "pattern " << c.patterns.front() << ", " << path;
      ++n;
    }
  }
  // Guards against an empty success: if nearly every entry were skipped, the comparisons above
  // would pass without having checked much.
  EXPECT_GT(n, 60);
}

TEST(ExcludeRulesTest, RefusesPatternsThatCannotMatch) {
  const struct {
    // A std::string with an explicit length, since one row has a zero byte in the middle where a
    // plain C string would end.
    std::string line;
    // Only a piece of the message, searched for in the full reason.
    std::string why;
  } cases[] = {
      {"a[bc", "never closed"},   {"x\\", "lone"},
      {"!", "nothing after"},     {"/", "names nothing"},
      {"[[:alfa:]]", "no class"}, {std::string("a\0b", 3), "zero"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(PatternFault(c.line).find(c.why), std::string::npos) << c.line;
    ExcludeRules rules;
    std::string bad, why;
    // A good line comes first, so the test shows that the bad one is named and that "*.o" is not
    // left behind in the rules.
    const std::vector<std::string> lines = {"*.o", c.line};
    EXPECT_FALSE(ExcludeRules::Compile(lines, rules, bad, why));
    EXPECT_EQ(bad, c.line);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_TRUE(rules.Empty());
  }
  // Near misses of the faults above: a comment may hold an open bracket, "[:]" is a set with a
  // colon and no class name, an escaped '[' needs no end, and a '-' just before the ']' is an
  // ordinary character.
  for (const char* fine : {"# [ comment", "", "   ", "[:]x", "a\\[b", "[a-]"}) {
    EXPECT_EQ(PatternFault(fine), "") << fine;
  }
}

TEST(ExcludeRulesTest, CountsAndSplitsLines) {
  // The byte order mark and the carriage return go, but comments and blank lines stay, so an
  // entry's place in the list still gives its line number in the file. The final newline starts no
  // further line.
  const std::vector<std::string> lines =
      PatternLines("\xEF\xBB\xBF*.o\r\n# note\n\nbuild/\n  \nnode_modules/\n");
  EXPECT_EQ(lines,
            (std::vector<std::string>{"*.o", "# note", "", "build/", "  ", "node_modules/"}));
  // Counts only "*.o", "build/" and "node_modules/": comments, empty lines and lines of spaces are
  // no patterns.
  EXPECT_EQ(PatternCount(lines), 3u);
  EXPECT_TRUE(Compiled({"# only", ""}).Empty());
  EXPECT_TRUE(PatternLines("").empty());
}

TEST(ExcludeRulesTest, LongListsAndLongPatternsStillWork) {
  std::vector<std::string> lines;
  for (int i = 0; i < 100000; ++i) lines.push_back("name" + std::to_string(i));
  for (int i = 0; i < 1000; ++i) lines.push_back("*.x" + std::to_string(i));
  // Comes after the 101,000 other patterns and must still win over the plain name near the middle
  // of the list.
  lines.push_back("!name77777");
  const ExcludeRules rules = Compiled(lines);
  EXPECT_TRUE(rules.Excluded("", "name54321", false));
  EXPECT_TRUE(rules.Excluded("deep/down/", "name0", true));
  EXPECT_FALSE(rules.Excluded("", "name77777", false));
  // One past the last name listed, yet it begins with "name10000": a match on the beginning alone
  // would wrongly exclude it.
  EXPECT_FALSE(rules.Excluded("", "name100000", false));
  EXPECT_TRUE(rules.Excluded("", "file.x999", false));
  EXPECT_FALSE(rules.Excluded("", "file.x1000", false));

  // Stars over and over, against a name that nearly matches: no blow-up in the retries.
  std::string stars;
  while (stars.size() < 5000) stars += "*a";
  // stars is 2,500 times "*a", so the first pattern needs at least 2,500 'a' and then a 'b'; the
  // second puts the same stars into a folder part.
  const ExcludeRules hard = Compiled({stars + "b", "dir/" + stars + "/c"});
  // The costly case: 3,000 'a' satisfy all the stars and only the final 'b' is missing. A matcher
  // that retried every way to share the letters among the stars would practically never finish.
  EXPECT_FALSE(hard.Excluded("", std::string(3000, 'a'), false));
  // 2,500 of the letters are matched one by one, and the stars take up the other 100.
  EXPECT_TRUE(hard.Excluded("", std::string(2600, 'a') + "b", false));
  EXPECT_TRUE(hard.Excluded("dir/" + std::string(2600, 'a') + "/", "c", false));
  const std::string literal(5000, 'q');
  EXPECT_TRUE(Compiled({"/" + literal}).Excluded("", literal, false));
}

}  // namespace
}  // namespace dirtwin::base
