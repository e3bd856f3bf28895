// A snapshot as a side of the real window: opened through File > Open ... Snapshot and its file
// dialog, the commands that would write into it or read its absent files disabled with a tool
// tip saying why, a snapshot that cannot be read named in a box with the side left as it was,
// and the content rule comparing hashes.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <fstream>
#include <string>

#include "app/panel.h"
#include "app/speed_button.h"
#include "core/snapshot.h"
#include "tests/support/modal_script.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

class SnapshotWindowTest : public WindowTest {
 protected:
  // The snapshot of a tree, with hashes, saved in the store.
  std::string SnapshotOf(const TempTree& tree, const std::string& name, bool recursive = false) {
    std::ofstream out(store / name, std::ios::binary);
    const std::string problem =
        core::WriteSnapshot({tree.Spec(), true, false, recursive}, [&out](std::string_view text) {
          out.write(text.data(), static_cast<std::streamsize>(text.size()));
          return static_cast<bool>(out);
        });
    EXPECT_EQ(problem, "");
    return store / name;
  }
  // Opens the file as the side through the menu and the file dialog.
  void OpenThroughTheMenu(QAction* item, const std::string& path) {
    WhenDialogOpens<QFileDialog> pick([&](QFileDialog& dialog) {
      EXPECT_EQ(dialog.objectName(), QStringLiteral("SnapshotDialog"));
      // The path in the name field, as a user types it, then OK. (selectFile leaves a field
      // that has the focus as it is, so it would name the file only before the dialog is
      // active.)
      auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setText(QString::fromStdString(path));
      auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      ASSERT_NE(buttons, nullptr);
      QPushButton* open = buttons->button(QDialogButtonBox::Open);
      ASSERT_NE(open, nullptr);
      ASSERT_TRUE(open->isEnabled());
      open->click();
    });
    item->trigger();
    EXPECT_TRUE(pick.ran());
  }

  TempTree store;
};

TEST_F(SnapshotWindowTest, ASnapshotSideTakesNoCommandThatNeedsItsFiles) {
  source.File("a.txt", "new");
  source.File("only-source.txt", "s");
  target.File("a.txt", "old");
  target.File("b.txt", "b");
  const std::string snapshot = SnapshotOf(target, "backup.json");
  OpenBoth();
  const QString plain_tip = Named<QAction>(*form, "CopySelected")->toolTip();
  OpenThroughTheMenu(Named<QAction>(*form, "TargetSnapshot1"), snapshot);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(form->SideSpec(app::Side::kTarget), snapshot);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a.txt|a.txt", "-|b.txt", "only-source.txt|-"}));

  // Copy and Move would write into the snapshot: disabled, the button's tip and the item's say
  // why; Delete of the source's files is as ever.
  EXPECT_FALSE(Named<QAction>(*form, "CopySelected")->isEnabled());
  EXPECT_FALSE(Named<QAction>(*form, "MoveSelected")->isEnabled());
  EXPECT_FALSE(Named<app::SpeedButton>(*form, "SpeedCopyBtn")->isEnabled());
  EXPECT_FALSE(Named<app::SpeedButton>(*form, "SpeedMoveBtn")->isEnabled());
  EXPECT_TRUE(Named<QAction>(*form, "DeleteSelected")->isEnabled());
  EXPECT_TRUE(Named<app::SpeedButton>(*form, "SpeedDeleteBtn")->isEnabled());
  const std::string copy_why =
      "Copy: the target is a snapshot, not a folder that can be written to";
  EXPECT_EQ(Named<app::SpeedButton>(*form, "SpeedCopyBtn")->toolTip().toStdString(), copy_why);
  EXPECT_EQ(Named<QAction>(*form, "CopySelected")->toolTip().toStdString(), copy_why);
  EXPECT_TRUE(Named<QMenu>(*form, "File1")->toolTipsVisible());
  // A click on the disabled button does nothing; the command itself refuses too, should its
  // item be enabled by mistake.
  form->OnMarkAll();
  QTest::mouseClick(Named<app::SpeedButton>(*form, "SpeedCopyBtn"), Qt::LeftButton);
  EXPECT_TRUE(boxes.boxes.empty());
  QAction* copy = Named<QAction>(*form, "CopySelected");
  copy->setEnabled(true);
  copy->trigger();
  copy->setEnabled(false);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, copy_why);
  EXPECT_EQ(target.Read("a.txt"), "old");

  // Swapped, the snapshot is the source: nothing to copy, move or delete there.
  form->OnSwap();
  EXPECT_FALSE(Named<QAction>(*form, "DeleteSelected")->isEnabled());
  EXPECT_FALSE(Named<app::SpeedButton>(*form, "SpeedDeleteBtn")->isEnabled());
  EXPECT_EQ(Named<app::SpeedButton>(*form, "SpeedDeleteBtn")->toolTip().toStdString(),
            "Delete: the source is a snapshot, whose files are not on this computer");
  EXPECT_FALSE(Named<QAction>(*form, "CopySelected")->isEnabled());
  // Compare Pair never hands a tool a file that is not here.
  Grid()->SetRow(RowOf("a.txt"));
  Named<QAction>(*form, "ComparePair1")->trigger();
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_NE(boxes.boxes[1].text.find("a snapshot's files are not on this computer"),
            std::string::npos);

  // A folder picked for the side again gives every command back, with its plain tip.
  form->OnSwap();
  form->SetSideSpec(app::Side::kTarget, target.Spec());
  form->ListBothSides();
  EXPECT_TRUE(Named<QAction>(*form, "CopySelected")->isEnabled());
  EXPECT_TRUE(Named<app::SpeedButton>(*form, "SpeedCopyBtn")->isEnabled());
  EXPECT_EQ(Named<app::SpeedButton>(*form, "SpeedCopyBtn")->toolTip().toStdString(), "Copy");
  EXPECT_EQ(Named<QAction>(*form, "CopySelected")->toolTip(), plain_tip);
}

TEST_F(SnapshotWindowTest, ABadSnapshotIsNamedAndTheSideStaysAsItWas) {
  source.File("a.txt");
  target.File("t.txt");
  const std::string good = SnapshotOf(target, "good.json");
  std::string text = ReadWholeFile(good);
  const std::string damaged = store.File("damaged.json", text.substr(0, text.size() - 4));
  const std::string newer =
      store.File("newer.json", "{\"dirtwin32_snapshot\":9" + text.substr(text.find(',')));
  OpenBoth();
  const std::vector<std::string> rows = Rows();
  struct Case {
    std::string file;
    std::string problem;
  };
  const Case cases[] = {
      {damaged, "truncated: it ends within line 2"},
      {newer, "made by a newer version of dirtwin32 (snapshot format 9; this one reads format 1)"},
  };
  for (const Case& c : cases) {
    boxes.boxes.clear();
    OpenThroughTheMenu(Named<QAction>(*form, "SourceSnapshot1"), c.file);
    ASSERT_EQ(boxes.boxes.size(), 1u) << c.file;
    EXPECT_EQ(boxes.boxes[0].kind, platform::BoxKind::kError);
    EXPECT_EQ(boxes.boxes[0].text, "The snapshot " + c.file + " cannot be read: " + c.problem);
    EXPECT_EQ(form->SideSpec(app::Side::kSource), source.Spec());
    EXPECT_EQ(Rows(), rows);
    EXPECT_TRUE(Named<QAction>(*form, "CopySelected")->isEnabled());
  }
}

// With Include Subfolders a tree's snapshot stands for its side, its files paired by their
// paths; a folder's snapshot is refused there in a box, and the tree's once subfolders are off.
TEST_F(SnapshotWindowTest, ATreeSnapshotStandsForATreeSide) {
  source.Dir("sub");
  source.File("sub/a.txt", "a");
  source.File("top.txt", "t");
  target.Dir("sub");
  target.File("sub/a.txt", "a");
  target.Dir("sub/deep");
  target.File("sub/deep/b.txt", "b");
  const std::string tree = SnapshotOf(target, "tree.json", true);
  const std::string flat = SnapshotOf(target, "flat.json");
  OpenBoth();
  Named<QAction>(*form, "IncludeSubfolders")->trigger();
  const std::vector<std::string> live = Rows();
  ASSERT_EQ(live,
            (std::vector<std::string>{"top.txt|-", "sub/a.txt|sub/a.txt", "-|sub/deep/b.txt"}));
  OpenThroughTheMenu(Named<QAction>(*form, "TargetSnapshot1"), tree);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(form->SideSpec(app::Side::kTarget), tree);
  EXPECT_EQ(Rows(), live);

  OpenThroughTheMenu(Named<QAction>(*form, "SourceSnapshot1"), flat);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text,
            "The snapshot " + flat +
                " cannot be read: it holds one folder's files, not its subfolders: a side with "
                "subfolders needs a snapshot made with --snapshot -r");
  EXPECT_EQ(form->SideSpec(app::Side::kSource), source.Spec());
  EXPECT_EQ(Rows(), live);

  // Subfolders off: the tree's snapshot cannot stand for a folder, and says so.
  boxes.boxes.clear();
  Named<QAction>(*form, "IncludeSubfolders")->trigger();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_NE(boxes.boxes[0].text.find("The snapshot " + tree +
                                     " cannot be read: it holds a whole "
                                     "tree"),
            std::string::npos)
      << boxes.boxes[0].text;
  EXPECT_EQ(Rows(), std::vector<std::string>{"top.txt|-"});
}

// A snapshot made without hidden files, with Show Hidden Files on: listed, and the status line
// says what that means.
TEST_F(SnapshotWindowTest, ASnapshotMadeWithOtherChoicesIsNamedInTheStatusLine) {
  source.File(".profile", "p");
  target.File(".profile", "p");
  const std::string bare = SnapshotOf(target, "bare.json");
  OpenBoth();
  OpenThroughTheMenu(Named<QAction>(*form, "TargetSnapshot1"), bare);
  const app::Panel* status = Named<app::Panel>(*form, "Panel4");
  EXPECT_EQ(status->Caption(), "");
  Named<QAction>(*form, "ShowHidden")->trigger();
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(Rows(), std::vector<std::string>{".profile|-"});
  EXPECT_EQ(status->Caption(),
            "Compare by time, hidden files shown; target snapshot made without hidden files, so "
            "the other side's "
            "hidden files show as theirs alone");
  Named<QAction>(*form, "ShowHidden")->trigger();
  EXPECT_EQ(status->Caption(), "");
}

TEST_F(SnapshotWindowTest, ContentAgainstASnapshotComparesTheHashes) {
  source.File("same", "abc");
  source.File("differs", "abc");
  target.File("same", "abc");
  target.File("differs", "abd");
  const std::string snapshot = SnapshotOf(target, "t.json");
  OpenBoth();
  OpenThroughTheMenu(Named<QAction>(*form, "TargetSnapshot1"), snapshot);
  ASSERT_EQ(form->SideSpec(app::Side::kTarget), snapshot);
  Named<QAction>(*form, "CompareContent")->trigger();
  EXPECT_TRUE(boxes.boxes.empty());
  Named<QRadioButton>(*form, "DifferentFiles")->setChecked(true);
  EXPECT_EQ(Rows(), std::vector<std::string>{"differs|differs"});
}

}  // namespace
}  // namespace dirtwin::testing
