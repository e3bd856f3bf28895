#include "fileops/file_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/comparison.h"
#include "fileops/file_primitives.h"
#include "platform/command_guard.h"
#include "platform/file_services.h"
#include "tests/support/box_recorder.h"
#include "tests/support/child_process.h"
#include "tests/support/comparison_relister.h"
#include "tests/support/table_builder.h"
#include "tests/support/table_entries.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::fileops {
namespace {

using platform::BoxAnswer;
using platform::BoxKind;
using platform::BoxRequest;
using testing::BoxRecorder;
using testing::ChildReport;
using testing::RunInChild;
using testing::TempTree;

// A gauge that clamps as the window's does and remembers how far it went.
class RecordingGauge : public ProgressGauge {
 public:
  void SetMaxValue(int64_t max_value) override { max = max_value; }
  int64_t Progress() const override { return progress; }
  void SetProgress(int64_t value) override {
    progress = std::clamp<int64_t>(value, 0, max);
    peak = std::max(peak, progress);
  }
  void SetVisible(bool value) override {
    visible = value;
    if (value) ++shown;
  }

  int64_t max = 100;
  int64_t progress = 0;
  int64_t peak = 0;
  bool visible = false;
  int shown = 0;
};

// Lists both sides again as the window does and counts how often a command asked for it.
class CountingRelister : public Relister {
 public:
  CountingRelister(core::Comparison& comparison, std::string source, std::string target)
      : inner_(comparison, std::move(source), std::move(target)) {}
  void ListBothSides() override {
    ++calls;
    inner_.ListBothSides();
  }
  void ListWithoutCounting() { inner_.ListBothSides(); }
  int calls = 0;

 private:
  ComparisonRelister inner_;
};

// The transfer of a verb the tables name.
Transfer TransferOf(std::string_view verb) {
  return verb == "Copy" ? Transfer::kCopy : Transfer::kMove;
}

BoxRequest Info(std::string text) { return {BoxKind::kInformation, std::move(text)}; }
BoxRequest Confirm(std::string text) { return {BoxKind::kConfirmation, std::move(text)}; }
BoxRequest Repeated(std::string text) {
  return {BoxKind::kRepeated,
          std::move(text) +
              "\r\rThe same has happened before in this command. Skip all like this, or stop?"};
}

std::vector<std::string> BoxTexts(const BoxRecorder& boxes) {
  std::vector<std::string> texts;
  for (const BoxRequest& b : boxes.boxes) {
    const char* kind = b.kind == BoxKind::kError         ? "error: "
                       : b.kind == BoxKind::kInformation ? "info: "
                       : b.kind == BoxKind::kRepeated    ? "repeated: "
                                                         : "confirm: ";
    texts.push_back(kind + b.text);
  }
  return texts;
}

std::vector<std::string> BoxTexts(const std::vector<BoxRequest>& requests) {
  BoxRecorder none;
  none.boxes = requests;
  return BoxTexts(none);
}

// Two real directories, their comparison, a gauge and a relister; the captions are the specs.
class CommandTest : public ::testing::Test {
 protected:
  CommandTest() : relister_(comparison_, src_.Spec(), dst_.Spec()) {}

  void List() { relister_.ListWithoutCounting(); }

  int RowOf(std::string_view name) const {
    const core::ComparisonTable& table = comparison_.Table();
    for (int row = 0; row < table.RowCount(); ++row) {
      const core::FileEntry* file = table.File(core::Side::kSource, row);
      if (file && file->name() == name) {
        return row;
      }
    }
    ADD_FAILURE() << name << " is not listed on the source side";
    return 0;
  }

  void Mark(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
      comparison_.Table().SetMarked(core::Side::kSource, RowOf(name), true);
    }
  }

  int MarkedRows() const {
    int n = 0;
    for (int row = 0; row < comparison_.Table().RowCount(); ++row) {
      n += comparison_.Table().IsMarkedRow(row);
    }
    return n;
  }

  Selection Sides() const { return SelectionOf(comparison_, src_.Spec(), dst_.Spec()); }
  std::string S() const { return src_.path() + "/"; }
  std::string T() const { return dst_.path() + "/"; }

  void ExpectGaugeRanTo(int64_t max, int64_t peak) {
    EXPECT_EQ(gauge_.shown, 1);
    EXPECT_EQ(gauge_.max, max);
    EXPECT_EQ(gauge_.peak, peak);
    EXPECT_EQ(gauge_.progress, 0);
    EXPECT_FALSE(gauge_.visible);
  }

  BoxRecorder boxes_;
  TempTree src_, dst_;
  core::Comparison comparison_;
  RecordingGauge gauge_;
  CountingRelister relister_;
};

TEST_F(CommandTest, GuardsShowTheirBoxAndChangeNothing) {
  src_.File("a", "A");
  List();
  Mark({"a"});
  struct Case {
    std::string source, target;
    bool marked;
    std::string box;
  };
  const std::vector<Case> cases = {
      {"", dst_.Spec(), true, "Two directories not open."},
      {src_.Spec(), "", true, "Two directories not open."},
      // A caption with no directory would copy relative to wherever the program runs.
      {src_.Spec(), "*.*", true, "Two directories not open."},
      {src_.Spec("*.*"), src_.Spec("*.txt"), true, "Can't copy or move to same directory"},
      {src_.Spec(), dst_.Spec(), false, "Nothing check marked"},
  };
  for (const char* verb : {"Copy", "Move"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(verb) + " " + c.source + " -> " + c.target);
      boxes_.boxes.clear();
      comparison_.Table().SetMarked(core::Side::kSource, RowOf("a"), c.marked);
      CopyMove(TransferOf(verb), SelectionOf(comparison_, c.source, c.target), gauge_, relister_);
      EXPECT_EQ(BoxTexts(boxes_), BoxTexts({Info(c.box)}));
    }
  }
  boxes_.boxes.clear();
  DeleteMarked(Sides(), gauge_, relister_);
  EXPECT_EQ(BoxTexts(boxes_), BoxTexts({Info("Nothing check marked")}));

  EXPECT_EQ(relister_.calls, 0);
  EXPECT_EQ(gauge_.shown, 0);
  EXPECT_EQ(src_.Read("a"), "A");
  EXPECT_FALSE(dst_.Exists("a"));
}

TEST_F(CommandTest, DirectoriesDifferingInCaseAreNotTheSame) {
  TempTree base;
  base.Dir("Docs");
  base.Dir("docs");
  src_.File("a", "A");
  List();
  Mark({"a"});
  boxes_.answers = {BoxAnswer::kCancel};
  CopyMove(Transfer::kCopy, SelectionOf(comparison_, base / "Docs/*.*", base / "docs/*.*"), gauge_,
           relister_);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].kind, BoxKind::kConfirmation);
}

TEST_F(CommandTest, ConfirmationTextsAndCancelLeaveEverything) {
  for (const char* name : {"a", "b", "c"}) src_.File(name, name);
  List();
  struct Case {
    const char* verb;  // "Delete" runs the delete command
    std::vector<std::string_view> marks;
    std::string question;
  };
  const std::vector<Case> cases = {
      {"Copy", {"b"}, "Copy 1 check marked file(s) from\r" + S() + "\r to\r" + T()},
      {"Move", {"a", "b", "c"}, "Move 3 check marked file(s) from\r" + S() + "\r to\r" + T()},
      {"Delete", {"a", "c"}, "Delete 2 check marked file(s) from\r" + S()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    comparison_.Table().UnmarkAll();
    for (std::string_view m : c.marks) Mark({m});
    boxes_.boxes.clear();
    boxes_.answers = {BoxAnswer::kCancel};
    if (std::string_view(c.verb) == "Delete") {
      DeleteMarked(Sides(), gauge_, relister_);
    } else {
      CopyMove(TransferOf(c.verb), Sides(), gauge_, relister_);
    }
    EXPECT_EQ(BoxTexts(boxes_), BoxTexts({Confirm(c.question)}));
    EXPECT_EQ(MarkedRows(), static_cast<int>(c.marks.size()));
  }
  EXPECT_EQ(relister_.calls, 0);
  EXPECT_EQ(gauge_.shown, 0);
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_EQ(src_.Read(name), name);
    EXPECT_FALSE(dst_.Exists(name));
  }
}

TEST_F(CommandTest, CopySkipsReadOnlyTargetAndGaugeReachesThreeOfThree) {
  src_.File("a", "new a");
  src_.File("b", "new b");
  src_.File("Grüße c", "new c");
  dst_.File("b", "old b");
  dst_.SetMode("b", 0444);  // protected even when the test runs as root
  List();
  Mark({"a", "b", "Grüße c"});

  CopyMove(Transfer::kCopy, Sides(), gauge_, relister_);

  EXPECT_EQ(BoxTexts(boxes_),
            BoxTexts({Confirm("Copy 3 check marked file(s) from\r" + S() + "\r to\r" + T()),
                      Info("Can not Copy or Move ReadOnly file " + S() + "b to " + T() + "b")}));
  EXPECT_EQ(dst_.Read("a"), "new a");
  EXPECT_EQ(dst_.Read("b"), "old b");
  EXPECT_EQ(dst_.Read("Grüße c"), "new c");
  EXPECT_EQ(src_.Read("b"), "new b");
  ExpectGaugeRanTo(3, 3);
  EXPECT_EQ(relister_.calls, 1);
  EXPECT_EQ(MarkedRows(), 0);
  EXPECT_EQ(comparison_.List(core::Side::kTarget).Count(), 3u);
}

TEST_F(CommandTest, CopyStopsAtTheFirstFailure) {
  for (const char* name : {"a", "b", "c"}) src_.File(name, name);
  List();
  Mark({"a", "b", "c"});
  ::unlink((src_ / "b").c_str());  // deleted between the listing and the copy

  CopyMove(Transfer::kCopy, Sides(), gauge_, relister_);

  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(BoxTexts(boxes_)[1], "error: Could not copy " + S() + "b to " + T() +
                                     "b\rError Code = No such file or directory");
  EXPECT_EQ(dst_.Read("a"), "a");
  EXPECT_FALSE(dst_.Exists("b"));
  EXPECT_FALSE(dst_.Exists("c"));
  ExpectGaugeRanTo(3, 1);
  EXPECT_EQ(relister_.calls, 1);
  EXPECT_EQ(MarkedRows(), 0);
  EXPECT_EQ(comparison_.List(core::Side::kSource).Count(), 2u);
}

TEST_F(CommandTest, MoveReplacesWritableTargetAndSkipsReadOnlyFiles) {
  src_.File("a", "new a");
  dst_.File("a", "old a, longer");
  src_.File("b", "ro source");
  src_.SetMode("b", 0444);
  src_.File("c", "new c");
  dst_.File("c", "ro target");
  dst_.SetMode("c", 0444);
  src_.File("d", "d");
  List();
  Mark({"a", "b", "c", "d"});

  CopyMove(Transfer::kMove, Sides(), gauge_, relister_);

  EXPECT_EQ(BoxTexts(boxes_),
            BoxTexts({Confirm("Move 4 check marked file(s) from\r" + S() + "\r to\r" + T()),
                      Info("Can not Copy or Move ReadOnly file " + S() + "b to " + T() + "b"),
                      Info("Can not Copy or Move ReadOnly file " + S() + "c to " + T() + "c")}));
  EXPECT_FALSE(src_.Exists("a"));
  EXPECT_EQ(dst_.Read("a"), "new a");
  EXPECT_EQ(src_.Read("b"), "ro source");
  EXPECT_FALSE(dst_.Exists("b"));
  EXPECT_EQ(src_.Read("c"), "new c");
  EXPECT_EQ(dst_.Read("c"), "ro target");
  EXPECT_FALSE(src_.Exists("d"));
  EXPECT_EQ(dst_.Read("d"), "d");
  ExpectGaugeRanTo(4, 4);
  EXPECT_EQ(relister_.calls, 1);
  EXPECT_EQ(MarkedRows(), 0);
}

TEST_F(CommandTest, DeleteCarriesOnPastEveryFailure) {
  for (const char* name : {"a", "b", "c", "d", "e"}) src_.File(name, name);
  src_.SetMode("b", 0444);
  List();
  Mark({"a", "b", "c", "d"});  // e is not marked
  ::unlink((src_ / "d").c_str());

  DeleteMarked(Sides(), gauge_, relister_);

  EXPECT_EQ(
      BoxTexts(boxes_),
      BoxTexts({Confirm("Delete 4 check marked file(s) from\r" + S()),
                Info("Could not delete " + S() + "b\rError Code = Permission denied"),
                Info("Could not delete " + S() + "d\rError Code = No such file or directory")}));
  EXPECT_FALSE(src_.Exists("a"));
  EXPECT_EQ(src_.Read("b"), "b");
  EXPECT_FALSE(src_.Exists("c"));
  EXPECT_EQ(src_.Read("e"), "e");
  ExpectGaugeRanTo(4, 4);
  EXPECT_EQ(relister_.calls, 1);
  EXPECT_EQ(comparison_.List(core::Side::kSource).Count(), 2u);
  EXPECT_EQ(MarkedRows(), 0);
}

// A cause that hits file after file asks once whether to skip the rest like it or stop, and
// the command ends with one summary; another cause still gets its own first box.
TEST_F(CommandTest, ACauseThatRepeatsIsAskedAboutOnceAndSummarized) {
  TempTree data;
  testing::ScopedEnv data_home("XDG_DATA_HOME", data.path().c_str());
  const std::string denied = "\rError Code = Permission denied";
  const std::string trash_denied = " to the Trash: Permission denied";
  struct Case {
    const char* name;
    Removal removal;
    BoxAnswer repeat_answer;
    std::vector<BoxRequest> boxes;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"skip all",
       Removal::kDelete,
       BoxAnswer::kOk,
       {Confirm("Delete 7 check marked file(s) from\r" + S()),
        Info("Could not delete " + S() + "b1" + denied),
        Repeated("Could not delete " + S() + "b2" + denied),
        Info("Could not delete " + S() + "c\rError Code = No such file or directory"),
        Info("Deleted 2 of 7 file(s).\r5 file(s) not deleted:\r4: Permission denied\r"
             "1: No such file or directory")},
       {"b1", "b2", "b3", "b4"}},
      {"stop",
       Removal::kDelete,
       BoxAnswer::kCancel,
       {Confirm("Delete 7 check marked file(s) from\r" + S()),
        Info("Could not delete " + S() + "b1" + denied),
        Repeated("Could not delete " + S() + "b2" + denied),
        Info("Deleted 1 of 7 file(s).\r2 file(s) not deleted:\r2: Permission denied\r"
             "Stopped: 4 file(s) not tried.")},
       {"b1", "b2", "b3", "b4", "d"}},
      {"trash, skip all",
       Removal::kTrash,
       BoxAnswer::kOk,
       {Confirm("Move 7 check marked file(s) from " + S() + " to the Trash?"),
        Info("Could not move " + S() + "b1" + trash_denied),
        Repeated("Could not move " + S() + "b2" + trash_denied),
        Info("Could not move " + S() + "c to the Trash: No such file or directory"),
        Info("Moved to the Trash 2 of 7 file(s).\r5 file(s) not moved:\r4: Permission denied\r"
             "1: No such file or directory")},
       {"b1", "b2", "b3", "b4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"a", "b1", "b2", "b3", "b4", "c", "d"}) src_.File(name, name);
    for (const char* name : {"b1", "b2", "b3", "b4"}) src_.SetMode(name, 0444);
    List();
    Mark({"a", "b1", "b2", "b3", "b4", "c", "d"});
    ::unlink((src_ / "c").c_str());  // gone since the listing
    boxes_.boxes.clear();
    boxes_.answers = {BoxAnswer::kOk, BoxAnswer::kOk, c.repeat_answer};  // the first box takes one

    DeleteMarked(Sides(), gauge_, relister_, MessageBoxReport(), c.removal);

    EXPECT_EQ(BoxTexts(boxes_), BoxTexts(c.boxes));
    std::vector<std::string> kept;
    for (const char* name : {"a", "b1", "b2", "b3", "b4", "c", "d"}) {
      if (src_.Exists(name)) kept.push_back(name);
    }
    EXPECT_EQ(kept, c.kept);
    for (const std::string& name : kept) {
      ::chmod((src_ / name).c_str(), 0644);
      ::unlink((src_ / name).c_str());
    }
  }
}

// Keeping newer files skips each pair whose target is newer under the rule's time tolerance,
// copies or moves every other marked file, and names the skipped ones in a closing summary.
// Replacing any file, the default, replaces them all and sums nothing up.
TEST_F(CommandTest, KeepingNewerFilesSkipsThemAndNamesThemInTheSummary) {
  constexpr int64_t kTime = 1600000000;
  struct Case {
    const char* verb;
    Replacing replacing;
    std::vector<BoxRequest> boxes;
    std::vector<std::string> target_texts;  // edited, near, older, only
    std::vector<std::string> source_left;
  };
  const std::string skipped = "1 file(s) skipped, the target file being newer:\redited";
  const std::vector<Case> cases = {
      {"Copy",
       Replacing::kKeepNewer,
       {Confirm("Copy 4 check marked file(s) from\r" + S() + "\r to\r" + T()),
        Info("Copied 3 of 4 file(s).\r" + skipped)},
       {"edited backup", "near src", "older src", "only src"},
       {"edited", "near", "older", "only"}},
      {"Move",
       Replacing::kKeepNewer,
       {Confirm("Move 4 check marked file(s) from\r" + S() + "\r to\r" + T()),
        Info("Moved 3 of 4 file(s).\r" + skipped)},
       {"edited backup", "near src", "older src", "only src"},
       {"edited"}},
      {"Copy",
       Replacing::kAny,
       {Confirm("Copy 4 check marked file(s) from\r" + S() + "\r to\r" + T())},
       {"edited src", "near src", "older src", "only src"},
       {"edited", "near", "older", "only"}},
  };
  core::ComparisonRule rule;
  rule.time.tolerance_seconds = 2;  // "near": its target one second newer counts as the same
  comparison_.SetRule(rule);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + (c.replacing == Replacing::kAny ? " any" : " keep"));
    for (const char* name : {"edited", "near", "older", "only"}) {
      src_.File(name, std::string(name) + " src");
      src_.SetTime(name, kTime);
    }
    dst_.File("edited", "edited backup");
    dst_.SetTime("edited", kTime + 3600);
    dst_.File("near", "near backup");
    dst_.SetTime("near", kTime + 1);
    dst_.File("older", "older backup");
    dst_.SetTime("older", kTime - 3600);
    ::unlink((dst_ / "only").c_str());
    List();
    Mark({"edited", "near", "older", "only"});
    boxes_.boxes.clear();

    CopyMove(TransferOf(c.verb), Sides(), gauge_, relister_, RealPrimitives(), MessageBoxReport(),
             c.replacing);

    EXPECT_EQ(BoxTexts(boxes_), BoxTexts(c.boxes));
    std::vector<std::string> texts, left;
    for (const char* name : {"edited", "near", "older", "only"}) {
      texts.push_back(dst_.Read(name));
      if (src_.Exists(name)) left.push_back(name);
    }
    EXPECT_EQ(texts, c.target_texts);
    EXPECT_EQ(left, c.source_left);
    ExpectGaugeRanTo(4, 4);
    gauge_ = RecordingGauge();
  }
}

// Many skipped files: the first twenty by name, the rest counted.
TEST_F(CommandTest, ASummaryOfManySkippedFilesNamesTheFirstFew) {
  constexpr int64_t kTime = 1600000000;
  std::string named;
  for (int i = 0; i < 23; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "f%02d", i);
    src_.File(name, "old");
    src_.SetTime(name, kTime);
    dst_.File(name, "new");
    dst_.SetTime(name, kTime + 60);
    if (i < 20) named += std::string("\r") + name;
  }
  List();
  comparison_.Table().MarkAll(core::Side::kSource);
  CopyMove(Transfer::kCopy, Sides(), gauge_, relister_, RealPrimitives(), MessageBoxReport(),
           Replacing::kKeepNewer);
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(boxes_.boxes[1].text,
            "Copied 0 of 23 file(s).\r23 file(s) skipped, the target file "
            "being newer:" +
                named + "\rand 3 more.");
  EXPECT_EQ(dst_.Read("f22"), "new");
}

// A row whose name holds control characters acts on exactly that file: never on a name that
// looks the same once shown, such as one with a real '?' where the control character is.
TEST_F(CommandTest, NamesWithControlCharactersAreActedOnExactly) {
  const std::string report = "report\rfinal.txt", tabbed = "tab\tname", line = "new\nline";
  src_.File(report, "the report");
  src_.File("report?final.txt", "a look-alike");
  src_.File(tabbed, "tabbed");
  src_.File(line, "line");
  List();
  ASSERT_EQ(comparison_.List(core::Side::kSource).Count(), 4u);
  Mark({report, tabbed});

  CopyMove(Transfer::kCopy, Sides(), gauge_, relister_);
  EXPECT_EQ(testing::DirectoryNames(dst_.path()), (std::vector<std::string>{report, tabbed}));
  EXPECT_EQ(dst_.Read(report), "the report");

  Mark({line});
  CopyMove(Transfer::kMove, Sides(), gauge_, relister_);
  EXPECT_EQ(testing::DirectoryNames(dst_.path()), (std::vector<std::string>{line, report, tabbed}));
  EXPECT_FALSE(src_.Exists(line));

  Mark({report});
  DeleteMarked(Sides(), gauge_, relister_);
  EXPECT_EQ(testing::DirectoryNames(src_.path()),
            (std::vector<std::string>{"report?final.txt", tabbed}));
  EXPECT_EQ(src_.Read("report?final.txt"), "a look-alike");
}

TEST_F(CommandTest, EFCantMoveReachesTheDefaultErrorBoxAndTheWindowIsRelisted) {
  for (const char* name : {"a", "b", "c"}) src_.File(name, name);
  dst_.File("b", "old b");  // the rename of b fails, so the move looks at its attributes
  List();
  Mark({"a", "b", "c"});
  // b turns read-only after the command's own check: only the primitive can see it.
  FilePrimitives primitives = RealPrimitives();
  primitives.move = [&](const FileRef& source, const FileRef& target, platform::Placement placement,
                        CommandReport& report) {
    if (source.path.ends_with("/b")) ::chmod(source.path.c_str(), 0444);
    return MoveFileChecked(source, target, placement, report);
  };

  bool completed = platform::RunCommand(
      [&] { CopyMove(Transfer::kMove, Sides(), gauge_, relister_, primitives); });

  EXPECT_FALSE(completed);
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(BoxTexts(boxes_)[1], "error: Cannot move file " + S() + "b");
  EXPECT_EQ(dst_.Read("a"), "a");
  EXPECT_EQ(src_.Read("b"), "b");
  EXPECT_EQ(dst_.Read("b"), "old b");
  EXPECT_EQ(src_.Read("c"), "c");
  EXPECT_FALSE(dst_.Exists("c"));
  // The gauge is put away and the table shows what was moved.
  ExpectGaugeRanTo(3, 1);
  EXPECT_EQ(relister_.calls, 1);
  EXPECT_EQ(comparison_.List(core::Side::kSource).Count(), 2u);
}

TEST_F(CommandTest, CopiedPairsShowAsAlikeInDifferentFilesMode) {
  src_.File("odd", "seconds");
  src_.SetTime("odd", 1'600'000'003, 999'999'999);
  src_.File("plain", "x");
  dst_.File("plain", "older");
  dst_.SetTime("plain", 1'500'000'000);
  comparison_.Match(core::MatchMode::kDifferentFiles);
  List();
  ASSERT_EQ(comparison_.Table().RowCount(), 2);
  Mark({"odd", "plain"});

  CopyMove(Transfer::kCopy, Sides(), gauge_, relister_);

  const core::ComparisonTable& table = comparison_.Table();
  EXPECT_EQ(table.RowCount(), 1);
  EXPECT_FALSE(table.HoldsFile(core::Side::kSource, 0));
  EXPECT_FALSE(table.HoldsFile(core::Side::kTarget, 0));
  EXPECT_EQ(comparison_.List(core::Side::kTarget).Count(), 2u);
}

TEST_F(CommandTest, FifoAppearingAfterTheListingIsRefusedWithoutBlocking) {
  src_.File("x", "was a file");
  dst_.File("x", "old");
  List();
  Mark({"x"});
  ::unlink((src_ / "x").c_str());
  src_.Fifo("x");

  ::alarm(20);  // a blocking open would hang here; the alarm ends the test as a failure
  CopyMove(Transfer::kCopy, Sides(), gauge_, relister_);
  ::alarm(0);

  // The name holds something else than the row showed: it is named, and never opened.
  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(BoxTexts(boxes_)[1],
            "info: " + S() + "x changed since it was listed; press F5 to list again");
  EXPECT_EQ(dst_.Read("x"), "old");
  EXPECT_EQ(relister_.calls, 1);
}

// A target that is the source folder under another path is the same directory; a file that
// is one file under both names is refused as such, and never truncated.
TEST_F(CommandTest, SameFolderOrFileUnderAnotherNameIsRefusedAndNeverTruncated) {
  src_.File("a", "precious contents");
  TempTree links;
  links.Symlink("same", src_.path());
  CountingRelister relister(comparison_, src_.Spec(), links / "same/*.*");
  relister.ListWithoutCounting();
  Mark({"a"});
  const Selection sides = SelectionOf(comparison_, src_.Spec(), links / "same/*.*");

  CopyMove(Transfer::kCopy, sides, gauge_, relister);
  CopyMove(Transfer::kMove, sides, gauge_, relister);

  EXPECT_EQ(BoxTexts(boxes_), BoxTexts({Info("Can't copy or move to same directory"),
                                        Info("Can't copy or move to same directory")}));
  EXPECT_EQ(src_.Read("a"), "precious contents");
  EXPECT_EQ(relister.calls, 0);
  EXPECT_EQ(MarkedRows(), 1);

  // One file under a name on each side: a pair row whose copy would truncate its own source.
  ASSERT_EQ(::link((src_ / "a").c_str(), (dst_ / "a").c_str()), 0);
  for (const char* verb : {"Copy", "Move"}) {
    SCOPED_TRACE(verb);
    List();
    Mark({"a"});
    boxes_.boxes.clear();
    CopyMove(TransferOf(verb), Sides(), gauge_, relister_);
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(BoxTexts(boxes_)[1], "error: Could not copy " + S() + "a to " + T() +
                                       "a\rError Code = Source and destination are the same file");
    EXPECT_EQ(src_.Read("a"), "precious contents");
    EXPECT_EQ(dst_.Read("a"), "precious contents");
  }
}

TEST_F(CommandTest, TargetLinkPointingOutsideIsReplacedAndItsFileUntouched) {
  TempTree outside;
  outside.File("writable", "outside file");
  outside.File("readonly", "outside read-only");
  outside.SetMode("readonly", 0444);
  src_.File("w", "new w");
  src_.File("r", "new r");
  dst_.Symlink("w", outside / "writable");
  dst_.Symlink("r", outside / "readonly");
  List();
  Mark({"w", "r"});

  CopyMove(Transfer::kCopy, Sides(), gauge_, relister_);

  struct stat st;
  ASSERT_EQ(::lstat((dst_ / "w").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(dst_.Read("w"), "new w");
  EXPECT_EQ(outside.Read("writable"), "outside file");
  // A link to a read-only file counts as read-only, as the listing shows it.
  EXPECT_EQ(BoxTexts(boxes_)[1],
            "info: Can not Copy or Move ReadOnly file " + S() + "r to " + T() + "r");
  EXPECT_EQ(outside.Read("readonly"), "outside read-only");
  ASSERT_EQ(::lstat((dst_ / "r").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A one-sided row creates its file: one that has taken the name since the listing stays.
TEST_F(CommandTest, OneSidedRowNeverReplacesAFileThatAppeared) {
  for (const char* verb : {"Copy", "Move"}) {
    for (bool unnamed : {true, false}) {
      SCOPED_TRACE(std::string(verb) + (unnamed ? ", unnamed" : ", named") + " temporary");
      platform::SetUnnamedCopies(unnamed);
      for (const std::string& name : testing::DirectoryNames(dst_.path())) {
        ::unlink((dst_ / name).c_str());
      }
      for (const char* name : {"a", "b", "c"}) src_.File(name, std::string("new ") + name);
      List();
      Mark({"a", "b", "c"});
      dst_.File("b", "appeared since the listing");
      boxes_.boxes.clear();

      CopyMove(TransferOf(verb), Sides(), gauge_, relister_);

      ASSERT_EQ(boxes_.boxes.size(), 2u);
      EXPECT_EQ(BoxTexts(boxes_)[1],
                "error: Could not copy " + S() + "b to " + T() + "b\rError Code = File exists");
      EXPECT_EQ(dst_.Read("a"), "new a");
      EXPECT_EQ(dst_.Read("b"), "appeared since the listing");
      EXPECT_FALSE(dst_.Exists("c"));
      EXPECT_EQ(src_.Read("b"), "new b");
      EXPECT_EQ(src_.Exists("a"), std::string(verb) == "Copy");
      EXPECT_EQ(testing::DirectoryNames(dst_.path()), (std::vector<std::string>{"a", "b"}));
    }
  }
  platform::SetUnnamedCopies(true);
}

// A pair row acts on the target cell's own file, whose name may differ from the source's in
// letter case or in Unicode normalization: that file is replaced, no second one added beside.
TEST_F(CommandTest, PairRowReplacesTheFileItsTargetCellShows) {
  const std::string nfc = "caf\xC3\xA9.txt";   // é as one character
  const std::string nfd = "cafe\xCC\x81.txt";  // e and a combining acute accent
  src_.File("Report.txt", "new report");
  src_.File(nfc, "new cafe");
  src_.File("Plan.txt", "new plan");
  dst_.File("report.txt", "old report");
  dst_.File(nfd, "old cafe");
  dst_.File("PLAN.TXT", "read-only plan");
  dst_.SetMode("PLAN.TXT", 0444);
  List();
  ASSERT_EQ(comparison_.Table().RowCount(), 3);
  for (int row = 0; row < 3; ++row) {
    ASSERT_TRUE(comparison_.Table().HoldsFile(core::Side::kTarget, row)) << "row " << row;
  }
  Mark({"Report.txt", nfc, "Plan.txt"});

  CopyMove(Transfer::kCopy, Sides(), gauge_, relister_);

  // The read-only test looks at the same file the copy would replace.
  EXPECT_EQ(BoxTexts(boxes_),
            BoxTexts({Confirm("Copy 3 check marked file(s) from\r" + S() + "\r to\r" + T()),
                      Info("Can not Copy or Move ReadOnly file " + S() + "Plan.txt to " + T() +
                           "PLAN.TXT")}));
  EXPECT_EQ(testing::DirectoryNames(dst_.path()),
            (std::vector<std::string>{"PLAN.TXT", nfd, "report.txt"}));
  EXPECT_EQ(dst_.Read("report.txt"), "new report");
  EXPECT_EQ(dst_.Read(nfd), "new cafe");
  EXPECT_EQ(dst_.Read("PLAN.TXT"), "read-only plan");

  // A move of the pair goes the same way and takes the source away.
  List();
  Mark({"Report.txt"});
  CopyMove(Transfer::kMove, Sides(), gauge_, relister_);
  EXPECT_FALSE(src_.Exists("Report.txt"));
  EXPECT_EQ(testing::DirectoryNames(dst_.path()),
            (std::vector<std::string>{"PLAN.TXT", nfd, "report.txt"}));
  EXPECT_EQ(dst_.Read("report.txt"), "new report");
}

// The source's read-only bit is read again just before the rename: a file made read-only after
// the command looked is not moved, even to a free name that the rename alone would take.
TEST_F(CommandTest, SourceMadeReadOnlyJustBeforeTheRenameIsNotMoved) {
  src_.File("a", "a");
  src_.File("b", "b");
  List();
  Mark({"a", "b"});
  FilePrimitives primitives = RealPrimitives();
  primitives.move = [&](const FileRef& source, const FileRef& target, platform::Placement placement,
                        CommandReport& report) {
    if (source.path.ends_with("/b")) ::chmod(source.path.c_str(), 0444);
    return MoveFileChecked(source, target, placement, report);
  };

  EXPECT_FALSE(platform::RunCommand(
      [&] { CopyMove(Transfer::kMove, Sides(), gauge_, relister_, primitives); }));

  ASSERT_EQ(boxes_.boxes.size(), 2u);
  EXPECT_EQ(BoxTexts(boxes_)[1], "error: Cannot move file " + S() + "b");
  EXPECT_EQ(dst_.Read("a"), "a");
  EXPECT_EQ(src_.Read("b"), "b");
  EXPECT_EQ(testing::DirectoryNames(dst_.path()), std::vector<std::string>{"a"});
}

// What has taken a listed file's name since the listing is refused, not moved; a symbolic link
// is moved as the file it points to, so it never comes to point at another file.
TEST_F(CommandTest, MoveTakesOnlyTheFileTheListingShowed) {
  struct Case {
    const char* what;
    std::function<void(TempTree&)> replace;  // turns src/"x" into something else
  };
  const std::vector<Case> cases = {
      {"a directory tree",
       [](TempTree& t) {
         t.Dir("x");
         t.File("x/inner", "inner file");
       }},
      {"a FIFO", [](TempTree& t) { t.Fifo("x"); }},
      {"another file", [](TempTree& t) { t.File("x", "a file written after the listing"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    src_.File("x", "listed file");
    List();
    Mark({"x"});
    ::unlink((src_ / "x").c_str());
    c.replace(src_);
    boxes_.boxes.clear();

    ::alarm(20);  // a blocking open of the FIFO would hang here
    CopyMove(Transfer::kMove, Sides(), gauge_, relister_);
    ::alarm(0);

    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(BoxTexts(boxes_)[1],
              "info: " + S() + "x changed since it was listed; press F5 to list again");
    EXPECT_TRUE(src_.Exists("x"));
    EXPECT_EQ(testing::DirectoryNames(dst_.path()), std::vector<std::string>{});
    std::filesystem::remove_all(src_ / "x");
  }
  EXPECT_EQ(testing::DirectoryNames(src_.path()), std::vector<std::string>{});

  // A relative link whose name, moved as it stands, would point at the target's own "data".
  src_.File("data", "source data");
  src_.Symlink("link", "data");
  dst_.File("data", "target data");
  List();
  Mark({"link"});
  boxes_.boxes.clear();
  CopyMove(Transfer::kMove, Sides(), gauge_, relister_);
  EXPECT_EQ(boxes_.boxes.size(), 1u);
  struct stat st;
  ASSERT_EQ(::lstat((dst_ / "link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(dst_.Read("link"), "source data");
  EXPECT_FALSE(src_.Exists("link"));
  EXPECT_EQ(src_.Read("data"), "source data");
  EXPECT_EQ(dst_.Read("data"), "target data");
}

// Removes every name in the directory.
void Empty(const TempTree& tree) {
  for (const std::string& name : testing::DirectoryNames(tree.path())) {
    ::unlink((tree / name).c_str());
  }
}

// Another file under a listed name, written after the listing: each command keeps it, says
// so by name, and goes on (Delete) or stops (Copy, Move) as its failure rule says.
TEST_F(CommandTest, ACommandTouchesOnlyTheFilesItsRowsShowed) {
  struct Case {
    const char* what;
    const char* verb;                                          // "Copy", "Move" or "Delete"
    std::function<void(TempTree& src, TempTree& dst)> change;  // after the listing, to "b"
    bool target_changed;  // the box names the target's "b", else the source's
  };
  // A file of the same size and time, but another file, renamed onto the name: known by its
  // inode.
  const auto same_look = [](TempTree& tree) {
    struct stat st {};
    ::stat((tree / "b").c_str(), &st);
    tree.File("b.new", tree.Read("b"));
    tree.SetTime("b.new", st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    ::rename((tree / "b.new").c_str(), (tree / "b").c_str());
  };
  const std::vector<Case> cases = {
      {"Delete, source of another size", "Delete",
       [](TempTree& s, TempTree&) { s.File("b", "a file that came later"); }, false},
      {"Delete, source of the same size and time", "Delete",
       [&](TempTree& s, TempTree&) { same_look(s); }, false},
      {"Copy, source rewritten", "Copy",
       [](TempTree& s, TempTree&) { s.File("b", "a file that came later"); }, false},
      {"Copy, target rewritten", "Copy",
       [](TempTree&, TempTree& d) { d.File("b", "the target, written later"); }, true},
      {"Move, target of the same size and time", "Move",
       [&](TempTree&, TempTree& d) { same_look(d); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Empty(src_);
    Empty(dst_);
    for (const char* name : {"a", "b", "c"}) src_.File(name, std::string(1, char(name[0] - 32)));
    dst_.File("b", "old");
    List();
    Mark({"a", "b", "c"});
    c.change(src_, dst_);
    const std::string before_src = src_.Read("b"), before_dst = dst_.Read("b");
    boxes_.boxes.clear();
    const std::string verb = c.verb;
    if (verb == "Delete") {
      DeleteMarked(Sides(), gauge_, relister_);
    } else {
      CopyMove(TransferOf(verb), Sides(), gauge_, relister_);
    }
    const std::string changed = (c.target_changed ? T() : S()) + "b";
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(BoxTexts(boxes_)[1],
              "info: " + changed + " changed since it was listed; press F5 to list again");
    EXPECT_EQ(src_.Read("b"), before_src);
    EXPECT_EQ(dst_.Read("b"), before_dst);
    // Delete goes on past the kept file; Copy and Move stop at it.
    const bool carried_on = verb == "Delete";
    EXPECT_EQ(src_.Exists("c"), !carried_on || verb == "Copy");
    EXPECT_EQ(dst_.Exists("c"), false);
    EXPECT_EQ(src_.Exists("a"), verb == "Copy");
    EXPECT_EQ(testing::DirectoryNames(src_.path()).size(), verb == "Delete" ? 1u
                                                           : verb == "Copy" ? 3u
                                                                            : 2u);
  }
}

// A listed folder whose path leads elsewhere by the time of the command (renamed away and a
// link to another folder put in its place) gets nothing, and nor does the other folder.
TEST_F(CommandTest, AFolderThatIsNoLongerTheListedOneEndsTheCommand) {
  TempTree base, elsewhere;
  base.Dir("target");
  src_.File("a", "A");
  CountingRelister relister(comparison_, src_.Spec(), base / "target/*.*");
  for (const char* verb : {"Copy", "Move", "Delete"}) {
    SCOPED_TRACE(verb);
    ::unlink((base / "target").c_str());
    ::rmdir((base / "target.away").c_str());
    ::mkdir((base / "target").c_str(), 0755);
    relister.ListWithoutCounting();
    Mark({"a"});
    // Delete is judged by the source folder, the others by the target.
    const std::string moved = std::string(verb) == "Delete" ? src_.path() : base / "target";
    const std::string listed_path = moved;
    ASSERT_EQ(::rename(moved.c_str(), (base / "target.away").c_str()), 0);
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), listed_path.c_str()), 0);
    boxes_.boxes.clear();
    const Selection sides = SelectionOf(comparison_, src_.Spec(), base / "target/*.*");
    if (std::string(verb) == "Delete") {
      DeleteMarked(sides, gauge_, relister);
    } else {
      CopyMove(TransferOf(verb), sides, gauge_, relister);
    }
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_EQ(BoxTexts(boxes_)[1],
              "info: " + listed_path + "/ changed since it was listed; press F5 to list again");
    EXPECT_EQ(testing::DirectoryNames(elsewhere.path()), std::vector<std::string>{});
    if (std::string(verb) == "Delete") {
      // The source folder back where it was.
      ::unlink(src_.path().c_str());
      ASSERT_EQ(::rename((base / "target.away").c_str(), src_.path().c_str()), 0);
    }
    EXPECT_EQ(src_.Read("a"), "A");
  }
}

// On a target that compares names ignoring case, as external disks are mounted, two source
// names are one target name: the second one-sided row must not overwrite the first's copy.
TEST_F(CommandTest, CaseInsensitiveTargetNeverLetsOneFileOverwriteAnother) {
  TempTree images;
  ChildReport report = RunInChild([&](ChildReport& r) {
    if (std::string why = testing::EnterPrivateMounts(); !why.empty()) return r.Skip(why);
    const std::string why = testing::MountForeign(testing::ForeignFileSystem::kNtfsIgnoringCase,
                                                  images / "ntfs.img", dst_.path());
    if (!why.empty()) return r.Skip(why);
    for (const char* verb : {"Copy", "Move"}) {
      const std::string label = std::string(verb) + ": ";
      Empty(dst_);
      src_.File("Case.txt", "upper");
      src_.File("case.txt", "lower");
      List();
      Mark({"Case.txt", "case.txt"});
      boxes_.boxes.clear();

      CopyMove(TransferOf(verb), Sides(), gauge_, relister_);

      const std::vector<std::string> texts = BoxTexts(boxes_);
      r.Expect(texts.size() == 2 && texts[1] == "error: Could not copy " + S() + "case.txt to " +
                                                    T() + "case.txt\rError Code = File exists",
               label + "boxes: " + (texts.size() > 1 ? texts[1] : "none after the confirmation"));
      r.Expect(testing::DirectoryNames(dst_.path()).size() == 1,
               label + "the target holds other than one file");
      r.Expect(dst_.Read("Case.txt") == "upper", label + "the first copy was overwritten");
      r.Expect(src_.Read("case.txt") == "lower", label + "the second source is gone");
      r.Expect(src_.Exists("Case.txt") == (std::string(verb) == "Copy"),
               label + "the first source is where it should not be");
    }
    testing::UnmountForeign(dst_.path());
  });
  testing::ExpectReport(report);
}

// A FAT stick keeps no Unix mode or owner and no hard links: copies and moves onto and within
// it still succeed, with the modification time as FAT keeps it (two-second steps).
TEST_F(CommandTest, FatTargetTakesCopiesAndMoves) {
  TempTree images;
  src_.File("report.txt", "report data");
  src_.SetMode("report.txt", 0640);
  src_.SetTime("report.txt", 1'600'000'001, 500'000'000);
  src_.File("moved.txt", "moved data");
  ChildReport report = RunInChild([&](ChildReport& r) {
    if (std::string why = testing::EnterPrivateMounts(); !why.empty()) return r.Skip(why);
    const std::string why =
        testing::MountForeign(testing::ForeignFileSystem::kFat, images / "fat.img", dst_.path());
    if (!why.empty()) return r.Skip(why);
    for (bool unnamed : {true, false}) {
      platform::SetUnnamedCopies(unnamed);
      const std::string label = unnamed ? "unnamed temporary: " : "named temporary: ";
      Empty(dst_);
      src_.File("moved.txt", "moved data");
      List();
      Mark({"report.txt", "moved.txt"});
      boxes_.boxes.clear();
      CopyMove(Transfer::kCopy, Sides(), gauge_, relister_);
      // Again, now onto the pair rows the first copy made.
      src_.File("report.txt", "report data, new");
      src_.SetTime("report.txt", 1'600'000'001, 0);
      List();
      Mark({"report.txt"});
      CopyMove(Transfer::kCopy, Sides(), gauge_, relister_);
      Mark({"moved.txt"});
      ::unlink((dst_ / "moved.txt").c_str());
      CopyMove(Transfer::kMove, Sides(), gauge_, relister_);

      std::string texts;
      for (const std::string& t : BoxTexts(boxes_)) texts += t + " | ";
      r.Expect(boxes_.boxes.size() == 3, label + "boxes: " + texts);
      r.Expect(dst_.Read("report.txt") == "report data, new", label + "report.txt not copied");
      r.Expect(dst_.Read("moved.txt") == "moved data", label + "moved.txt not moved");
      r.Expect(!src_.Exists("moved.txt"), label + "the moved source is still there");
      // A move within the stick is a rename, though FAT knows neither the no-replace flag nor
      // hard links.
      ::rmdir((dst_ / "sub").c_str());
      r.Expect(::mkdir((dst_ / "sub").c_str(), 0755) == 0, label + "mkdir on the stick");
      r.Expect(MoveFileChecked(dst_ / "report.txt", dst_ / "sub/renamed.txt",
                               platform::Placement::kCreate),
               label + "move within the stick failed");
      // Read back from the disk, not from what the kernel remembers of the copy.
      testing::UnmountForeign(dst_.path());
      const std::string again = testing::MountForeign(testing::ForeignFileSystem::kFat,
                                                      images / "fat.img", dst_.path(), false);
      if (!again.empty()) return r.Expect(false, again);
      struct stat st {};
      const bool stated = ::stat((dst_ / "sub/renamed.txt").c_str(), &st) == 0;
      r.Expect(stated && st.st_mtim.tv_sec >= 1'600'000'000 && st.st_mtim.tv_sec <= 1'600'000'002,
               label + "modification time " + std::to_string(st.st_mtim.tv_sec));
      r.Expect(dst_.Read("sub/renamed.txt") == "report data, new", label + "renamed file");
      r.Expect(
          testing::DirectoryNames(dst_.path()) == std::vector<std::string>{"moved.txt", "sub"} &&
              testing::DirectoryNames(dst_ / "sub") == std::vector<std::string>{"renamed.txt"},
          label + "a temporary file is left");
      ::unlink((dst_ / "sub/renamed.txt").c_str());
    }
    testing::UnmountForeign(dst_.path());
  });
  testing::ExpectReport(report);
}

// Rows named by their path below the side's folder, built from the real files as a listing of
// subfolders shows them, so the commands can be tried on them before and after a change.
class TreeCommandTest : public CommandTest {
 protected:
  // Adds a row of the named files (an empty name: no file on that side) and marks it.
  void Row(std::string_view source_name, std::string_view target_name) {
    if (!started_) table_.Clear();
    started_ = true;
    testing::AppendRow(table_, Listed(src_, source_name), Listed(dst_, target_name));
    testing::LowerRowCount(table_);
    table_.SetMarked(core::Side::kSource, table_.RowCount() - 1, true);
  }

  Selection TreeSides() const {
    return {src_.Spec(), dst_.Spec(), table_, FolderIdentity(src_), FolderIdentity(dst_)};
  }

  static platform::FileIdentity FolderIdentity(const TempTree& tree) {
    struct stat st {};
    ::stat(tree.path().c_str(), &st);
    return platform::FileIdentity::Of(st);
  }

  const core::FileEntry* Listed(const TempTree& tree, std::string_view name) {
    if (name.empty()) return nullptr;
    core::FileFacts facts;
    const std::optional<struct stat> st = StatBelow(tree, name);
    EXPECT_TRUE(st) << name;
    if (st) facts.identity = platform::FileIdentity::Of(*st);
    return entries_.Entry(name, 1, facts);
  }

  // A file below a tree reached a folder at a time, as no whole path may reach it.
  static std::optional<struct stat> StatBelow(const TempTree& tree, std::string_view name,
                                              std::string* contents = nullptr) {
    base::UniqueFd folder(::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY));
    size_t start = 0;
    for (size_t slash; (slash = name.find('/', start)) != std::string_view::npos;
         start = slash + 1) {
      const std::string component(name.substr(start, slash - start));
      folder.Reset(::openat(folder.get(), component.c_str(), O_RDONLY | O_DIRECTORY));
      if (!folder.valid()) return std::nullopt;
    }
    const std::string leaf(name.substr(start));
    struct stat st;
    if (::fstatat(folder.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (contents) {
      base::UniqueFd file(::openat(folder.get(), leaf.c_str(), O_RDONLY));
      char buffer[256];
      contents->clear();
      for (ssize_t n; file.valid() && (n = ::read(file.get(), buffer, sizeof buffer)) > 0;) {
        contents->append(buffer, static_cast<size_t>(n));
      }
    }
    return st;
  }

  static std::string ReadBelow(const TempTree& tree, std::string_view name) {
    std::string contents;
    return StatBelow(tree, name, &contents) ? contents : "<missing>";
  }

  // Every path below the tree, folders ending in '/', sorted: shows what a command made or
  // left behind, a temporary file too.
  static std::vector<std::string> Everything(const TempTree& tree) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.path())) {
      std::string path = entry.path().string().substr(tree.path().size() + 1);
      if (entry.is_directory() && !entry.is_symlink()) path += "/";
      paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  mode_t ModeOf(const std::string& path) const {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }

  core::ComparisonTable table_;
  testing::TableEntries entries_;
  bool started_ = false;
};

// Copy and Move make the folders a file's path needs on the target, each with its source
// folder's mode, and then go by the rules of one folder: a one-sided row creates its file, a
// pair row replaces the target cell's own file.
TEST_F(TreeCommandTest, CopyAndMoveMakeTheMissingFoldersWithTheSourceModes) {
  for (const char* verb : {"Copy", "Move"}) {
    SCOPED_TRACE(verb);
    for (const std::string& name : testing::DirectoryNames(src_.path())) {
      std::filesystem::remove_all(src_ / name);
    }
    for (const std::string& name : testing::DirectoryNames(dst_.path())) {
      std::filesystem::remove_all(dst_ / name);
    }
    entries_ = {};
    started_ = false;
    boxes_.boxes.clear();
    src_.File("a.txt", "new a");
    src_.Dir("Sub");
    src_.File("Sub/b.txt", "new b");
    src_.Dir("Sub/deep");
    src_.File("Sub/deep/c.txt", "new c");
    src_.SetMode("Sub/deep", 0750);
    src_.Dir("locked");
    src_.File("locked/d.txt", "new d");
    src_.SetMode("locked", 0555);
    dst_.Dir("SUB");
    dst_.SetMode("SUB", 0700);
    dst_.File("SUB/B.TXT", "old b, longer");
    Row("a.txt", "");
    Row("Sub/b.txt", "SUB/B.TXT");
    Row("Sub/deep/c.txt", "");
    Row("locked/d.txt", "");

    CopyMove(TransferOf(verb), TreeSides(), gauge_, relister_);

    EXPECT_EQ(BoxTexts(boxes_),
              BoxTexts({Confirm(std::string(verb) + " 4 check marked file(s) from\r" + S() +
                                "\r to\r" + T())}));
    // The new file of a paired folder goes into the target's own spelling of it.
    EXPECT_EQ(Everything(dst_),
              (std::vector<std::string>{"SUB/", "SUB/B.TXT", "SUB/deep/", "SUB/deep/c.txt", "a.txt",
                                        "locked/", "locked/d.txt"}));
    EXPECT_EQ(dst_.Read("SUB/B.TXT"), "new b");
    EXPECT_EQ(dst_.Read("SUB/deep/c.txt"), "new c");
    EXPECT_EQ(dst_.Read("locked/d.txt"), "new d");
    EXPECT_EQ(ModeOf(dst_ / "SUB"), 0700u);  // a folder there keeps its own mode
    EXPECT_EQ(ModeOf(dst_ / "SUB/deep"), 0750u);
    EXPECT_EQ(ModeOf(dst_ / "locked"), 0755u);  // and the owner may fill it
    // A move takes the files and leaves the folders.
    if (std::string(verb) == "Move") {
      src_.SetMode("locked", 0755);
      EXPECT_EQ(Everything(src_), (std::vector<std::string>{"Sub/", "Sub/deep/", "locked/"}));
    } else {
      EXPECT_EQ(src_.Read("Sub/deep/c.txt"), "new c");
    }
    ExpectGaugeRanTo(4, 4);
    gauge_ = {};
  }
}

// A copy that fails in folders made for it takes them away again; a folder that was there, or
// that holds a file, stays.
TEST_F(TreeCommandTest, AFailedCopyLeavesNoFolderItMade) {
  src_.Dir("old");
  src_.Dir("old/new");
  src_.Dir("old/new/deeper");
  dst_.Dir("old");
  FilePrimitives primitives = RealPrimitives();
  primitives.copy = primitives.move = [&](const FileRef& source, const FileRef& target,
                                          platform::Placement placement, CommandReport& report) {
    ::unlink((src_ / "old/new/deeper/a.txt").c_str());  // gone once its folders are made
    return CopyFileChecked(source, target, placement, report);
  };
  for (const char* verb : {"Copy", "Move"}) {
    SCOPED_TRACE(verb);
    src_.File("old/new/deeper/a.txt", "a");
    entries_ = {};
    started_ = false;
    Row("old/new/deeper/a.txt", "");
    boxes_.boxes.clear();
    CopyMove(TransferOf(verb), TreeSides(), gauge_, relister_, primitives);
    EXPECT_EQ(BoxTexts(boxes_).back(), "error: Could not copy " + S() + "old/new/deeper/a.txt to " +
                                           T() +
                                           "old/new/deeper/a.txt\rError Code = No such "
                                           "file or directory");
    EXPECT_EQ(Everything(dst_), std::vector<std::string>{"old/"});
  }
}

// Delete removes the files of the rows, never a folder, also not one it leaves empty.
TEST_F(TreeCommandTest, DeleteRemovesFilesAndNeverAFolder) {
  src_.Dir("sub");
  src_.File("sub/b.txt", "b");
  src_.Dir("sub/deep");
  src_.File("sub/deep/c.txt", "c");
  src_.File("sub/deep/kept.txt", "not marked");
  src_.Dir("sub/deep/empty");
  Row("sub/b.txt", "");
  Row("sub/deep/c.txt", "");

  DeleteMarked(TreeSides(), gauge_, relister_);

  EXPECT_EQ(BoxTexts(boxes_), BoxTexts({Confirm("Delete 2 check marked file(s) from\r" + S())}));
  EXPECT_EQ(Everything(src_), (std::vector<std::string>{"sub/", "sub/deep/", "sub/deep/empty/",
                                                        "sub/deep/kept.txt"}));
  ExpectGaugeRanTo(2, 2);

  // Into the trash the same: the file goes, its folder stays, and the trash knows its path.
  TempTree data;
  testing::ScopedEnv data_home("XDG_DATA_HOME", data.path().c_str());
  entries_ = {};
  started_ = false;
  boxes_.boxes.clear();
  Row("sub/deep/kept.txt", "");
  DeleteMarked(TreeSides(), gauge_, relister_, MessageBoxReport(), Removal::kTrash);
  EXPECT_EQ(BoxTexts(boxes_),
            BoxTexts({Confirm("Move 1 check marked file(s) from " + S() + " to the Trash?")}));
  EXPECT_EQ(Everything(src_), (std::vector<std::string>{"sub/", "sub/deep/", "sub/deep/empty/"}));
  EXPECT_EQ(data.Read("Trash/files/kept.txt"), "not marked");
  EXPECT_NE(
      data.Read("Trash/info/kept.txt.trashinfo").find("\nPath=" + S() + "sub/deep/kept.txt\n"),
      std::string::npos);
}

// A folder on a row's path swapped for a link after the listing, or found to be a file or a
// FIFO where a folder is needed: nothing is written or removed through it or outside the tree,
// and a box names it.
TEST_F(TreeCommandTest, AFolderOnThePathThatIsNoFolderNowGetsNothing) {
  TempTree outside;
  struct Case {
    const char* what;
    const char* verb;
    std::function<void(TempTree& src, TempTree& dst)> change;  // after the listing
    std::string box;
  };
  const std::vector<Case> cases = {
      {"a listed target folder swapped for a link", "Copy",
       [&](TempTree&, TempTree& d) {
         ::rename((d / "sub").c_str(), (d / "sub.away").c_str());
         d.Symlink("sub", outside.path());
       },
       "info: " + T() + "sub/ changed since it was listed; press F5 to list again"},
      {"a deeper target folder swapped for a link", "Move",
       [&](TempTree&, TempTree& d) {
         ::rename((d / "sub/deep").c_str(), (d / "deep.away").c_str());
         d.Symlink("sub/deep", outside.path());
       },
       "info: " + T() + "sub/deep/ changed since it was listed; press F5 to list again"},
      {"a target folder made a file", "Copy",
       [&](TempTree&, TempTree& d) {
         std::filesystem::remove_all(d / "sub");
         d.File("sub", "a file in the folder's place");
       },
       "info: " + T() + "sub/ changed since it was listed; press F5 to list again"},
      {"a source folder swapped for a link", "Move",
       [&](TempTree& s, TempTree&) {
         ::rename((s / "sub").c_str(), (s / "sub.away").c_str());
         s.Symlink("sub", (s / "sub.away").c_str());
       },
       "info: " + S() + "sub/ changed since it was listed; press F5 to list again"},
      {"a source folder swapped for a FIFO", "Copy",
       [&](TempTree& s, TempTree&) {
         ::rename((s / "sub").c_str(), (s / "sub.away").c_str());
         s.Fifo("sub");
       },
       "info: " + S() + "sub/ changed since it was listed; press F5 to list again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (TempTree* tree : {&src_, &dst_, &outside}) {
      for (const std::string& name : testing::DirectoryNames(tree->path())) {
        std::filesystem::remove_all(*tree / name);
      }
    }
    entries_ = {};
    started_ = false;
    boxes_.boxes.clear();
    for (TempTree* tree : {&src_, &dst_}) {
      tree->Dir("sub");
      tree->Dir("sub/deep");
      tree->File("sub/deep/c.txt", tree == &src_ ? "new c" : "old c");
    }
    outside.File("c.txt", "outside c");
    outside.Dir("deep");
    outside.File("deep/c.txt", "outside deep c");
    Row("sub/deep/c.txt", "sub/deep/c.txt");
    c.change(src_, dst_);
    const std::vector<std::string> source_before = Everything(src_);

    ::alarm(20);  // an open of the FIFO would block
    CopyMove(TransferOf(c.verb), TreeSides(), gauge_, relister_);
    ::alarm(0);

    EXPECT_EQ(BoxTexts(boxes_).size(), 2u);
    EXPECT_EQ(BoxTexts(boxes_).back(), c.box);
    EXPECT_EQ(Everything(outside), (std::vector<std::string>{"c.txt", "deep/", "deep/c.txt"}));
    EXPECT_EQ(outside.Read("c.txt"), "outside c");
    EXPECT_EQ(outside.Read("deep/c.txt"), "outside deep c");
    EXPECT_EQ(Everything(src_), source_before);
    gauge_ = {};
  }
}

// Delete never removes a file through a folder swapped for a link since the listing, though
// the link leads to the very file listed; it names the folder and goes on.
TEST_F(TreeCommandTest, DeleteGoesThroughNoLinkAndCarriesOn) {
  src_.Dir("sub");
  src_.File("sub/c.txt", "listed c");
  src_.File("top.txt", "top");
  Row("sub/c.txt", "");
  Row("top.txt", "");
  ASSERT_EQ(::rename((src_ / "sub").c_str(), (src_ / "sub.away").c_str()), 0);
  src_.Symlink("sub", src_ / "sub.away");

  DeleteMarked(TreeSides(), gauge_, relister_);

  EXPECT_EQ(BoxTexts(boxes_),
            BoxTexts({Confirm("Delete 2 check marked file(s) from\r" + S()),
                      Info(S() + "sub/ changed since it was listed; press F5 to list again")}));
  EXPECT_EQ(src_.Read("sub.away/c.txt"), "listed c");
  EXPECT_FALSE(src_.Exists("top.txt"));
  ExpectGaugeRanTo(2, 2);
}

// A one-sided row whose path needs a folder where a file, a FIFO or a link stands on the target
// is not copied through it, and the box names what stands in the way.
TEST_F(TreeCommandTest, SomethingInTheWayOfANewFoldersPathIsNamed) {
  TempTree outside;
  src_.Dir("sub");
  src_.File("sub/c.txt", "new c");
  Row("sub/c.txt", "");
  const std::string box = "error: Could not copy " + S() + "sub/c.txt to " + T() + "sub/c.txt\r" +
                          T() + "sub is not a folder";
  const std::vector<std::function<void()>> in_the_way = {
      [&] { dst_.File("sub", "a file"); },
      [&] { dst_.Fifo("sub"); },
      [&] { dst_.Symlink("sub", outside.path()); },
  };
  for (size_t i = 0; i < in_the_way.size(); ++i) {
    SCOPED_TRACE(i);
    ::unlink((dst_ / "sub").c_str());
    in_the_way[i]();
    for (const char* verb : {"Copy", "Move"}) {
      boxes_.boxes.clear();
      ::alarm(20);
      CopyMove(TransferOf(verb), TreeSides(), gauge_, relister_);
      ::alarm(0);
      EXPECT_EQ(BoxTexts(boxes_).back(), box);
      EXPECT_EQ(testing::DirectoryNames(outside.path()), std::vector<std::string>{});
      EXPECT_EQ(testing::DirectoryNames(dst_.path()), std::vector<std::string>{"sub"});
      EXPECT_EQ(src_.Read("sub/c.txt"), "new c");
    }
  }
}

// Folder names of any bytes a file system keeps, and a path below the side longer than the
// system takes as one: every step goes through descriptors.
// Rows of a real tree's listing, whose names come in two pieces (the folder's shared path and
// the file's own name): each command acts on the file its row shows, in folders named with a
// newline or bytes that are not UTF-8 too, beside files of the same own name in the folders
// around it.
TEST_F(TreeCommandTest, ATreeListingsRowsActOnTheFilesTheyShow) {
  core::ComparisonRule rule;
  rule.recursive = true;
  comparison_.SetRule(rule);
  const std::string odd = "new\nline/bad\xff\xfe/";
  for (const char* folder : {"a", "a/b", "new\nline", "new\nline/bad\xff\xfe"}) src_.Dir(folder);
  for (const std::string& name : std::vector<std::string>{
           "g.txt", "a/g.txt", "a/b/g.txt", "new\nline/g.txt", odd + "g.txt", odd + "h.txt"}) {
    src_.File(name, "new " + name);
  }
  dst_.Dir("A");
  dst_.File("A/g.txt", "old");
  List();
  Mark({"a/g.txt", "new\nline/g.txt", odd + "g.txt"});
  CopyMove(Transfer::kCopy, Sides(), gauge_, relister_);
  EXPECT_EQ(boxes_.boxes.size(), 1u) << BoxTexts(boxes_).back();
  EXPECT_EQ(Everything(dst_),
            (std::vector<std::string>{"A/", "A/g.txt", "new\nline/", "new\nline/bad\xff\xfe/",
                                      odd + "g.txt", "new\nline/g.txt"}));
  EXPECT_EQ(dst_.Read("A/g.txt"), "new a/g.txt");
  EXPECT_EQ(dst_.Read(odd + "g.txt"), "new " + odd + "g.txt");
  EXPECT_EQ(dst_.Read("new\nline/g.txt"), "new new\nline/g.txt");

  // Listed again by the copy: a move of the side's own file and of a deep one, a delete of two.
  boxes_.boxes.clear();
  Mark({"g.txt", "a/b/g.txt"});
  CopyMove(Transfer::kMove, Sides(), gauge_, relister_);
  EXPECT_EQ(dst_.Read("g.txt"), "new g.txt");
  EXPECT_FALSE(dst_.Exists("a"));  // "a" pairs with "A": the file goes there
  EXPECT_EQ(dst_.Read("A/b/g.txt"), "new a/b/g.txt");
  Mark({odd + "h.txt", "new\nline/g.txt"});
  DeleteMarked(Sides(), gauge_, relister_);
  EXPECT_EQ(Everything(src_), (std::vector<std::string>{"a/", "a/b/", "a/g.txt", "new\nline/",
                                                        "new\nline/bad\xff\xfe/", odd + "g.txt"}));
}

TEST_F(TreeCommandTest, OddFolderNamesAndPathsBeyondPathMax) {
  std::string deep;
  while (deep.size() <= PATH_MAX) {
    deep.append(200, static_cast<char>('a' + deep.size() % 26)).append("/");
  }
  // Made by descriptors: mkdir of the whole path would fail.
  base::UniqueFd folder(::open(src_.path().c_str(), O_RDONLY | O_DIRECTORY));
  for (size_t start = 0; start < deep.size();) {
    const size_t slash = deep.find('/', start);
    const std::string component = deep.substr(start, slash - start);
    ASSERT_EQ(::mkdirat(folder.get(), component.c_str(), 0755), 0);
    folder.Reset(::openat(folder.get(), component.c_str(), O_RDONLY | O_DIRECTORY));
    start = slash + 1;
  }
  base::UniqueFd file(::openat(folder.get(), "f.txt", O_WRONLY | O_CREAT, 0644));
  ASSERT_EQ(::write(file.get(), "deep", 4), 4);
  file.Reset();
  const std::string odd = "new\nline/bad\xff\xfe/";
  src_.Dir("new\nline");
  src_.Dir("new\nline/bad\xff\xfe");
  src_.File(odd + "g.txt", "odd");
  Row(deep + "f.txt", "");
  Row(odd + "g.txt", "");

  CopyMove(Transfer::kMove, TreeSides(), gauge_, relister_);

  EXPECT_EQ(boxes_.boxes.size(), 1u) << BoxTexts(boxes_).back();
  EXPECT_EQ(ReadBelow(dst_, deep + "f.txt"), "deep");
  EXPECT_EQ(ReadBelow(src_, deep + "f.txt"), "<missing>");
  EXPECT_EQ(dst_.Read(odd + "g.txt"), "odd");
  ExpectGaugeRanTo(2, 2);
  // Taken away again through descriptors, which the trees' own clean-up cannot.
  for (const TempTree* tree : {&src_, &dst_}) {
    std::vector<base::UniqueFd> folders;
    folders.emplace_back(::open(tree->path().c_str(), O_RDONLY | O_DIRECTORY));
    std::vector<std::string> components;
    for (size_t start = 0; start < deep.size();) {
      const size_t slash = deep.find('/', start);
      components.push_back(deep.substr(start, slash - start));
      folders.emplace_back(
          ::openat(folders.back().get(), components.back().c_str(), O_RDONLY | O_DIRECTORY));
      start = slash + 1;
    }
    ::unlinkat(folders.back().get(), "f.txt", 0);
    for (size_t i = components.size(); i-- > 0;) {
      EXPECT_EQ(::unlinkat(folders[i].get(), components[i].c_str(), AT_REMOVEDIR), 0);
    }
  }
}

}  // namespace
}  // namespace dirtwin::fileops
