// The content rule in the real window when a file cannot be read: its pair is "not compared"
// with the system's reason in its tool tip and in the status line, and every other pair is
// compared all the same. The refusal holds for root too: a shim fails the opening of that one
// file, in this test program started again.
#include <gtest/gtest.h>

#include <QAction>
#include <QRadioButton>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/grid_columns.h"
#include "app/panel.h"
#include "tests/support/child_process.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

TEST(ContentWindowTest, AFileThatCannotBeReadIsNamedAndTheOtherPairsAreCompared) {
  TempTree source, target;
  source.File("same", "abc");
  target.File("same", "abc");
  source.File("differs", "abc");
  target.File("differs", "abd");
  source.File("locked", "x");
  target.File("locked", "x");
  char real[PATH_MAX];
  ASSERT_NE(::realpath(source.path().c_str(), real), nullptr);
  const char* asan = std::getenv("ASAN_OPTIONS");
  const ChildResult run = RunTestInChild(
      "ContentWindowChild", false,
      {"LD_PRELOAD=" DIRTWIN_EIO_SHIM, std::string("DIRTWIN_DENY_OPEN=") + real + "/locked",
       "ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0",
       "DIRTWIN_WINDOW_SOURCE=" + source.path(), "DIRTWIN_WINDOW_TARGET=" + target.path()});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

// The child's part: the window over the two folders, the file named by the parent refused.
class ContentWindowChild : public WindowTest {
 protected:
  std::string Status() { return Named<app::Panel>(*form, "Panel4")->Caption(); }
  std::string Hint(std::string_view name) {
    const int row = RowOf(name);
    if (row < 0) return "(no row)";
    return Grid()->CellHints()->CellHint(app::kSourceFileCol, row).toStdString();
  }
};

TEST_F(ContentWindowChild, TheRowAndTheStatusLineSayWhy) {
  const char* source_dir = std::getenv("DIRTWIN_WINDOW_SOURCE");
  const char* target_dir = std::getenv("DIRTWIN_WINDOW_TARGET");
  ASSERT_TRUE(source_dir && target_dir);
  form->OpenSides(std::string(source_dir) + "/*.*", std::string(target_dir) + "/*.*");
  Named<QRadioButton>(*form, "DifferentFiles")->click();
  Named<QAction>(*form, "CompareContent")->trigger();
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"differs|differs", "locked|locked"}));
  EXPECT_NE(Hint("locked").find("\nnot compared: Permission denied"), std::string::npos)
      << Hint("locked");
  EXPECT_NE(Hint("differs").find("\ncontent differs"), std::string::npos) << Hint("differs");
  EXPECT_EQ(Status(), "Compare by content; not compared: " + std::string(source_dir) +
                          "/locked: Permission denied");
  // Under a rule that reads no bytes, nothing is said of them.
  Named<QAction>(*form, "CompareSize")->trigger();
  EXPECT_EQ(Status(), "Compare by size");
  Named<QAction>(*form, "CompareContent")->trigger();
  EXPECT_EQ(Status(), "Compare by content; not compared: " + std::string(source_dir) +
                          "/locked: Permission denied");
}

// The status line is one line: a name's control character there is shown as the grid shows it.
TEST(ContentWindowTest, TheStatusLineShowsAControlCharacterOfTheNameVisibly) {
  TempTree source, target;
  source.File("lo\ncked", "x");
  target.File("lo\ncked", "x");
  char real[PATH_MAX];
  ASSERT_NE(::realpath(source.path().c_str(), real), nullptr);
  const char* asan = std::getenv("ASAN_OPTIONS");
  const ChildResult run = RunTestInChild(
      "ControlNameWindowChild", false,
      {"LD_PRELOAD=" DIRTWIN_EIO_SHIM, std::string("DIRTWIN_DENY_OPEN=") + real + "/lo\ncked",
       "ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0",
       "DIRTWIN_WINDOW_SOURCE=" + source.path(), "DIRTWIN_WINDOW_TARGET=" + target.path()});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

class ControlNameWindowChild : public ContentWindowChild {};

TEST_F(ControlNameWindowChild, TheStatusLineNamesTheFileOnOneLine) {
  const char* source_dir = std::getenv("DIRTWIN_WINDOW_SOURCE");
  const char* target_dir = std::getenv("DIRTWIN_WINDOW_TARGET");
  ASSERT_TRUE(source_dir && target_dir);
  form->OpenSides(std::string(source_dir) + "/*.*", std::string(target_dir) + "/*.*");
  Named<QAction>(*form, "CompareContent")->trigger();
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(Status(), "Compare by content; not compared: " + std::string(source_dir) +
                          "/lo?cked: Permission denied");
}

}  // namespace
}  // namespace dirtwin::testing
