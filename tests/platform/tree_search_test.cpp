// The tree search on real trees: what it walks and what it leaves, links and loops, depth and
// path length beyond PATH_MAX, folders that change while it walks.
#include "platform/tree_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "base/exclude_rules.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::platform {
namespace {

// Every file the walk hands on, by its path below the root.
class Collect : public TreeSink {
 public:
  // Keeps the number of workers, so that Take can check each worker index against it.
  void Start(size_t workers) override { workers_ = workers; }
  // Runs on several workers at once, so the lock covers the shared map and the depth. The hook is
  // called before the lock is taken and may itself run in parallel, so what it changes must allow
  // for that.
  void Take(const TreeFolder& folder, std::vector<SearchResult>& files, size_t worker) override {
    EXPECT_LT(worker, workers_);
    if (on_take) on_take(folder);
    std::lock_guard lock(mutex_);
    for (const SearchResult& file : files) {
      // A folder's path ends in a slash and the root's is empty, so joining gives "sub/" + "a.txt"
      // or just "top.txt". emplace refuses a key it already has, which exposes a file handed on
      // twice.
      EXPECT_TRUE(found.emplace(folder.path + file.name, file).second) << "twice: " << file.name;
    }
    depth = std::max(depth, folder.depth);
  }
  // Read without the lock by the tests, which is fine only once SearchTree has returned.
  std::map<std::string, SearchResult> found;
  size_t depth = 0;
  // Optional: lets a test act in the middle of the walk, for example to remove a folder or to
  // cancel.
  std::function<void(const TreeFolder&)> on_take;

 private:
  std::mutex mutex_;
  size_t workers_ = 0;
};

// Drops the details so that a whole result can be compared with a set: a file too many fails as
// surely as one missing.
std::set<std::string> Paths(const Collect& sink) {
  std::set<std::string> paths;
  for (const auto& [path, file] : sink.found) paths.insert(path);
  return paths;
}

TEST(TreeSearchTest, WalksEveryFolderAndLeavesLinksToFoldersLoopsAndDotFolders) {
  testing::TempTree tree;
  // The contents differ in length, so that the sizes checked below tell the files apart.
  tree.File("top.txt", "1");
  tree.Dir("sub");
  tree.File("sub/a.txt", "12");
  tree.Dir("sub/deep");
  tree.File("sub/deep/b.doc", "123");
  tree.File("sub/deep/b.txt", "1234");
  tree.Dir(".dot");
  tree.File(".dot/in-dot.txt");
  tree.File("sub/.hidden.txt");
  // A carriage return, a newline and a byte that is not valid UTF-8 are all legal in Linux names
  // and must come back unchanged.
  tree.Dir("with\rcr");
  tree.File("with\rcr/x.txt");
  tree.Dir("new\nline");
  tree.File("new\nline/n.txt");
  tree.Dir("bad\xff");
  tree.File("bad\xff/u.txt");
  // Following this link would walk the whole system, and the next one leads from sub/deep back to
  // sub. The third points to itself and cannot be resolved at all.
  tree.Symlink("to-root", "/");
  tree.Symlink("sub/deep/up", "..");
  tree.Symlink("loop", "loop");
  tree.Symlink("sub/file-link.txt", tree / "top.txt");
  // The name fits the mask, so its absence from the result shows that a pipe is not taken for a
  // file.
  tree.Fifo("sub/pipe.txt");

  Collect plain;
  // The mask picks files, not folders: "sub" does not match *.txt but is walked all the same.
  EXPECT_FALSE(SearchTree(tree.Spec("*.txt"), plain).error);
  EXPECT_EQ(Paths(plain),
            (std::set<std::string>{"top.txt", "sub/a.txt", "sub/deep/b.txt", "sub/file-link.txt",
                                   "with\rcr/x.txt", "new\nline/n.txt", "bad\xff/u.txt"}));
  EXPECT_EQ(plain.found["sub/deep/b.txt"].size, 4u);
  // One byte is the size of top.txt; the size of the link itself would be the length of its target
  // path.
  EXPECT_EQ(plain.found["sub/file-link.txt"].size, 1u);  // the link's file
  // The root counts as 0, sub as 1 and sub/deep as 2.
  EXPECT_EQ(plain.depth, 2u);

  Collect hidden;
  EXPECT_FALSE(SearchTree(tree.Spec(), hidden, nullptr, {.show_hidden = true}).error);
  EXPECT_EQ(hidden.found.count(".dot/in-dot.txt"), 1u);
  EXPECT_EQ(hidden.found.count("sub/.hidden.txt"), 1u);
  EXPECT_EQ(hidden.found.count("sub/deep/b.doc"), 1u);
  EXPECT_EQ(hidden.found.count("with\rcr/x.txt"), 1u);
}

TEST(TreeSearchTest, AThousandLevelsAndPathsLongerThanPathMax) {
  testing::TempTree tree;
  struct Case {
    std::string component;
    int levels;
  };
  // The first case is about depth, the second about length: 24 names of 250 bytes, each within the
  // usual limit of 255 for a single name.
  for (const Case& c : {Case{"d", 1000}, Case{std::string(250, 'L'), 24}}) {
    // Returns an open descriptor of the deepest folder, which the test has to close. The file is
    // made relative to it, as the full path can be too long for a system call.
    const int last = testing::MakeFolderChain(tree.path(), c.component, c.levels);
    testing::WriteFileAt(last, "bottom.txt");
    ::close(last);
    Collect sink;
    const TreeError error = SearchTree(tree.Spec(), sink);
    EXPECT_FALSE(error.error) << error.path << ": " << error.error.message();
    ASSERT_EQ(sink.found.size(), 1u) << c.levels;
    const std::string& path = sink.found.begin()->first;
    // Each level adds its name and a slash, and "bottom.txt" adds 10: 2 * 1000 + 10 = 2010 in the
    // first case, 251 * 24 + 10 = 6034 in the second, beyond the 4096 of PATH_MAX.
    EXPECT_EQ(path.size(), (c.component.size() + 1) * static_cast<size_t>(c.levels) + 10);
    EXPECT_EQ(sink.depth, static_cast<size_t>(c.levels));
    if (c.levels == 24) {
      EXPECT_GT(path.size(), static_cast<size_t>(PATH_MAX));
    }
    // Emptied through a descriptor, since the long paths cannot be used. The second case expects
    // exactly one file, so the first chain must be gone by then.
    const int fd = ::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY);
    testing::EmptyFolderAt(fd);
    ::close(fd);
  }
}

TEST(TreeSearchTest, AFolderRemovedOrMadeUnreadableDuringTheWalk) {
  testing::TempTree tree;
  for (const char* folder : {"gone", "kept", "locked"}) {
    tree.Dir(folder);
    tree.File(std::string(folder) + "/f.txt");
  }
  tree.File("root.txt");
  // The root is read before any subfolder is opened: its files arrive first.
  Collect sink;
  // Acts only on the root, whose path is empty, at a moment when the names of the subfolders are
  // known but none has been opened.
  sink.on_take = [&](const TreeFolder& folder) {
    if (!folder.path.empty()) return;
    std::filesystem::remove_all(tree / "gone");
    tree.SetMode("locked", 0);
  };
  const TreeError error = SearchTree(tree.Spec(), sink);
  // Restored before the checks, so that the folder can be cleaned up whatever they say.
  tree.SetMode("locked", 0755);
  EXPECT_EQ(sink.found.count("kept/f.txt"), 1u);
  EXPECT_EQ(sink.found.count("gone/f.txt"), 0u);  // gone is no error: it is not there
  // File modes do not stop root from reading, so the two kinds of user expect different results.
  if (::geteuid() == 0) {
    EXPECT_EQ(sink.found.count("locked/f.txt"), 1u);  // root reads it all the same
    EXPECT_FALSE(error.error);
  } else {
    EXPECT_EQ(error.error, std::errc::permission_denied);
    EXPECT_EQ(error.path, "locked/");
  }
}

// Excluded folders are left before they are opened: one that no one may open is no error when
// excluded, and an error when not. As root the walk runs as another user, so the folder's
// mode holds for it too.
TEST(TreeSearchTest, ExcludedFoldersAreNeverOpenedAndExcludedFilesNeverHandedOn) {
  testing::TempTree tree;
  // The walk below may run as another user, who must be able to enter the root of the tree.
  ASSERT_EQ(::chmod(tree.path().c_str(), 0755), 0);
  for (const char* folder : {"build", "sub", "sub/build", "node_modules", "node_modules/pkg",
                             "deep", "deep/node_modules"}) {
    tree.Dir(folder);
  }
  for (const char* file : {"a.c", "a.o", "keep.o", "build/x", "sub/build/y", "sub/cache", "sub/c.o",
                           "node_modules/pkg/index.js", "deep/node_modules/z"}) {
    tree.File(file);
  }
  // The capital X adds the search bit to folders without making plain files executable. This has
  // to come before the two folders are locked, or it would open them again.
  ASSERT_EQ(::system(("chmod -R a+rX " + tree.path()).c_str()), 0);
  tree.SetMode("node_modules", 0);
  tree.SetMode("deep/node_modules", 0);
  // A trailing slash limits a rule to folders, so the file sub/cache stays. A leading slash ties
  // it to the root, so build/x goes but sub/build/y stays. "!keep.o" takes back what "*.o"
  // excluded.
  const std::vector<std::string> lines = {"node_modules/", "*.o", "!keep.o", "/build", "cache/"};
  base::ExcludeRules rules;
  std::string bad, why;
  ASSERT_TRUE(base::ExcludeRules::Compile(lines, rules, bad, why));
  testing::ChildReport report = testing::RunInChild([&](testing::ChildReport& r) {
    // The order matters: once the user id is given up, the process may no longer change its
    // groups. It happens in the child, so the test itself stays root.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
         ::setresuid(65534, 65534, 65534) != 0)) {
      return r.Skip("cannot run as another user here");
    }
    Collect plain;
    const TreeError unexcluded = SearchTree(tree.Spec(), plain);
    // Two folders are unread: node_modules and deep/node_modules. node_modules/pkg is not counted,
    // because the walk cannot get far enough to see it.
    r.Expect(unexcluded.error == std::errc::permission_denied && unexcluded.unread_folders == 2,
             "without the rules the locked folders are errors: " + unexcluded.error.message());
    Collect sink;
    const TreeError error = SearchTree(tree.Spec(), sink, nullptr, TreeOptions{false, &rules});
    r.Expect(!error.error,
             "the excluded folders were opened: " + error.error.message() + " " + error.path);
    const std::set<std::string> expected = {"a.c", "keep.o", "sub/build/y", "sub/cache"};
    r.Expect(Paths(sink) == expected, "other files were listed");
  });
  tree.SetMode("node_modules", 0755);
  tree.SetMode("deep/node_modules", 0755);
  testing::ExpectReport(report);
}

TEST(TreeSearchTest, ReportsProgressAndStopsWhenCancelled) {
  testing::TempTree tree;
  for (int i = 0; i < 20; ++i) {
    tree.Dir("d" + std::to_string(i));
    for (int j = 0; j < 10; ++j) tree.File("d" + std::to_string(i) + "/f" + std::to_string(j));
  }
  SearchControl control;
  Collect all;
  EXPECT_FALSE(SearchTree(tree.Spec(), all, &control).error);
  EXPECT_EQ(all.found.size(), 200u);
  // The root holds 20 folder names and each folder 10 files: 20 + 20 * 10 = 220.
  EXPECT_EQ(control.names_read.load(), 220u);  // every name of every folder, once

  SearchControl stop;
  Collect some;
  some.on_take = [&](const TreeFolder&) { stop.cancel = true; };
  // Added only after the first search, whose counts it would change. It gives the root a file to
  // hand on, so the hook cancels before the subfolders are read.
  tree.File("root.txt");
  EXPECT_EQ(SearchTree(tree.Spec(), some, &stop).error, std::errc::operation_canceled);
  EXPECT_LT(some.found.size(), 200u);
}

// A folder of thousands of names is stat'ed in parts by several workers: each file still comes
// once, and the subfolders and hidden names among its later names are treated as in a small one.
TEST(TreeSearchTest, ALargeFolderSharedAmongWorkersHandsOnEachFileOnce) {
  testing::TempTree tree;
  tree.Dir("big");
  constexpr int kFiles = 5000, kFolders = 40;
  for (int i = 0; i < kFiles; ++i) tree.File("big/f" + std::to_string(i) + ".txt");
  for (int i = 0; i < kFolders; ++i) {
    const std::string folder = "big/sub" + std::to_string(i);
    tree.Dir(folder);
    tree.File(folder + "/in.txt");
    tree.File("big/.hidden" + std::to_string(i) + ".txt");
  }
  SearchControl control;
  Collect sink;
  std::atomic<size_t> parts = 0;  // of the large folder
  // The comparison adds 1 for each call about big/ and 0 otherwise; the counter is atomic because
  // workers call the hook in parallel.
  sink.on_take = [&](const TreeFolder& folder) { parts += folder.path == "big/"; };
  EXPECT_FALSE(SearchTree(tree.Spec("*.txt"), sink, &control).error);
  EXPECT_EQ(sink.found.size(), static_cast<size_t>(kFiles + kFolders));
  for (int i = 0; i < kFolders; ++i) {
    EXPECT_EQ(sink.found.count("big/sub" + std::to_string(i) + "/in.txt"), 1u) << i;
    EXPECT_EQ(sink.found.count("big/.hidden" + std::to_string(i) + ".txt"), 0u) << i;
  }
  // One name in the root, then 5000 files, 40 folders and 40 hidden files in big, and one file in
  // each of the 40 folders: 5121. Hidden names are counted as read although they are not handed
  // on.
  EXPECT_EQ(control.names_read.load(), static_cast<size_t>(1 + kFiles + 3 * kFolders));
  // More than one call for big/ shows that the folder really was split; otherwise the test would
  // prove nothing about sharing.
  EXPECT_GT(parts.load(), 1u);

  Collect hidden;
  EXPECT_FALSE(SearchTree(tree.Spec("*.txt"), hidden, nullptr, {.show_hidden = true}).error);
  // The 40 hidden files now join the 5000 plain ones and the 40 in the subfolders: 5080.
  EXPECT_EQ(hidden.found.size(), static_cast<size_t>(kFiles + 2 * kFolders));
}

TEST(TreeSearchTest, AMissingSideIsAnErrorOfTheSideItself) {
  testing::TempTree tree;
  Collect sink;
  const TreeError error = SearchTree(tree / "nowhere/*.*", sink);
  EXPECT_EQ(error.error, std::errc::no_such_file_or_directory);
  // Error paths are relative to the root, so an empty one means the root itself, unlike "locked/"
  // for a subfolder.
  EXPECT_EQ(error.path, "");
}

}  // namespace
}  // namespace dirtwin::platform
