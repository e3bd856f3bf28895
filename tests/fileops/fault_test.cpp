// Real faults on real file systems: a full disk, a file-size limit, a move across file systems.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fileops/fmx_utils.h"
#include "platform/file_services.h"
#include "tests/fileops/child_process.h"
#include "tests/support/box_recorder.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::fileops {
namespace {

using testing::BoxRecorder;
using testing::ChildReport;
using testing::RunInChild;
using testing::TempTree;

std::string Pattern(size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
  return s;
}

void ExpectReport(const ChildReport& report) {
  if (!report.skip_reason().empty()) GTEST_SKIP() << report.skip_reason();
  for (const std::string& failure : report.failures()) ADD_FAILURE() << failure;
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

}  // namespace
}  // namespace dirtwin::fileops
