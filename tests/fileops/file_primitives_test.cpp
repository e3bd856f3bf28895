#include "fileops/file_primitives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/command_guard.h"
#include "tests/support/box_recorder.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::fileops {
namespace {

using platform::BoxKind;
using testing::BoxRecorder;
using testing::TempTree;

// One copy or move of "a" between two folders, and what it must leave behind. In the box texts
// {S} and {D} stand for the two paths.
struct TransferCase {
  const char* name;
  bool move = false;
  const char* source = nullptr;       // the source's contents; nullptr: no source
  const char* destination = nullptr;  // what the destination held before; nullptr: no file
  bool read_only_destination = false;
  bool immutable_source = false;  // not even root can delete it
  bool succeeds = false;
  const char* source_after = nullptr;       // nullptr: gone
  const char* destination_after = nullptr;  // nullptr: still no file there
  const char* box = nullptr;                // the one error box; nullptr: no box at all
};

constexpr char kDenied[] = "Could not copy {S} to {D}\rError Code = Permission denied";
constexpr char kNoSource[] = "Could not copy {S} to {D}\rError Code = No such file or directory";

const TransferCase kTransferCases[] = {
    {.name = "CopyReplacesAWritableFileSilently",
     .source = "new",
     .destination = "old contents",
     .succeeds = true,
     .source_after = "new",
     .destination_after = "new"},
    // The program's own rule: it holds when the test runs as root.
    {.name = "CopyRefusesAReadOnlyDestination",
     .source = "new",
     .destination = "old",
     .read_only_destination = true,
     .source_after = "new",
     .destination_after = "old",
     .box = kDenied},
    {.name = "CopyOfAMissingSourceNamesBothPaths",
     .destination = "old",
     .destination_after = "old",
     .box = kNoSource},
    {.name = "MoveRenamesIntoAFreeName",
     .move = true,
     .source = "data",
     .succeeds = true,
     .destination_after = "data"},
    {.name = "MoveOntoAWritableFileReplacesIt",
     .move = true,
     .source = "new",
     .destination = "old old old",
     .succeeds = true,
     .destination_after = "new"},
    {.name = "MoveOfAMissingSourceShowsTheCopyBoxOnly", .move = true, .box = kNoSource},
    {.name = "MoveOntoAReadOnlyDestinationKeepsBothFiles",
     .move = true,
     .source = "new",
     .destination = "old",
     .read_only_destination = true,
     .source_after = "new",
     .destination_after = "old",
     .box = kDenied},
    // The copy is made by the time the source turns out undeletable.
    {.name = "MoveReportsAnUndeletableSourceAndKeepsIt",
     .move = true,
     .source = "new",
     .destination = "old",
     .immutable_source = true,
     .source_after = "new",
     .destination_after = "new",
     .box = "Could not delete {S}\rError Code = Operation not permitted"},
};

class TransferCheckedTest : public ::testing::TestWithParam<TransferCase> {};

// What a failed case is called in the test's output.
void PrintTo(const TransferCase& c, std::ostream* out) { *out << c.name; }

std::string WithPaths(std::string text, const std::string& source, const std::string& target) {
  for (const auto& [mark, path] : {std::pair{"{S}", source}, std::pair{"{D}", target}}) {
    if (const size_t at = text.find(mark); at != std::string::npos) text.replace(at, 3, path);
  }
  return text;
}

timespec ModificationTime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

TEST_P(TransferCheckedTest, LeavesTheFilesAndTheBoxItMust) {
  const TransferCase& c = GetParam();
  BoxRecorder boxes;
  TempTree src, dst;
  if (c.source) {
    src.File("a", c.source);
    src.SetTime("a", 1'500'000'000, 5);
  }
  if (c.destination) dst.File("a", c.destination);
  if (c.read_only_destination) dst.SetMode("a", 0444);
  std::optional<testing::ScopedFileFlag> immutable;
  if (c.immutable_source) {
    immutable.emplace(src / "a", 'i');
    if (!immutable->set()) GTEST_SKIP() << "chattr +i is not allowed here";
  }

  const bool done =
      c.move ? MoveFileChecked(src / "a", dst / "a") : CopyFileChecked(src / "a", dst / "a");
  EXPECT_EQ(done, c.succeeds);

  EXPECT_EQ(src.Exists("a"), c.source_after != nullptr);
  if (c.source_after) {
    EXPECT_EQ(src.Read("a"), c.source_after);
  }
  // Nothing else is left in the destination folder, no temporary file either.
  EXPECT_EQ(testing::DirectoryNames(dst.path()),
            c.destination_after ? std::vector<std::string>{"a"} : std::vector<std::string>{});
  if (c.destination_after) {
    EXPECT_EQ(dst.Read("a"), c.destination_after);
  }
  if (c.succeeds) {
    // The file keeps its time to the nanosecond, whether renamed or copied.
    const timespec time = ModificationTime(dst / "a");
    EXPECT_EQ(time.tv_sec, 1'500'000'000);
    EXPECT_EQ(time.tv_nsec, 5);
  }

  if (c.box == nullptr) {
    EXPECT_TRUE(boxes.boxes.empty());
  } else {
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].kind, BoxKind::kError);
    EXPECT_EQ(boxes.boxes[0].text, WithPaths(c.box, src / "a", dst / "a"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TransferCheckedTest, ::testing::ValuesIn(kTransferCases),
                         [](const ::testing::TestParamInfo<TransferCase>& test_case) {
                           return std::string(test_case.param.name);
                         });

TEST(MoveFileCheckedTest, ReadOnlySourceOntoExistingFileRaisesEFCantMove) {
  BoxRecorder boxes;
  TempTree src, dst;
  src.File("a", "new");
  src.SetMode("a", 0444);
  dst.File("a", "old");
  try {
    MoveFileChecked(src / "a", dst / "a");
    ADD_FAILURE() << "no exception";
  } catch (const CannotMoveError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot move file " + src / "a");
    // The class line the command wrapper relies on.
    EXPECT_NE(dynamic_cast<const StreamError*>(&e), nullptr);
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
