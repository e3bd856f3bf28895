// Real faults on real file systems: a full disk, a file-size limit, a move across file systems,
// input/output errors at a chosen write.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fileops/file_primitives.h"
#include "platform/file_services.h"
#include "tests/support/box_recorder.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::fileops {
namespace {

using testing::BoxRecorder;
using testing::ChildReport;
using testing::ChildResult;
using testing::ExpectReport;
using testing::RunChild;
using testing::RunInChild;
using testing::TempTree;

std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
  return s;
}

// The directory holds exactly these names (a temporary file left behind shows here).
void ExpectNames(ChildReport& r, const std::string& dir, std::vector<std::string> names) {
  std::vector<std::string> found = testing::DirectoryNames(dir);
  std::string listed;
  for (const std::string& n : found) listed += n + " ";
  r.Expect(found == names, dir + " holds: " + listed);
}

TEST(DiskFaultTest, FullDiskKeepsOldDestinationAndSource) {
  TempTree tree;
  const std::string disk = tree.Dir("disk");
  const std::string source_data = Pattern(900 * 1024, 1);
  const std::string old_data = Pattern(300 * 1024, 2);
  tree.File("big.bin", source_data);

  ChildReport report = RunInChild([&](ChildReport& r) {
    if (std::string why = testing::EnterPrivateMounts(); !why.empty()) return r.Skip(why);
    if (std::string why = testing::MountTmpfs(disk, "1m"); !why.empty()) return r.Skip(why);
    for (bool unnamed : {true, false}) {
      platform::SetUnnamedCopies(unnamed);
      const std::string kind = unnamed ? "unnamed temporary: " : "named temporary: ";
      TempTree on_disk(disk);  // a directory inside the 1 MiB file system
      on_disk.File("big.bin", old_data);
      BoxRecorder boxes;

      r.Expect(!CopyFileChecked(tree / "big.bin", on_disk / "big.bin"),
               kind + "copy reported success");
      r.Expect(boxes.boxes.size() == 1 &&
                   boxes.boxes[0].text == "Could not copy " + tree / "big.bin" + " to " +
                                              on_disk / "big.bin" +
                                              "\rError Code = No space left on device",
               kind + "copy box: " + (boxes.boxes.empty() ? "none" : boxes.boxes[0].text));
      r.Expect(on_disk.Read("big.bin") == old_data, kind + "old destination changed");
      ExpectNames(r, on_disk.path(), {"big.bin"});

      // A move onto the full disk is a rename across file systems and then a copy that fails:
      // the source must still be there.
      boxes.boxes.clear();
      r.Expect(!MoveFileChecked(tree / "big.bin", on_disk / "moved.bin"),
               kind + "move reported success");
      r.Expect(boxes.boxes.size() == 1 &&
                   boxes.boxes[0].text.ends_with("Error Code = No space left on device"),
               kind + "move box");
      r.Expect(tree.Read("big.bin") == source_data, kind + "source lost by the failed move");
      ExpectNames(r, on_disk.path(), {"big.bin"});
    }
  });
  ExpectReport(report);
  EXPECT_EQ(tree.Read("big.bin"), source_data);
}

TEST(DiskFaultTest, FileSizeLimitKeepsOldDestination) {
  TempTree tree, shm("/dev/shm");
  const std::string source_data = Pattern(200 * 1024 + 3, 3);
  const std::string old_data = Pattern(10 * 1024, 4);
  tree.File("src.bin", source_data);
  shm.File("src.bin", source_data);  // another file system: plain reads and writes
  tree.File("dst.bin", old_data);

  ChildReport report = RunInChild([&](ChildReport& r) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return r.Skip("setrlimit(RLIMIT_FSIZE) refused");
    BoxRecorder boxes;
    for (int run = 0; run < 4; ++run) {
      platform::SetUnnamedCopies(run < 2);
      const std::string source = run % 2 ? shm / "src.bin" : tree / "src.bin";
      const std::string label = (run < 2 ? "unnamed temporary, " : "named temporary, ") + source;
      boxes.boxes.clear();
      r.Expect(!CopyFileChecked(source, tree / "dst.bin"), label + ": copy reported success");
      r.Expect(boxes.boxes.size() == 1 &&
                   boxes.boxes[0].text == "Could not copy " + source + " to " + tree / "dst.bin" +
                                              "\rError Code = File too large",
               label + ": box " + (boxes.boxes.empty() ? "none" : boxes.boxes[0].text));
      r.Expect(tree.Read("dst.bin") == old_data, label + ": old destination changed");
      ExpectNames(r, tree.path(), {"dst.bin", "src.bin"});
    }
  });
  ExpectReport(report);
  EXPECT_EQ(tree.Read("src.bin"), source_data);
}

TEST(DiskFaultTest, MoveAcrossFileSystemsKeepsNanosecondTimeAndRemovesSource) {
  TempTree shm("/dev/shm"), tmp;
  struct stat a, b;
  ASSERT_EQ(::stat(shm.path().c_str(), &a), 0);
  ASSERT_EQ(::stat(tmp.path().c_str(), &b), 0);
  if (a.st_dev == b.st_dev)
    GTEST_SKIP() << "/dev/shm and the temporary directory are one file system";
  BoxRecorder boxes;
  const std::string data = Pattern(70 * 1024, 5);
  shm.File("free", data);
  shm.SetTime("free", 1'700'000'000, 987'654'321);
  shm.SetMode("free", 0640);
  shm.File("taken", "new");
  tmp.File("taken", "old, longer");

  EXPECT_TRUE(MoveFileChecked(shm / "free", tmp / "free"));
  EXPECT_TRUE(MoveFileChecked(shm / "taken", tmp / "taken"));

  struct stat st;
  ASSERT_EQ(::stat((tmp / "free").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'700'000'000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987'654'321);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(tmp.Read("free"), data);
  EXPECT_EQ(tmp.Read("taken"), "new");
  EXPECT_EQ(testing::DirectoryNames(shm.path()), std::vector<std::string>{});
  EXPECT_EQ(testing::DirectoryNames(tmp.path()), (std::vector<std::string>{"free", "taken"}));
  EXPECT_TRUE(boxes.boxes.empty());
}

// Runs the probe program under the fault shim with these extra environment entries, started
// through runner when one is given (another user); returns what it printed.
std::string RunProbe(const std::vector<std::string>& args, std::vector<std::string> env,
                     const std::vector<std::string>& runner = {}) {
  // The shim is loaded ahead of the sanitizer runtime of an instrumented build.
  env.push_back("LD_PRELOAD=" DIRTWIN_EIO_SHIM);
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                "verify_asan_link_order=0");
  std::vector<std::string> argv = runner;
  argv.push_back(DIRTWIN_EIO_PROBE);
  argv.insert(argv.end(), args.begin(), args.end());
  const ChildResult run = RunChild(argv, env);
  return run.exit_code == 0 ? run.out : run.out + "probe ended abnormally: " + run.err;
}

TEST(DiskFaultTest, InputOutputErrorsFailTheCopyOrMoveAndLoseNothing) {
  TempTree from, to;
  const std::string source_data = Pattern(2300 * 1024 + 7, 6);  // three plain writes
  const std::string old_data = Pattern(20 * 1024, 7);
  struct Case {
    const char* what;
    const char* primitive;
    std::vector<std::string> faults;
  };
  // A move onto an existing name goes through the copy; its source goes only once the copy is
  // known to be on the device, so a write-back error reported at the flush keeps it.
  const std::vector<Case> cases = {
      {"in-kernel copy, third write", "copy", {"DIRTWIN_EIO_WRITE=3"}},
      {"plain writes, second write", "copy", {"DIRTWIN_EIO_WRITE=2", "DIRTWIN_EIO_PLAIN=1"}},
      {"plain writes, first write", "move", {"DIRTWIN_EIO_WRITE=1", "DIRTWIN_EIO_PLAIN=1"}},
      {"write-back error at the flush", "move", {"DIRTWIN_EIO_FSYNC=1"}},
  };
  for (const Case& c : cases) {
    for (const char* kind : {"unnamed", "named"}) {
      SCOPED_TRACE(std::string(c.primitive) + ", " + c.what + ", " + kind + " temporary");
      from.File("data.bin", source_data);
      to.File("data.bin", old_data);
      std::vector<std::string> env = c.faults;
      env.push_back("DIRTWIN_EIO_DIR=" + to.path());
      const std::string out =
          RunProbe({c.primitive, from / "data.bin", to / "data.bin", kind}, env);
      EXPECT_EQ(out, "box Could not copy " + from / "data.bin" + " to " + to / "data.bin" +
                         "\\rError Code = Input/output error\nresult 0\n");
      EXPECT_TRUE(from.Read("data.bin") == source_data) << "source changed";
      EXPECT_TRUE(to.Read("data.bin") == old_data) << "old destination changed";
      EXPECT_EQ(testing::DirectoryNames(to.path()), std::vector<std::string>{"data.bin"});
    }
  }
  // Unarmed, the shim changes nothing: the same move goes through.
  const std::string out =
      RunProbe({"move", from / "data.bin", to / "data.bin"}, {"DIRTWIN_EIO_DIR=" + to.path()});
  EXPECT_EQ(out, "result 1\n");
  EXPECT_TRUE(to.Read("data.bin") == source_data) << "moved file differs";
  EXPECT_FALSE(from.Exists("data.bin"));
}

bool SameFileSystem(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// A file's mode changed by someone else at a chosen call of the copy, through the shim: the
// read-only rule is judged again at the step that replaces or removes a file.
TEST(RaceTest, ModeChangedWhileTheCopyRunsIsJudgedAtTheLastStep) {
  TempTree shm("/dev/shm"), from, to;
  if (SameFileSystem(shm.path(), to.path())) {
    GTEST_SKIP() << "/dev/shm and the temporary directory are one file system here";
  }
  const std::string source_data = Pattern(300 * 1024 + 5, 8);
  const std::string old_data = Pattern(10 * 1024, 9);
  enum class After { kOld, kNew, kAbsent };
  struct Case {
    const char* what;
    const char* primitive;
    bool across;         // the source on another file system: a move copies, then deletes
    bool create;         // a one-sided row: no old destination
    const char* victim;  // "source" or "destination": whose mode changes
    const char* call;    // at the first write of the copy, or at the second flush (its name's)
    int at;
    std::string box;  // "{S}" and "{D}" stand for the two paths
    After destination;
  };
  const std::vector<Case> cases = {
      {"destination made read-only during a copy", "copy", false, false, "destination", "write", 1,
       "Could not copy {S} to {D}\\rError Code = Permission denied", After::kOld},
      {"destination made read-only during a move's copy", "move", true, false, "destination",
       "write", 1, "Could not copy {S} to {D}\\rError Code = Permission denied", After::kOld},
      {"source made read-only during a move's copy", "move", true, false, "source", "write", 1,
       "Cannot move file {S}", After::kOld},
      {"source made read-only during a move's copy to a free name", "move", true, true, "source",
       "write", 1, "Cannot move file {S}", After::kAbsent},
      {"source made read-only once the copy stands in place", "move", true, true, "source", "fsync",
       2, "Could not delete {S}\\rError Code = Permission denied", After::kNew},
  };
  for (const Case& c : cases) {
    for (const char* kind : {"unnamed", "named"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + kind + " temporary");
      TempTree& source_dir = c.across ? shm : from;
      const std::string source = source_dir.File("data.bin", source_data);
      source_dir.SetMode("data.bin", 0644);
      const std::string destination = to / "data.bin";
      if (c.create) {
        ::unlink(destination.c_str());
      } else {
        to.File("data.bin", old_data);
        to.SetMode("data.bin", 0644);
      }
      std::vector<std::string> args = {c.primitive, source, destination, kind};
      if (c.create) args.push_back("create");
      const std::string victim = std::string(c.victim) == "source" ? source : destination;
      const std::string out = RunProbe(
          args, {"DIRTWIN_EIO_DIR=" + to.path(), std::string("DIRTWIN_RACE_CALL=") + c.call,
                 "DIRTWIN_RACE_AT=" + std::to_string(c.at), "DIRTWIN_RACE_PATH=" + victim,
                 "DIRTWIN_RACE_MODE=0444"});
      std::string box = c.box;
      for (const auto& [mark, path] : {std::pair{"{S}", source}, std::pair{"{D}", destination}}) {
        if (size_t at = box.find(mark); at != std::string::npos) box.replace(at, 3, path);
      }
      EXPECT_EQ(out, "box " + box + "\nresult 0\n");
      EXPECT_TRUE(source_dir.Read("data.bin") == source_data) << "source lost or changed";
      switch (c.destination) {
        case After::kOld:
          EXPECT_TRUE(to.Read("data.bin") == old_data) << "old destination replaced";
          break;
        case After::kNew:
          EXPECT_TRUE(to.Read("data.bin") == source_data) << "the copy is not in place";
          break;
        case After::kAbsent:
          EXPECT_FALSE(to.Exists("data.bin"));
          break;
      }
      EXPECT_EQ(testing::DirectoryNames(to.path()), c.destination == After::kAbsent
                                                        ? std::vector<std::string>{}
                                                        : std::vector<std::string>{"data.bin"});
      ::chmod(destination.c_str(), 0644);
    }
  }
}

// Another file put under a moving file's name while its copy runs (across file systems) is
// never the one removed: the move removes only the file it copied, and says it kept the other.
TEST(RaceTest, MoveKeepsWhatTookTheSourceNameWhileItCopied) {
  TempTree shm("/dev/shm"), to;
  if (SameFileSystem(shm.path(), to.path())) {
    GTEST_SKIP() << "/dev/shm and the temporary directory are one file system here";
  }
  const std::string source_data = Pattern(300 * 1024 + 5, 11);
  struct Case {
    const char* what;
    const char* action;
    bool regular_left;  // what stands under the source's name afterwards is a plain file
  };
  for (const Case& c : {Case{"another file renamed onto it", "replace", true},
                        Case{"a FIFO made there", "fifo", false}}) {
    for (const char* kind : {"unnamed", "named"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + kind + " temporary");
      const std::string source = shm.File("data.bin", source_data);
      const std::string other = shm.File("other.bin", "someone else's file");
      ::unlink((to / "data.bin").c_str());
      const std::string out =
          RunProbe({"move", source, to / "data.bin", kind, "create"},
                   {"DIRTWIN_EIO_DIR=" + to.path(), "DIRTWIN_RACE_CALL=write", "DIRTWIN_RACE_AT=1",
                    "DIRTWIN_RACE_PATH=" + source, std::string("DIRTWIN_RACE_ACTION=") + c.action,
                    "DIRTWIN_RACE_FROM=" + other});
      EXPECT_EQ(out, "box " + source + " changed during the move; it was kept\nresult 0\n");
      EXPECT_TRUE(to.Read("data.bin") == source_data) << "the copy is not in place";
      struct stat st {};
      ASSERT_EQ(::lstat(source.c_str(), &st), 0) << "what took the name was removed";
      EXPECT_EQ(S_ISREG(st.st_mode), c.regular_left);
      if (c.regular_left) {
        EXPECT_EQ(shm.Read("data.bin"), "someone else's file");
      }
      // Nothing is left under a hidden name beside it.
      const std::vector<std::string> left = testing::DirectoryNames(shm.path());
      const std::vector<std::string> expected =
          c.regular_left ? std::vector<std::string>{"data.bin"}
                         : std::vector<std::string>{"data.bin", "other.bin"};
      EXPECT_EQ(left, expected);
      ::unlink(source.c_str());
      ::unlink(other.c_str());
    }
  }
}

// The target folder renamed away and a link to another folder put in its place during the
// first row's copy: no later row is written into the other folder, and the command says why.
TEST(RaceTest, TargetFolderSwappedForALinkMidCommandGetsNothing) {
  for (const char* command : {"copy-rows", "move-rows"}) {
    SCOPED_TRACE(command);
    // The source on another file system, so that the move copies and the copy writes.
    TempTree from("/dev/shm"), base, elsewhere;
    if (SameFileSystem(from.path(), base.path())) {
      GTEST_SKIP() << "/dev/shm and the temporary directory are one file system here";
    }
    const std::string source_data = Pattern(200 * 1024, 12);
    from.File("a.bin", source_data);
    from.File("b.bin", "second row");
    base.Dir("target");
    const std::string target = base / "target";
    const std::string out =
        RunProbe({command, from.path(), target},
                 {"DIRTWIN_EIO_DIR=" + target, "DIRTWIN_RACE_CALL=write", "DIRTWIN_RACE_AT=1",
                  "DIRTWIN_RACE_PATH=" + target, "DIRTWIN_RACE_ACTION=swapdir",
                  "DIRTWIN_RACE_FROM=" + elsewhere.path()});
    const std::string verb = std::string(command) == "copy-rows" ? "Copy" : "Move";
    EXPECT_EQ(out, "box " + verb + " 2 check marked file(s) from\\r" + from.path() + "/\\r to\\r" +
                       target + "/\nbox " + target +
                       "/ changed since it was listed; press F5 to list again\nresult 1\n");
    EXPECT_EQ(testing::DirectoryNames(elsewhere.path()), std::vector<std::string>{});
    // The first row went where the listed folder went.
    EXPECT_TRUE(base.Read("target.away/a.bin") == source_data);
    EXPECT_EQ(testing::DirectoryNames(base / "target.away"), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(from.Read("b.bin"), "second row");
  }
}

// A target subfolder renamed away and a link to a folder outside put in its place during the
// first row's copy into it: the next row of that folder is not written through the link.
TEST(RaceTest, TargetSubfolderSwappedForALinkMidCommandGetsNothing) {
  for (const char* command : {"copy-tree", "move-tree"}) {
    SCOPED_TRACE(command);
    TempTree from("/dev/shm"), to, elsewhere;
    if (SameFileSystem(from.path(), to.path())) {
      GTEST_SKIP() << "/dev/shm and the temporary directory are one file system here";
    }
    const std::string source_data = Pattern(200 * 1024, 13);
    from.Dir("sub");
    from.File("sub/a.bin", source_data);
    from.File("sub/b.bin", "second row");
    to.Dir("sub");
    const std::string out =
        RunProbe({command, from.path(), to.path(), "sub/a.bin", "sub/b.bin"},
                 {"DIRTWIN_EIO_DIR=" + to.path(), "DIRTWIN_RACE_CALL=write", "DIRTWIN_RACE_AT=1",
                  "DIRTWIN_RACE_PATH=" + to / "sub", "DIRTWIN_RACE_ACTION=swapdir",
                  "DIRTWIN_RACE_FROM=" + elsewhere.path()});
    const std::string verb = std::string(command) == "copy-tree" ? "Copy" : "Move";
    EXPECT_EQ(out, "box " + verb + " 2 check marked file(s) from\\r" + from.path() + "/\\r to\\r" +
                       to.path() + "/\nbox Could not copy " + from.path() + "/sub/b.bin to " +
                       to.path() + "/sub/b.bin\\r" + to.path() +
                       "/sub is not a folder\nresult 1\n");
    EXPECT_EQ(testing::DirectoryNames(elsewhere.path()), std::vector<std::string>{});
    // The first row went where the folder it was put into went.
    EXPECT_TRUE(to.Read("sub.away/a.bin") == source_data);
    EXPECT_EQ(testing::DirectoryNames(to / "sub.away"), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(from.Read("sub/b.bin"), "second row");
  }
}

TEST(DiskFaultTest, MoveWhoseNameIsNotConfirmedOnTheDiskSaysSoAndKeepsTheSource) {
  TempTree shm("/dev/shm"), to;
  if (SameFileSystem(shm.path(), to.path())) {
    GTEST_SKIP() << "/dev/shm and the temporary directory are one file system here";
  }
  const std::string data = Pattern(40 * 1024, 10);
  for (const char* kind : {"unnamed", "named"}) {
    SCOPED_TRACE(kind);
    const std::string source = shm.File("data.bin", data);
    ::unlink((to / "data.bin").c_str());
    const std::string out = RunProbe({"move", source, to / "data.bin", kind, "create"},
                                     {"DIRTWIN_EIO_DIR=" + to.path(), "DIRTWIN_EIO_DIRSYNC=1"});
    EXPECT_EQ(out, "box The move of " + source + " to " + to / "data.bin" +
                       " could not be confirmed on the disk; the source is kept\\rError Code = "
                       "Input/output error\nresult 0\n");
    EXPECT_TRUE(shm.Read("data.bin") == data) << "source lost";
    EXPECT_TRUE(to.Read("data.bin") == data) << "the copy stands there, unconfirmed";
    EXPECT_EQ(testing::DirectoryNames(to.path()), std::vector<std::string>{"data.bin"});
  }
}

// An ordinary user in a directory of the user's own may swap names in it, but a file there
// that belongs to root and that the user may not write is never replaced.
TEST(OtherUserTest, FileTheUserMayNotWriteIsNeverReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the probe as another user";
  TempTree from, to;
  ASSERT_EQ(::chmod(from.path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(to.path().c_str(), 65534, 65534), 0);
  from.File("data.bin", "the user's new data");
  from.SetMode("data.bin", 0644);
  ASSERT_EQ(::chown((from / "data.bin").c_str(), 65534, 65534), 0);
  const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                              "--clear-groups"};
  for (const char* primitive : {"copy", "move"}) {
    for (const char* kind : {"unnamed", "named"}) {
      SCOPED_TRACE(std::string(primitive) + ", " + kind + " temporary");
      to.File("roots.bin", "root's file");
      to.SetMode("roots.bin", 0644);
      const std::string out =
          RunProbe({primitive, from / "data.bin", to / "roots.bin", kind}, {}, as_nobody);
      EXPECT_EQ(out, "box Could not copy " + from / "data.bin" + " to " + to / "roots.bin" +
                         "\\rError Code = Permission denied\nresult 0\n");
      EXPECT_EQ(to.Read("roots.bin"), "root's file");
      EXPECT_EQ(from.Read("data.bin"), "the user's new data");
      EXPECT_EQ(testing::DirectoryNames(to.path()), std::vector<std::string>{"roots.bin"});
    }
  }
  // The same user still copies to a free name there.
  const std::string out =
      RunProbe({"copy", from / "data.bin", to / "mine.bin", "create"}, {}, as_nobody);
  EXPECT_EQ(out, "result 1\n");
  EXPECT_EQ(to.Read("mine.bin"), "the user's new data");
}

}  // namespace
}  // namespace dirtwin::fileops
