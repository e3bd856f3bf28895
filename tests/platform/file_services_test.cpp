#include "platform/file_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::platform {
namespace {

using testing::TempTree;

// The names in a directory, sorted, "." and ".." left out: shows any temporary file left behind.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Every copy test runs twice: with files of no name and with named temporary files.
class CopyFileIntoPlaceTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { SetUnnamedCopies(GetParam()); }
  void TearDown() override { SetUnnamedCopies(true); }
};

INSTANTIATE_TEST_SUITE_P(TemporaryKinds, CopyFileIntoPlaceTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& kind) {
                           return std::string(kind.param ? "Unnamed" : "Named");
                         });

TEST_P(CopyFileIntoPlaceTest, ReplacesDestinationKeepingModeAndNanosecondTimes) {
  TempTree src, dst;
  src.File("a.txt", "fresh contents");
  src.SetMode("a.txt", 0640);
  src.SetTime("a.txt", 1'600'000'001, 123'456'789);
  dst.File("a.txt", "old and longer contents");
  dst.SetMode("a.txt", 0600);

  ASSERT_FALSE(CopyFileIntoPlace(src / "a.txt", dst / "a.txt"));

  // Stat before reading: the read itself moves the access time.
  struct stat st = StatOf(dst / "a.txt");
  EXPECT_EQ(dst.Read("a.txt"), "fresh contents");
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'001);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789);
  EXPECT_EQ(st.st_atim.tv_sec, 1'600'000'001);
  EXPECT_EQ(st.st_atim.tv_nsec, 123'456'789);
  EXPECT_EQ(testing::DirectoryNames(dst.path()), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(src.Read("a.txt"), "fresh contents");
}

TEST_P(CopyFileIntoPlaceTest, CopiesEmptyAndLargeFilesExactly) {
  TempTree src, dst;
  std::string large(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 131) ^ (i >> 9));
  src.File("large.bin", large);
  src.File("empty", "");

  ASSERT_FALSE(CopyFileIntoPlace(src / "large.bin", dst / "large.bin"));
  ASSERT_FALSE(CopyFileIntoPlace(src / "empty", dst / "empty"));
  EXPECT_EQ(dst.Read("large.bin"), large);
  EXPECT_TRUE(dst.Exists("empty"));
  EXPECT_EQ(dst.Read("empty"), "");
}

TEST_P(CopyFileIntoPlaceTest, ReadOnlySourceGivesReadOnlyCopy) {
  TempTree src, dst;
  src.File("ro", "x");
  src.SetMode("ro", 0444);
  ASSERT_FALSE(CopyFileIntoPlace(src / "ro", dst / "ro"));
  EXPECT_EQ(StatOf(dst / "ro").st_mode & 07777, 0444u);
}

TEST_P(CopyFileIntoPlaceTest, SetIdBitsKeptOnlyWithTheSameOwner) {
  TempTree src, dst;
  src.File("tool", "#!/bin/sh\n");
  src.SetMode("tool", 04755);
  ASSERT_FALSE(CopyFileIntoPlace(src / "tool", dst / "tool"));
  // Same owner (whoever runs the test): the bit stays.
  EXPECT_EQ(StatOf(dst / "tool").st_mode & 07777, 04755u);
  if (geteuid() != 0) GTEST_SKIP() << "the other-owner half needs root to chown";
  ASSERT_EQ(::chown((src / "tool").c_str(), 65534, 65534), 0);
  src.SetMode("tool", 06755);  // chown cleared the bits
  ASSERT_FALSE(CopyFileIntoPlace(src / "tool", dst / "tool2"));
  EXPECT_EQ(StatOf(dst / "tool2").st_mode & 07777, 0755u);
}

TEST_P(CopyFileIntoPlaceTest, ReplacedFileKeepsItsOwnerAndGainsNoSetIdBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  TempTree src, dst;
  src.File("tool", "new");
  src.SetMode("tool", 06755);  // root's set-ID program
  dst.File("tool", "the user's old file");
  ASSERT_EQ(::chown((dst / "tool").c_str(), 65534, 65534), 0);

  ASSERT_FALSE(CopyFileIntoPlace(src / "tool", dst / "tool"));
  const struct stat st = StatOf(dst / "tool");
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(dst.Read("tool"), "new");
  // A new name belongs to whoever copies.
  ASSERT_FALSE(CopyFileIntoPlace(src / "tool", dst / "fresh"));
  EXPECT_EQ(StatOf(dst / "fresh").st_uid, 0u);
}

TEST_P(CopyFileIntoPlaceTest, SymlinkDestinationIsReplacedNotWrittenThrough) {
  TempTree src, dst, outside;
  src.File("x", "new");
  outside.File("victim", "outside data");
  dst.Symlink("x", outside / "victim");

  ASSERT_FALSE(CopyFileIntoPlace(src / "x", dst / "x"));
  EXPECT_TRUE(S_ISREG(StatOf(dst / "x").st_mode));
  EXPECT_EQ(dst.Read("x"), "new");
  EXPECT_EQ(outside.Read("victim"), "outside data");
}

TEST_P(CopyFileIntoPlaceTest, LongMultibyteNameKeepsTemporaryWithinNameMax) {
  TempTree src, dst;
  std::string name;
  while (name.size() + 2 <= NAME_MAX) name += "\xC3\xBC";  // 127 times "ü": 254 bytes
  src.File(name, "data");
  ASSERT_FALSE(CopyFileIntoPlace(src / name, dst / name));
  EXPECT_EQ(dst.Read(name), "data");
  EXPECT_EQ(testing::DirectoryNames(dst.path()), std::vector<std::string>{name});
}

std::error_code Errno(int error_number) {
  return std::error_code(error_number, std::generic_category());
}

// Every refusal leaves the old destination as it was and no temporary file.
struct Refusal {
  const char* what;
  std::error_code error;
  // Prepares src/"s" and dst/"d" (or replaces them); the copy goes from src/"s" to dst/"d".
  std::function<void(TempTree& src, TempTree& dst)> setup;
};

TEST_P(CopyFileIntoPlaceTest, RefusalsLeaveDestinationUntouched) {
  const std::vector<Refusal> cases = {
      {"missing source", Errno(ENOENT), [](TempTree&, TempTree&) {}},
      {"source is a directory", Errno(EISDIR), [](TempTree& s, TempTree&) { s.Dir("s"); }},
      {"source is a FIFO", Errno(EINVAL), [](TempTree& s, TempTree&) { s.Fifo("s"); }},
      {"source is a dangling link", Errno(ENOENT),
       [](TempTree& s, TempTree&) { s.Symlink("s", s / "nowhere"); }},
      {"destination is a directory", Errno(EISDIR),
       [](TempTree& s, TempTree& d) {
         s.File("s", "new");
         d.Dir("d");
       }},
      {"destination is a link to a directory", Errno(EISDIR),
       [](TempTree& s, TempTree& d) {
         s.File("s", "new");
         d.Dir("sub");
         d.Symlink("d", d / "sub");
       }},
      {"destination is read-only", Errno(EACCES),
       [](TempTree& s, TempTree& d) {
         s.File("s", "new");
         d.File("d", "old");
         d.SetMode("d", 0444);
       }},
      {"destination links to a read-only file", Errno(EACCES),
       [](TempTree& s, TempTree& d) {
         s.File("s", "new");
         d.File("ro", "old");
         d.SetMode("ro", 0444);
         d.Symlink("d", d / "ro");
       }},
      {"destination is a hard link of the source", MakeError(FileRefusal::kSameFile),
       [](TempTree& s, TempTree& d) {
         s.File("s", "same");
         ASSERT_EQ(::link((s / "s").c_str(), (d / "d").c_str()), 0);
       }},
      {"destination is a link to the source", MakeError(FileRefusal::kSameFile),
       [](TempTree& s, TempTree& d) {
         s.File("s", "same");
         d.Symlink("d", s / "s");
       }},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree src, dst;
    c.setup(src, dst);
    const std::vector<std::string> before = testing::DirectoryNames(dst.path());
    const std::string old_contents = dst.Read("d");
    // A blocking open of the FIFO would hang here; the alarm turns that into a failure.
    ::alarm(20);
    std::error_code error = CopyFileIntoPlace(src / "s", dst / "d").error;
    ::alarm(0);
    EXPECT_EQ(error, c.error) << error.message();
    EXPECT_EQ(testing::DirectoryNames(dst.path()), before);
    EXPECT_EQ(dst.Read("d"), old_contents);
  }
}

TEST_P(CopyFileIntoPlaceTest, FailureAtTheLastStepRemovesTheTemporaryName) {
  // An append-only destination looks writable, to its mode and to access(), and refuses only
  // its replacement, after the copy has been given a temporary name beside it.
  TempTree src, dst;
  src.File("s", "new");
  dst.File("d", "old");
  const testing::ScopedFileFlag append_only(dst / "d", 'a');
  if (!append_only.set()) GTEST_SKIP() << "chattr +a is not allowed here";
  EXPECT_EQ(CopyFileIntoPlace(src / "s", dst / "d").error,
            std::error_code(EPERM, std::generic_category()));
  EXPECT_EQ(dst.Read("d"), "old");
  EXPECT_EQ(testing::DirectoryNames(dst.path()), std::vector<std::string>{"d"});
}

TEST_P(CopyFileIntoPlaceTest, MissingDestinationDirectoryFails) {
  TempTree src, dst;
  src.File("s", "x");
  EXPECT_EQ(CopyFileIntoPlace(src / "s", dst / "no/such/d").error,
            std::error_code(ENOENT, std::generic_category()));
}

TEST_P(CopyFileIntoPlaceTest, SourceWhoseSizeDiffersFromWhatWasReadIsRefused) {
  // A pseudo file claims size 0 but reads as text: the copy is not of the file that was stat'ed.
  TempTree dst;
  dst.File("d", "old");
  EXPECT_EQ(CopyFileIntoPlace("/proc/self/status", dst / "d").error,
            std::error_code(EAGAIN, std::generic_category()));
  EXPECT_EQ(dst.Read("d"), "old");
  EXPECT_EQ(testing::DirectoryNames(dst.path()), std::vector<std::string>{"d"});
}

TEST_P(CopyFileIntoPlaceTest, WorksForAnOrdinaryUser) {
  // Without root's capabilities a file of no name is linked into place another way.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  TempTree src, dst;
  src.File("a", "data");
  ASSERT_EQ(::chmod(src.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dst.path().c_str(), 0777), 0);
  const bool unnamed = GetParam();
  const testing::ChildReport report = testing::RunInChild([&](testing::ChildReport& r) {
    SetUnnamedCopies(unnamed);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return r.Expect(false, "setuid(65534)");
    r.Expect(!CopyFileIntoPlace(src / "a", dst / "a"), "the copy as another user failed");
  });
  for (const std::string& failure : report.failures()) ADD_FAILURE() << failure;
  EXPECT_EQ(dst.Read("a"), "data");
  EXPECT_EQ(StatOf(dst / "a").st_uid, 65534u);
  EXPECT_EQ(testing::DirectoryNames(dst.path()), std::vector<std::string>{"a"});
}

TEST(RenameNoReplaceTest, RenamesButNeverReplaces) {
  TempTree t;
  t.File("a", "A");
  t.File("b", "B");
  EXPECT_EQ(RenameNoReplace(t / "a", t / "b"), std::error_code(EEXIST, std::generic_category()));
  EXPECT_EQ(t.Read("a"), "A");
  EXPECT_EQ(t.Read("b"), "B");

  EXPECT_FALSE(RenameNoReplace(t / "a", t / "c"));
  EXPECT_FALSE(t.Exists("a"));
  EXPECT_EQ(t.Read("c"), "A");

  EXPECT_EQ(RenameNoReplace(t / "gone", t / "d"), std::error_code(ENOENT, std::generic_category()));
}

TEST(RenameNoReplaceTest, AcrossFileSystemsFailsWithExdev) {
  TempTree shm("/dev/shm"), tmp;
  if (StatOf(shm.path()).st_dev == StatOf(tmp.path()).st_dev) {
    GTEST_SKIP() << "/dev/shm and the temporary directory are one file system here";
  }
  shm.File("a", "A");
  EXPECT_EQ(RenameNoReplace(shm / "a", tmp / "a"), std::error_code(EXDEV, std::generic_category()));
  EXPECT_EQ(shm.Read("a"), "A");
  EXPECT_FALSE(tmp.Exists("a"));
}

TEST(DeleteFileNameTest, RemovesTheLinkNotItsTarget) {
  TempTree t;
  t.File("real", "keep");
  t.Symlink("link", t / "real");
  EXPECT_FALSE(DeleteFileName(t / "link"));
  EXPECT_FALSE(t.Exists("link"));
  EXPECT_EQ(t.Read("real"), "keep");
  EXPECT_EQ(DeleteFileName(t / "link"), std::error_code(ENOENT, std::generic_category()));
  EXPECT_EQ(DeleteFileName(std::string(t / "real") + '\0' + "x"),
            std::error_code(EINVAL, std::generic_category()));
  EXPECT_TRUE(t.Exists("real"));
}

// The attributes, and whether the name holds a regular file and the path leads to a directory.
// What a listing would have recorded of tree/name (links followed).
FileIdentity Listed(const TempTree& tree, std::string_view name) {
  struct stat st {};
  EXPECT_EQ(::stat((tree / name).c_str(), &st), 0);
  return FileIdentity::Of(st);
}

// The removal of a listed file takes that file's name only while it holds that file, and
// leaves no hidden name behind whatever it finds.
TEST(RemoveListedFileTest, RemovesOnlyTheListedFileAndLeavesNoHiddenName) {
  struct Case {
    const char* what;
    std::function<void(TempTree&)> after_listing;  // what happens to "f" after the listing
    std::error_code error;
    std::vector<std::string> left;
  };
  const std::vector<Case> cases = {
      {"the listed file", [](TempTree&) {}, {}, {"keep"}},
      {"a file of another size",
       [](TempTree& t) { t.File("f", "longer contents"); },
       MakeError(FileRefusal::kSourceChanged),
       {"f", "keep"}},
      {"a file of another time",
       [](TempTree& t) { t.SetTime("f", 1'500'000'000); },
       MakeError(FileRefusal::kSourceChanged),
       {"f", "keep"}},
      {"read-only since", [](TempTree& t) { t.SetMode("f", 0444); }, Errno(EACCES), {"f", "keep"}},
      {"a directory",
       [](TempTree& t) {
         ::unlink((t / "f").c_str());
         t.Dir("f");
       },
       MakeError(FileRefusal::kSourceChanged),
       {"f", "keep"}},
      {"gone", [](TempTree& t) { ::unlink((t / "f").c_str()); }, Errno(ENOENT), {"keep"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    tree.File("f", "contents");
    tree.File("keep", "other");
    const FileIdentity listed = Listed(tree, "f");
    c.after_listing(tree);
    base::UniqueFd folder(::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_EQ(RemoveListedFile({folder.get(), "f"}, listed), c.error);
    EXPECT_EQ(testing::DirectoryNames(tree.path()), c.left);
  }

  // Through a link: the link goes, the file it led to stays.
  TempTree tree;
  tree.File("data", "contents");
  tree.Symlink("f", "data");
  base::UniqueFd folder(::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY));
  EXPECT_EQ(RemoveListedFile({folder.get(), "f"}, Listed(tree, "f")), std::error_code());
  EXPECT_EQ(testing::DirectoryNames(tree.path()), std::vector<std::string>{"data"});
}

// A copy held to what its row showed refuses a source or a destination that is another file
// now, and leaves both as they are; a listed destination that has gone is simply created.
TEST(CopyListedTest, RefusesFilesThatAreNoLongerTheListedOnes) {
  TempTree src, dst;
  src.File("s", "source");
  dst.File("d", "old");
  const FileIdentity source = Listed(src, "s"), destination = Listed(dst, "d");
  base::UniqueFd from(::open(src.path().c_str(), O_RDONLY | O_DIRECTORY));
  base::UniqueFd to(::open(dst.path().c_str(), O_RDONLY | O_DIRECTORY));
  CopyOptions listed;
  listed.source_listed = &source;
  listed.destination_listed = &destination;

  dst.File("d", "rewritten target");
  EXPECT_EQ(CopyFileIntoPlace({from.get(), "s"}, {to.get(), "d"}, listed).error,
            MakeError(FileRefusal::kDestinationChanged));
  EXPECT_EQ(dst.Read("d"), "rewritten target");

  dst.File("d", "old");
  dst.SetTime("d", destination.mtime_sec, destination.mtime_nsec);
  src.File("s", "rewritten source");
  EXPECT_EQ(CopyFileIntoPlace({from.get(), "s"}, {to.get(), "d"}, listed).error,
            MakeError(FileRefusal::kSourceChanged));
  EXPECT_EQ(dst.Read("d"), "old");
  EXPECT_EQ(testing::DirectoryNames(dst.path()), std::vector<std::string>{"d"});

  // As listed, the copy goes through; with the listed destination gone, it is created.
  src.File("s", "source");
  src.SetTime("s", source.mtime_sec, source.mtime_nsec);
  const FileIdentity source_again = Listed(src, "s");
  CopyOptions again = listed;
  again.source_listed = &source_again;
  ::unlink((dst / "d").c_str());
  EXPECT_EQ(CopyFileIntoPlace({from.get(), "s"}, {to.get(), "d"}, again).error, std::error_code());
  EXPECT_EQ(dst.Read("d"), "source");
}

TEST(FileAttributesTest, BitsAndKindOfEachKindOfPath) {
  TempTree t;
  t.File("plain", "x");
  t.File("ro", "x");
  t.SetMode("ro", 0444);
  t.File(".hidden", "x");
  t.Dir("dir");
  t.Fifo("fifo");
  t.Symlink("link_ro", t / "ro");
  t.Symlink("link_dir", t / "dir");
  t.Symlink("dangling", t / "nowhere");
  struct Case {
    std::string path;
    std::optional<uint32_t> attributes;
    bool regular_file, directory;
  };
  const Case cases[] = {
      {t / "plain", kAttrArchive, true, false},
      {t / "ro", kAttrArchive | kAttrReadOnly, true, false},
      {t / ".hidden", kAttrArchive | kAttrHidden, true, false},
      {t / "dir", kAttrDirectory, false, true},
      {t / "fifo", kAttrSystem, false, false},
      // A link is followed for the attributes and the directory, not for the regular file.
      {t / "link_ro", kAttrArchive | kAttrReadOnly, false, false},
      {t / "link_dir", kAttrDirectory, false, true},
      {t / "dangling", std::nullopt, false, false},
      {t / "missing", std::nullopt, false, false},
      {"", std::nullopt, false, false},
      {t.path() + std::string("\0/plain", 7), std::nullopt, false, false},  // a zero byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileAttributes(c.path), c.attributes) << c.path;
    EXPECT_EQ(IsRegularFileName(c.path), c.regular_file) << c.path;
    EXPECT_EQ(IsDirectoryPath(c.path), c.directory) << c.path;
  }
}

// A folder's descriptor for the tests below.
base::UniqueFd OpenDir(const std::string& path) {
  return base::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

mode_t ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

TEST(FolderBelowTest, ReachesOnlyRealFoldersAndNamesTheStepThatFailed) {
  TempTree t, outside;
  outside.Dir("sub");
  t.Dir("a");
  t.Dir("a/b");
  t.Dir("a/b/c");
  t.SetMode("a", 0750);
  t.SetMode("a/b", 0705);
  t.File("a/file", "x");
  t.Fifo("a/fifo");
  t.Symlink("a/link", outside.path());
  t.Symlink("dangling", t / "nowhere");
  const base::UniqueFd top = OpenDir(t.path());

  const FolderBelow reached = OpenFolderBelow(top.get(), "a/b/c", true);
  ASSERT_FALSE(reached.error) << reached.error.message();
  ASSERT_TRUE(reached.fd.valid());
  ASSERT_EQ(reached.modes.size(), 3u);
  EXPECT_EQ(reached.modes[0].mode & 07777, 0750u);
  EXPECT_EQ(reached.modes[1].mode & 07777, 0705u);
  struct stat st, there;
  ASSERT_EQ(::fstat(reached.fd.get(), &st), 0);
  ASSERT_EQ(::stat((t / "a/b/c").c_str(), &there), 0);
  EXPECT_EQ(st.st_ino, there.st_ino);

  const std::error_code not_a_folder = MakeError(FileRefusal::kNotAFolder);
  const std::error_code missing(ENOENT, std::generic_category());
  const std::error_code invalid(EINVAL, std::generic_category());
  struct Case {
    std::string relative;
    std::error_code error;
    std::string failed;  // the part of relative up to the step that failed
  };
  const std::vector<Case> cases = {
      {"a/link", not_a_folder, "a/link"},
      {"a/link/sub", not_a_folder, "a/link"},
      {"dangling/x", not_a_folder, "dangling"},
      {"a/file/x", not_a_folder, "a/file"},
      {"a/fifo", not_a_folder, "a/fifo"},  // refused by its kind, never opened (it would block)
      {"a/missing/b", missing, "a/missing"},
      {"", invalid, ""},
      {"a//b", invalid, "a/"},
      {"a/./b", invalid, "a/."},
      {"a/../a", invalid, "a/.."},
      {"/a", invalid, ""},
      {std::string("a\0b", 3), invalid, ""},
  };
  ::alarm(20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    for (bool make : {false, true}) {
      const FolderBelow below = make ? MakeFolderBelow(top.get(), c.relative, {})
                                     : OpenFolderBelow(top.get(), c.relative);
      const bool made = make && c.error == missing;  // the missing folders are made
      EXPECT_EQ(below.fd.valid(), made);
      EXPECT_EQ(below.error, made ? std::error_code() : c.error);
      if (!made) {
        EXPECT_EQ(c.relative.substr(0, below.failed_at), c.failed);
      }
      if (made) ::rmdir((t / "a/missing/b").c_str());
      ::rmdir((t / "a/missing").c_str());
    }
  }
  ::alarm(0);
  EXPECT_EQ(testing::DirectoryNames(outside.path()), std::vector<std::string>{"sub"});
  EXPECT_EQ(testing::DirectoryNames(outside / "sub"), std::vector<std::string>{});
}

TEST(FolderBelowTest, MakesMissingFoldersWithTheModesOfTheSourceFolders) {
  TempTree t, outside;
  t.Dir("kept");
  t.SetMode("kept", 0700);
  t.Symlink("out", outside.path());
  const base::UniqueFd top = OpenDir(t.path());
  const gid_t group = StatOf(t.path()).st_gid;
  const std::vector<FolderMode> modes = {
      {0750, group},
      {0555, group},           // the owner may fill it all the same
      {02770 | 01000, group},  // set-group-ID and sticky kept where the group is the source's
      {02775, group + 1},      // set-group-ID dropped: another group
  };

  FolderBelow made = MakeFolderBelow(top.get(), "x/y/z/w", modes);
  ASSERT_FALSE(made.error) << made.error.message();
  ASSERT_TRUE(made.fd.valid());
  EXPECT_EQ(ModeOf(t / "x"), 0750u);
  EXPECT_EQ(ModeOf(t / "x/y"), 0755u);
  EXPECT_EQ(ModeOf(t / "x/y/z"), 03770u);
  EXPECT_EQ(ModeOf(t / "x/y/z/w"), 0775u);
  // The folder reached is the deepest, and files go into it.
  base::UniqueFd file(::openat(made.fd.get(), "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  EXPECT_TRUE(file.valid());
  EXPECT_TRUE(testing::DirectoryNames(t / "x/y/z/w") == std::vector<std::string>{"f"});

  // A folder there keeps its own mode; one beyond the modes given gets the system's default.
  made = MakeFolderBelow(top.get(), "kept/new/deeper", {{0755, group}, {0751, group}});
  ASSERT_FALSE(made.error) << made.error.message();
  EXPECT_EQ(ModeOf(t / "kept"), 0700u);
  EXPECT_EQ(ModeOf(t / "kept/new"), 0751u);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(ModeOf(t / "kept/new/deeper"), 0700u & ~mask);

  EXPECT_EQ(made.made_at, std::string_view("kept/").size());

  // Taken away again: only what was made, and only while it is empty.
  made = MakeFolderBelow(top.get(), "kept/new/more/most", {});
  ASSERT_FALSE(made.error);
  EXPECT_EQ(made.made_at, std::string_view("kept/new/").size());
  RemoveMadeFolders(top.get(), "kept/new/more/most", made.made_at);
  made.mark = FolderMark();  // the command is over
  EXPECT_EQ(testing::DirectoryNames(t / "kept/new"), std::vector<std::string>{"deeper"});
  made = MakeFolderBelow(top.get(), "kept/new/more/most", {});
  ::close(::openat(made.fd.get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  RemoveMadeFolders(top.get(), "kept/new/more/most", made.made_at);
  EXPECT_TRUE(testing::DirectoryNames(t / "kept/new/more/most") == std::vector<std::string>{"f"});
  made = MakeFolderBelow(top.get(), "kept/new", {});
  EXPECT_EQ(made.made_at, std::string_view::npos);  // nothing made

  // A link in the way is never made through.
  made = MakeFolderBelow(top.get(), "out/sub/deeper", modes);
  EXPECT_EQ(made.error, MakeError(FileRefusal::kNotAFolder));
  EXPECT_EQ(testing::DirectoryNames(outside.path()), std::vector<std::string>{});
}

// Removes a chain of folders below top that only descriptors can reach.
void RemoveChain(int top, const std::vector<std::string>& components) {
  std::vector<base::UniqueFd> folders;
  int parent = top;
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    folders.emplace_back(::openat(parent, components[i].c_str(), O_RDONLY | O_DIRECTORY));
    if (!folders.back().valid()) break;
    parent = folders.back().get();
  }
  for (size_t i = components.size(); i-- > 0;) {
    const int folder = i == 0 ? top : i - 1 < folders.size() ? folders[i - 1].get() : -1;
    if (folder >= 0) ::unlinkat(folder, components[i].c_str(), AT_REMOVEDIR);
  }
}

TEST(FolderBelowTest, GoesBelowPathMaxThroughDescriptors) {
  TempTree t;
  const base::UniqueFd top = OpenDir(t.path());
  std::vector<std::string> components;
  std::string relative;
  while (relative.size() <= PATH_MAX) {
    components.push_back(std::string(200, static_cast<char>('a' + components.size() % 26)));
    relative.append(relative.empty() ? "" : "/").append(components.back());
  }
  FolderBelow made = MakeFolderBelow(top.get(), relative, {});
  ASSERT_FALSE(made.error) << made.error.message();
  const FolderBelow reached = OpenFolderBelow(top.get(), relative, true);
  ASSERT_FALSE(reached.error) << reached.error.message();
  EXPECT_EQ(reached.modes.size(), components.size());
  struct stat a, b;
  ASSERT_EQ(::fstat(made.fd.get(), &a), 0);
  ASSERT_EQ(::fstat(reached.fd.get(), &b), 0);
  EXPECT_EQ(a.st_ino, b.st_ino);
  // The whole path is beyond what the system takes as one.
  struct stat st;
  EXPECT_NE(::stat((t / relative).c_str(), &st), 0);
  RemoveChain(top.get(), components);
  made.mark = FolderMark();
  EXPECT_EQ(testing::DirectoryNames(t.path()), std::vector<std::string>{});
}

// The extents of a file, flushed first; whether every one is shared with another file. False
// for a file without extents, or where the file system cannot say.
bool AllExtentsShared(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  constexpr uint32_t kExtents = 64;
  std::vector<char> buffer(sizeof(struct fiemap) + kExtents * sizeof(struct fiemap_extent));
  auto* map = reinterpret_cast<struct fiemap*>(buffer.data());
  map->fm_length = FIEMAP_MAX_OFFSET;
  map->fm_flags = FIEMAP_FLAG_SYNC;
  map->fm_extent_count = kExtents;
  const bool read = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0;
  ::close(fd);
  if (!read || map->fm_mapped_extents == 0) return false;
  for (uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
    if (!(map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED)) return false;
  }
  return true;
}

// Makes copy_file_range fail with ENOSYS in this process: on the file systems that share
// blocks it clones too, so only then does a shared copy show that the clone itself was made.
bool RefuseInKernelCopy() {
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_copy_file_range, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// On btrfs and XFS a copy shares the source's blocks, and keeps all a copy keeps: the bytes,
// mode and times, no temporary left, a copy that stays as it was when the source is written
// to. Needs a loop image mounted in a private mount namespace (root) and the two mkfs tools.
TEST(ReflinkCopyTest, SharesTheBlocksWhereTheFileSystemCan) {
  const testing::ChildResult child = testing::RunTestInChild("ReflinkChild", true);
  const std::string output = child.out + child.err;
  if (output.find("[ RUN      ]") == std::string::npos) {
    GTEST_SKIP() << "no private mount namespace here (unshare -m): " << output;
  }
  if (output.find("SKIPPED") != std::string::npos) GTEST_SKIP() << output;
  EXPECT_EQ(child.exit_code, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

TEST(ReflinkChild, OnBtrfsAndXfs) {
  struct Kind {
    const char* name;
    off_t image_size;
    std::vector<std::string> mkfs;
  };
  const Kind kinds[] = {
      {"btrfs", off_t{128} << 20, {"/usr/sbin/mkfs.btrfs", "-q", "-f"}},
      {"xfs", off_t{320} << 20, {"/usr/sbin/mkfs.xfs", "-q", "-f", "-m", "reflink=1"}},
  };
  std::string not_here;
  int tried = 0;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    TempTree tree;
    const std::string image = tree / "fs.img", mount_point = tree.Dir("mnt");
    {
      const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, kind.image_size), 0);
      ::close(fd);
    }
    std::vector<std::string> mkfs = kind.mkfs;
    mkfs.push_back(image);
    std::string failed;
    for (const std::vector<std::string>& step :
         {mkfs, std::vector<std::string>{"/bin/mount", "-o", "loop", image, mount_point}}) {
      const testing::ChildResult run = testing::RunChild(step);
      if (run.exit_code != 0) {
        failed = step[0] + ": " + run.out + run.err;
        break;
      }
    }
    if (!failed.empty()) {
      not_here += failed + "\n";
      continue;
    }
    ++tried;
    TempTree files(mount_point);
    std::string bytes;
    for (int i = 0; i < (1 << 20) + 123; ++i) bytes.push_back(static_cast<char>(i * 7 + i / 4096));
    const std::string source = files.File("source", bytes);
    files.SetMode("source", 0640);
    files.SetTime("source", 1600000000, 123456789);
    files.File("target", "the old target");
    const testing::ChildReport report = testing::RunInChild([&](testing::ChildReport& r) {
      if (!RefuseInKernelCopy()) {
        r.Skip("no seccomp filter here");
        return;
      }
      const CopyResult result = CopyFileIntoPlace(source, files / "target");
      r.Expect(!result.error, "copied: " + result.error.message());
    });
    testing::ExpectReport(report);
    EXPECT_TRUE(AllExtentsShared(files / "target")) << "the copy shares no blocks";
    EXPECT_EQ(files.Read("target"), bytes);
    struct stat st;
    ASSERT_EQ(::stat((files / "target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    EXPECT_EQ(testing::DirectoryNames(files.path()),
              (std::vector<std::string>{"source", "target"}));
    // Written to afterwards, the source leaves its copy as it was.
    files.File("source", "changed");
    EXPECT_EQ(files.Read("target"), bytes);
    // An empty file has no blocks to share: it is copied all the same.
    files.File("empty");
    EXPECT_FALSE(CopyFileIntoPlace(files / "empty", files / "empty copy").error);
    EXPECT_TRUE(files.Exists("empty copy"));
    testing::RunChild({"/bin/umount", "-l", mount_point});
  }
  if (tried == 0) GTEST_SKIP() << not_here;
}

}  // namespace
}  // namespace dirtwin::platform
