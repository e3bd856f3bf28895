// File > Synchronise... in the real window: the preview, a run with its summary, a cancel
// between files, and both sides listed again.
#include "app/sync_dialog.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "fileops/pair_state.h"
#include "tests/support/modal_script.h"
#include "tests/support/window_fixture.h"

namespace dirtwin {
namespace {

using testing::Named;
using testing::WhenDialogOpens;

// The two times lie 100,000,000 apart, so which copy is newer never hangs on rounding of file
// times; files given the same constant count as equally old.
constexpr int64_t kOld = 1000000000;
constexpr int64_t kNew = 1100000000;

// Each test lays out files with Put, lists them with OpenBoth, then drives the dialog by object
// name from inside a WhenDialogOpens callback. What is on disk and in the grid is checked after
// the dialog has closed.
class SyncDialogTest : public testing::WindowTest {
 protected:
  void Put(testing::TempTree& tree, const std::string& name, const std::string& text,
           int64_t time) {
    // The time is set after the text, because writing a file stamps it with the current time.
    tree.File(name, text);
    tree.SetTime(name, time);
  }
  // Reads a label or a plain text box by object name, trying the label first. The name must belong
  // to one of the two, as the second lookup is used without a check.
  static std::string TextOf(app::SyncDialog& dialog, const char* name) {
    if (auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name))) {
      return label->text().toStdString();
    }
    return dialog.findChild<QPlainTextEdit*>(QString::fromLatin1(name))
        ->toPlainText()
        .toStdString();
  }
  // Must stay declared before state_env, whose initialiser reads its path. Members are destroyed
  // in reverse order, so the folder also outlives the variable that points to it.
  testing::TempTree state_home;
  testing::ScopedEnv state_env{"XDG_STATE_HOME", state_home.path().c_str()};

  static void Click(app::SyncDialog& dialog, const char* name) {
    auto* button = dialog.findChild<QAbstractButton*>(QString::fromLatin1(name));
    // A failed ASSERT returns from Click alone; the calling test carries on with its next line.
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }
};

// The 9 bytes are "new" (3) plus "source" (6). Mirror adds the deletion of extra.txt, which writes
// nothing, so the summary goes to 3 done while the bytes stay at 9.
TEST_F(SyncDialogTest, ThePreviewShowsThePlanAndARunCarriesItOutAndListsBothSidesAgain) {
  Put(source, "new.txt", "new", kOld);
  Put(source, "newer.txt", "source", kNew);
  Put(target, "newer.txt", "target", kOld);
  Put(target, "extra.txt", "extra", kOld);
  OpenBoth();
  WhenDialogOpens<app::SyncDialog> answer([&](app::SyncDialog& dialog) {
    EXPECT_EQ(TextOf(dialog, "SyncPlan"), "new      >  new.txt\nreplace  >  newer.txt\n");
    EXPECT_EQ(TextOf(dialog, "SyncCounts"),
              "1 new, 1 to replace, 0 to delete, 0 left alone; 9 bytes to write");
    EXPECT_TRUE(TextOf(dialog, "SyncSpace").starts_with("Target: 9 bytes to write, "))
        << TextOf(dialog, "SyncSpace");
    Click(dialog, "SyncMirror");
    EXPECT_EQ(TextOf(dialog, "SyncPlan"),
              "delete   >  extra.txt\nnew      >  new.txt\nreplace  >  newer.txt\n");
    EXPECT_EQ(target.Read("newer.txt"), "target") << "the preview changed a file";
    // The click returns once the run is over, which is why the summary can be read on the very
    // next line.
    Click(dialog, "SyncRun");
    EXPECT_EQ(TextOf(dialog, "SyncStatus"), "3 done, 0 left alone, 0 failed; 9 bytes written.");
    EXPECT_EQ(dialog.findChild<QProgressBar*>(QStringLiteral("SyncProgress"))->value(), 1000);
    Click(dialog, "SyncClose");
  });
  // Its shortcut opens it from the grid.
  QTest::keyClick(Grid(), Qt::Key_Y, Qt::ControlModifier);
  // The expectations in the callback count only if it ran; without this check a dialog that never
  // opened would pass them unnoticed.
  ASSERT_TRUE(answer.ran());
  EXPECT_FALSE(answer.left_open());
  EXPECT_EQ(target.Read("newer.txt"), "source");
  EXPECT_EQ(target.Read("new.txt"), "new");
  EXPECT_FALSE(target.Exists("extra.txt"));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"new.txt|new.txt", "newer.txt|newer.txt"}));
  // The pair's state is kept for the next Two Way, in the test's own state folder.
  const fileops::LoadedPairState stored = fileops::LoadPairState(source.path(), target.path());
  // An ASSERT, since the next line dereferences the state. new.txt began on the source alone, so
  // finding it under the second side shows that the state was recorded after the copy.
  ASSERT_TRUE(stored.state) << stored.warning;
  EXPECT_TRUE(stored.state->sides[1].contains("new.txt"));
}

TEST_F(SyncDialogTest, CancelStopsBetweenFilesAndTheSummarySaysSo) {
  // a.txt holds 4,096 of the 4,098 bytes to copy, so the bar moves well off zero during the first
  // file.
  Put(source, "a.txt", std::string(4096, 'a'), kOld);
  Put(source, "b.txt", "b", kOld);
  Put(source, "c.txt", "c", kOld);
  OpenBoth();
  WhenDialogOpens<app::SyncDialog> answer([&](app::SyncDialog& dialog) {
    // Cancel is pressed once the first file's bytes show in the progress.
    auto* progress = dialog.findChild<QProgressBar*>(QStringLiteral("SyncProgress"));
    QObject::connect(progress, &QProgressBar::valueChanged, &dialog, [&](int value) {
      // The limits leave out a reset to 0 and the full bar at 1000. The slot runs inside the
      // SyncRun click, so Cancel arrives while the run is under way; a.txt is still finished
      // whole, leaving b.txt and c.txt as the 2 left alone.
      if (value > 0 && value < 1000) Click(dialog, "SyncCancel");
    });
    Click(dialog, "SyncRun");
    EXPECT_EQ(TextOf(dialog, "SyncStatus"),
              "Cancelled. 1 done, 2 left alone, 0 failed; 4,096 bytes written.");
    Click(dialog, "SyncClose");
  });
  Named<QAction>(*form, "Synchronise1")->trigger();
  ASSERT_TRUE(answer.ran());
  EXPECT_EQ(target.Read("a.txt"), std::string(4096, 'a'));
  EXPECT_FALSE(target.Exists("b.txt"));
  EXPECT_FALSE(target.Exists("c.txt"));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a.txt|a.txt", "b.txt|-", "c.txt|-"}));
}

// A newline and a carriage return are legal in file names here. The dialog shows each as "?",
// while the copy on disk keeps the real name, as the last check confirms.
TEST_F(SyncDialogTest, NamesWithControlCharactersShowVisiblyWhileRunningAndInTheSummary) {
  Put(source, "a\n1.txt", std::string(4096, 'a'), kOld);
  Put(source, "b\r2.txt", "b", kOld);
  OpenBoth();
  std::string now;
  WhenDialogOpens<app::SyncDialog> answer([&](app::SyncDialog& dialog) {
    // When the second file starts, the label still names the first; the second's source is
    // taken away then, so it fails and the summary names it.
    auto* progress = dialog.findChild<QProgressBar*>(QStringLiteral("SyncProgress"));
    QObject::connect(progress, &QProgressBar::valueChanged, &dialog, [&](int value) {
      // The empty check makes this happen once: later progress must neither overwrite the captured
      // label nor try the removal again.
      if (value > 0 && value < 1000 && now.empty()) {
        now = TextOf(dialog, "SyncStatus");
        std::filesystem::remove(source.path() + "/b\r2.txt");
      }
    });
    Click(dialog, "SyncRun");
    EXPECT_EQ(now, "Now: a?1.txt");
    const std::string not_done = TextOf(dialog, "SyncPlan");
    EXPECT_TRUE(not_done.starts_with("Not done:\nb?2.txt: ")) << not_done;
    // The prefix check above stops at the colon, so this one also covers the reason that follows
    // it. A newline could not be searched for in the same way, as the list itself uses them.
    EXPECT_EQ(not_done.find('\r'), std::string::npos) << not_done;
    Click(dialog, "SyncClose");
  });
  Named<QAction>(*form, "Synchronise1")->trigger();
  ASSERT_TRUE(answer.ran());
  EXPECT_EQ(target.Read("a\n1.txt"), std::string(4096, 'a'));
}

// Both texts are 14 bytes long and carry the same time, so only the content rule can tell them
// apart. With equal times there is no direction to copy in, and the pair is listed as skipped.
TEST_F(SyncDialogTest, ThePlanFollowsTheRuleOfTheWindow) {
  Put(source, "a.txt", "same size, one", kOld);
  Put(target, "a.txt", "same size, two", kOld);
  OpenBoth();
  Named<QAction>(*form, "CompareContent")->trigger();
  WhenDialogOpens<app::SyncDialog> answer([&](app::SyncDialog& dialog) {
    EXPECT_EQ(TextOf(dialog, "SyncPlan"),
              "skip        a.txt (the files differ, but neither is newer)\n");
    // A plan can have lines and still nothing to run: skipped entries alone leave the button
    // disabled.
    EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("SyncRun"))->isEnabled());
    Click(dialog, "SyncClose");
  });
  Named<QAction>(*form, "Synchronise1")->trigger();
  ASSERT_TRUE(answer.ran());
}

// Files equal in size and time get no line in the plan at all, unlike a skipped pair, so the
// status text is what tells the user why Run is disabled.
TEST_F(SyncDialogTest, APlanWithNothingToDoCannotBeRun) {
  Put(source, "same.txt", "same", kOld);
  Put(target, "same.txt", "same", kOld);
  OpenBoth();
  WhenDialogOpens<app::SyncDialog> answer([&](app::SyncDialog& dialog) {
    EXPECT_EQ(TextOf(dialog, "SyncPlan"), "");
    EXPECT_EQ(TextOf(dialog, "SyncStatus"), "Nothing to do.");
    EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("SyncRun"))->isEnabled());
    Click(dialog, "SyncClose");
  });
  Named<QAction>(*form, "Synchronise1")->trigger();
  ASSERT_TRUE(answer.ran());
}

}  // namespace
}  // namespace dirtwin
