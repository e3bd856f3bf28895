#include "fileops/file_primitives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/command_guard.h"
#include "tests/support/box_recorder.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::fileops {
namespace {

using platform::BoxKind;
using testing::BoxRecorder;
using testing::TempTree;

TEST(CopyFileCheckedTest, ReplacesWritableDestinationSilently) {
  BoxRecorder boxes;
  TempTree src, dst;
  src.File("a", "new");
  dst.File("a", "old contents");
  EXPECT_TRUE(CopyFileChecked(src / "a", dst / "a"));
  EXPECT_EQ(dst.Read("a"), "new");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST(CopyFileCheckedTest, ReadOnlyDestinationRefusedWithTheSystemText) {
  // The program's own rule: it holds when the test runs as root.
  BoxRecorder boxes;
  TempTree src, dst;
  src.File("a", "new");
  dst.File("a", "old");
  dst.SetMode("a", 0444);
  EXPECT_FALSE(CopyFileChecked(src / "a", dst / "a"));
  EXPECT_EQ(dst.Read("a"), "old");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxKind::kError);
  EXPECT_EQ(boxes.boxes[0].text, "Could not copy " + src / "a" + " to " + dst / "a" +
                                     "\rError Code = Permission denied");
}

TEST(CopyFileCheckedTest, MissingSourceNamesBothPaths) {
  BoxRecorder boxes;
  TempTree src, dst;
  dst.File("a", "old");
  EXPECT_FALSE(CopyFileChecked(src / "a", dst / "a"));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Could not copy " + src / "a" + " to " + dst / "a" +
                                     "\rError Code = No such file or directory");
  EXPECT_EQ(dst.Read("a"), "old");
}

TEST(MoveFileCheckedTest, RenamesIntoAFreeName) {
  BoxRecorder boxes;
  TempTree src, dst;
  src.File("a", "data");
  src.SetTime("a", 1'500'000'000, 5);
  EXPECT_TRUE(MoveFileChecked(src / "a", dst / "a"));
  EXPECT_FALSE(src.Exists("a"));
  EXPECT_EQ(dst.Read("a"), "data");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST(MoveFileCheckedTest, OntoWritableFileReplacesItAndRemovesTheSource) {
  BoxRecorder boxes;
  TempTree src, dst;
  src.File("a", "new");
  dst.File("a", "old old old");
  EXPECT_TRUE(MoveFileChecked(src / "a", dst / "a"));
  EXPECT_FALSE(src.Exists("a"));
  EXPECT_EQ(dst.Read("a"), "new");
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST(MoveFileCheckedTest, ReadOnlySourceOntoExistingFileRaisesEFCantMove) {
  BoxRecorder boxes;
  TempTree src, dst;
  src.File("a", "new");
  src.SetMode("a", 0444);
  dst.File("a", "old");
  try {
    MoveFileChecked(src / "a", dst / "a");
    ADD_FAILURE() << "no exception";
  } catch (const EFCantMove& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot move file " + src / "a");
    // The class line the command wrapper relies on.
    EXPECT_NE(dynamic_cast<const EStreamError*>(&e), nullptr);
    EXPECT_NE(dynamic_cast<const Exception*>(&e), nullptr);
  }
  EXPECT_EQ(src.Read("a"), "new");
  EXPECT_EQ(dst.Read("a"), "old");
  EXPECT_TRUE(boxes.boxes.empty());

  // Through the one handler wrapper it becomes the default error box.
  EXPECT_FALSE(platform::RunCommand([&] { MoveFileChecked(src / "a", dst / "a"); }));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxKind::kError);
  EXPECT_EQ(boxes.boxes[0].text, "Cannot move file " + src / "a");
}

TEST(MoveFileCheckedTest, MissingSourceShowsTheCopyBoxOnly) {
  BoxRecorder boxes;
  TempTree src, dst;
  EXPECT_FALSE(MoveFileChecked(src / "a", dst / "a"));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Could not copy " + src / "a" + " to " + dst / "a" +
                                     "\rError Code = No such file or directory");
  EXPECT_FALSE(dst.Exists("a"));
}

TEST(MoveFileCheckedTest, ReadOnlyDestinationKeepsBothFiles) {
  BoxRecorder boxes;
  TempTree src, dst;
  src.File("a", "new");
  dst.File("a", "old");
  dst.SetMode("a", 0444);
  EXPECT_FALSE(MoveFileChecked(src / "a", dst / "a"));
  EXPECT_EQ(src.Read("a"), "new");
  EXPECT_EQ(dst.Read("a"), "old");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_NE(boxes.boxes[0].text.find("Error Code = Permission denied"), std::string::npos);
}

TEST(MoveFileCheckedTest, UndeletableSourceIsReportedAndKept) {
  // An immutable file cannot be deleted even by root; the copy has been made by then.
  BoxRecorder boxes;
  TempTree src, dst;
  src.File("a", "new");
  dst.File("a", "old");
  const testing::ScopedFileFlag immutable(src / "a", 'i');
  if (!immutable.set()) GTEST_SKIP() << "chattr +i is not allowed here";

  EXPECT_FALSE(MoveFileChecked(src / "a", dst / "a"));
  EXPECT_EQ(src.Read("a"), "new");
  EXPECT_EQ(dst.Read("a"), "new");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxKind::kError);
  EXPECT_EQ(boxes.boxes[0].text,
            "Could not delete " + src / "a" + "\rError Code = Operation not permitted");
}

TEST(TestFileAttrTest, MaskAgainstEachKindOfFile) {
  TempTree t;
  t.File("plain", "x");
  t.File("ro", "x");
  t.SetMode("ro", 0444);
  t.Dir("dir");
  struct Case {
    const char* name;
    uint32_t mask;
    bool expected;
  };
  const Case cases[] = {
      {"missing", 0, false}, {"missing", 1, false}, {"plain", 0, true},
      {"plain", 1, false},   {"ro", 1, true},       {"ro", 0x21, true},
      {"ro", 0x11, false},   {"dir", 0x10, true},   {"plain", 0xFFFF, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TestFileAttr(t / c.name, c.mask), c.expected) << c.name << " mask " << c.mask;
  }
}

TEST(TrimErrorTextTest, TrailingStopsAndBlanksGo) {
  const struct {
    std::string raw;
    std::string shown;
  } cases[] = {
      {"Access is denied.\r\n", "Access is denied"},
      {"Disk full . . \t", "Disk full"},
      {"No full stop", "No full stop"},
      {"...", ""},
      {"", ""},
      {"v1.2 failed", "v1.2 failed"},
      {std::string(300, 'x'), std::string(255, 'x')},
      // 254 ASCII characters and then a two-byte one: the 255th character stays whole.
      {std::string(254, 'a') + "\xC3\xA9" + "zzz", std::string(254, 'a') + "\xC3\xA9"},
      // A stray continuation byte is a character of its own, as everywhere else.
      {std::string(254, 'a') + "\x80" + "zzz", std::string(254, 'a') + "\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimErrorText(c.raw), c.shown) << c.raw;
  EXPECT_EQ(ErrorCodeText(ENOSPC), "No space left on device");
}

}  // namespace
}  // namespace dirtwin::fileops
