// The picker as a side's pick: its caption and mask, its mask field, where it opens, and what a
// screen reader finds in it.
#include "picker/directory_picker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "picker_rules/caption_rules.h"
#include "tests/support/modal_script.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::picker {
namespace {

using testing::TempTree;
using WhenPickerOpens = testing::WhenDialogOpens<DirectoryPicker>;

QLineEdit* MaskEdit(DirectoryPicker& dialog) {
  return dialog.findChild<QLineEdit*>(QString::fromLatin1(kMaskEditName));
}

QLabel* MaskLabel(DirectoryPicker& dialog) {
  for (QLabel* label : dialog.findChildren<QLabel*>()) {
    if (label->text() == QStringLiteral("Files: ")) return label;
  }
  return nullptr;
}

QRect InDialog(DirectoryPicker& dialog, const QWidget* widget) {
  return QRect(widget->mapTo(&dialog, QPoint(0, 0)), widget->size());
}

// One pick as the window runs it: the side's caption and the shared mask in, the new caption out
// (empty when cancelled), the mask taken back either way.
std::string PickFor(const std::string& caption, std::string& mask) {
  DirectoryPicker dialog;
  dialog.StartAt(caption, mask);
  dialog.exec();
  mask = dialog.Mask();
  return dialog.ChosenCaption();
}

class DirectoryPickerTest : public ::testing::Test {
 protected:
  void SetUp() override { QCursor::setPos(40, 30); }
};

TEST_F(DirectoryPickerTest, SetUpAddsTheMaskControlsWhereTheyBelong) {
  std::string mask = "*.cpp";
  WhenPickerOpens driver([&](DirectoryPicker& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dirtwin - Choose Directory"));
    EXPECT_EQ(dialog.TitleLabel()->text(), QStringLiteral("Directory:"));
    QLabel* label = MaskLabel(dialog);
    QLineEdit* edit = MaskEdit(dialog);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QStringLiteral("*.cpp"));

    for (int round = 0; round < 2; ++round) {
      const QRect tree = InDialog(dialog, dialog.Tree());
      const QRect ok = InDialog(dialog, dialog.OkButton());
      EXPECT_EQ(InDialog(dialog, label), QRect(tree.left(), tree.bottom() + 1 + 4, 60, 16));
      EXPECT_EQ(InDialog(dialog, edit), QRect(tree.left(), ok.top(), 80, 24));
      // Neither covers the tree or the buttons.
      EXPECT_FALSE(InDialog(dialog, edit).intersects(ok));
      EXPECT_FALSE(InDialog(dialog, label).intersects(tree));
      EXPECT_FALSE(InDialog(dialog, label).intersects(InDialog(dialog, edit)));
      // A larger dialog keeps them in place against the tree and the buttons.
      dialog.resize(dialog.width() + 120, dialog.height() + 90);
      QApplication::processEvents();
    }

    // The label's text is really drawn: its area holds pixels darker than the background.
    const QImage picture = dialog.grab().toImage();
    const QRect area = InDialog(dialog, label);
    const QRgb background = picture.pixel(area.right() - 1, area.top());
    int ink = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        if (qGray(picture.pixel(x, y)) + 60 < qGray(background)) ++ink;
      }
    }
    EXPECT_GT(ink, 10);
    dialog.reject();
  });
  EXPECT_EQ(PickFor("", mask), "");
  EXPECT_TRUE(driver.ran());
}

TEST_F(DirectoryPickerTest, EveryKeystrokeIsTheMaskAndCancelKeepsIt) {
  std::string mask = "*.*";
  WhenPickerOpens driver([&](DirectoryPicker& dialog) {
    QLineEdit* edit = MaskEdit(dialog);
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(dialog.Mask(), "");
    QTest::keyClicks(edit, QStringLiteral("*.T"));
    EXPECT_EQ(dialog.Mask(), "*.T");
    QTest::keyClick(edit, '/');  // refused
    EXPECT_EQ(edit->text(), QStringLiteral("*.T"));
    QTest::keyClicks(edit, QStringLiteral("XT"));
    EXPECT_EQ(dialog.Mask(), "*.TXT");
    // A paste past the limit is cut to what the mask holds.
    edit->insert(QString(300, u'x'));
    EXPECT_EQ(base::Utf8CharCount(dialog.Mask()), kMaskMaxChars);
    EXPECT_EQ(dialog.Mask().substr(0, 5), "*.TXT");
    EXPECT_EQ(edit->text().toStdString(), dialog.Mask());
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  EXPECT_EQ(PickFor("", mask), "");
  EXPECT_EQ(mask.substr(0, 5), "*.TXT");
}

TEST_F(DirectoryPickerTest, CaptionGivesTheFirstSelectionAndTheMask) {
  TempTree tree;
  const std::string sub = tree.Dir("sub");
  std::string mask = "*.*";
  WhenPickerOpens driver([&](DirectoryPicker& dialog) {
    EXPECT_EQ(dialog.SelectedPath(), sub);
    EXPECT_EQ(dialog.StatusText().toStdString(), sub);
    EXPECT_EQ(MaskEdit(dialog)->text(), QStringLiteral("*.TXT"));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  EXPECT_EQ(PickFor(sub + "/*.TXT", mask), sub + "/*.TXT");
  EXPECT_EQ(mask, "*.TXT");
}

TEST_F(DirectoryPickerTest, MaskThatIsNotUtf8KeepsItsBytesUntilItIsEdited) {
  // The field can only show such a mask; taking the mask back from it would change the files
  // the side lists.
  TempTree tree;
  const std::string sub = tree.Dir("sub");
  const std::string odd = "caf\xE9*";
  for (const bool confirm : {false, true}) {
    std::string mask = "*.*";
    WhenPickerOpens driver([&](DirectoryPicker& dialog) {
      if (confirm) QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(PickFor(sub + "/" + odd, mask), confirm ? sub + "/" + odd : "");
    EXPECT_EQ(mask, odd);
  }
}

TEST_F(DirectoryPickerTest, OnlyTheLastEndCounts) {
  // A dialog opened again and cancelled has no choice left from the time before.
  TempTree tree;
  const std::string sub = tree.Dir("sub");
  DirectoryPicker dialog;
  dialog.StartAt(sub + "/*.c", "*.*");
  {
    WhenPickerOpens driver(
        [](DirectoryPicker& shown) { QTest::mouseClick(shown.OkButton(), Qt::LeftButton); });
    dialog.exec();
  }
  EXPECT_EQ(dialog.ChosenDirectory(), sub);
  EXPECT_EQ(dialog.ChosenCaption(), sub + "/*.c");
  {
    WhenPickerOpens driver([](DirectoryPicker& shown) { shown.reject(); });
    dialog.exec();
  }
  EXPECT_EQ(dialog.ChosenDirectory(), "");
  EXPECT_EQ(dialog.ChosenCaption(), "");
}

TEST_F(DirectoryPickerTest, RelativeCaptionStartsAtItsDirectoryUnderTheWorkingDirectory) {
  TempTree tree;
  const std::string sub = tree.Dir("sub");
  tree.Dir("sub/inner");
  char old_cwd[PATH_MAX];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(::chdir(sub.c_str()), 0);
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = cwd;
  struct Case {
    std::string caption, selected;
  };
  // The command line leaves these as the user typed them.
  const Case cases[] = {
      {"./*.*", here},
      {"inner/*.TXT", here + "/inner"},
      {"../sub/inner/*.c", here + "/inner"},
  };
  for (const Case& c : cases) {
    std::string mask = "*.*";
    std::string selected = "unset";
    WhenPickerOpens driver([&](DirectoryPicker& dialog) {
      selected = dialog.SelectedPath();
      dialog.reject();
    });
    PickFor(c.caption, mask);
    EXPECT_TRUE(driver.ran());
    EXPECT_EQ(selected, c.selected) << c.caption;
  }
  ASSERT_EQ(::chdir(old_cwd), 0);
}

TEST_F(DirectoryPickerTest, TypedPathThenEnterTwiceGivesTheCaption) {
  TempTree tree;
  const std::string docs = tree.Dir("docs");
  std::string mask = "*.TXT";
  WhenPickerOpens driver([&](DirectoryPicker& dialog) {
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 60000));
    QTest::keyClick(&dialog, Qt::Key_L, Qt::ControlModifier);
    QTest::keyClicks(dialog.PathEdit(), QString::fromStdString(docs));
    QTest::keyClick(dialog.PathEdit(), Qt::Key_Return);
    // The first Enter selects, and the status line says so; the second confirms.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.StatusText().toStdString(), docs);
    EXPECT_EQ(MaskEdit(dialog)->text(), QStringLiteral("*.TXT"));
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
  });
  EXPECT_EQ(PickFor("", mask), docs + "/*.TXT");
  EXPECT_FALSE(driver.left_open());
}

TEST_F(DirectoryPickerTest, RootGivesOneSeparator) {
  std::string mask = "*.*";
  WhenPickerOpens driver([&](DirectoryPicker& dialog) {
    EXPECT_EQ(dialog.SelectedPath(), "/");
    EXPECT_EQ(dialog.StatusText(), QStringLiteral("/"));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  EXPECT_EQ(PickFor("/*.c", mask), "/*.c");
}

TEST_F(DirectoryPickerTest, StatusLineFollowsTheSelectionAndIsEmptyWithoutOne) {
  TempTree tree;
  const std::string a = tree.Dir("a");
  std::string mask = "*.*";
  WhenPickerOpens driver([&](DirectoryPicker& dialog) {
    // A first pick starts at home.
    EXPECT_EQ(dialog.StatusText().toStdString(), dialog.SelectedPath());
    dialog.SetSelection("");
    EXPECT_EQ(dialog.StatusText(), QString());
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    dialog.SetSelection(a);
    EXPECT_EQ(dialog.StatusText().toStdString(), a);
    dialog.SetSelection("");
    EXPECT_EQ(dialog.StatusText(), QString());
    dialog.reject();
  });
  PickFor("", mask);
  EXPECT_TRUE(driver.ran());
}

TEST_F(DirectoryPickerTest, OpensWithItsCornerAtThePointerWhereverThatIs) {
  std::string mask = "*.*";
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Near the corners the dialog runs past the screen's edge rather than leave the pointer.
  const QPoint pointers[] = {
      screen.topLeft() + QPoint(50, 40),
      screen.topLeft(),
      screen.bottomRight() - QPoint(5, 5),
      QPoint(screen.left() + 3, screen.bottom() - 10),
  };
  for (const QPoint& pointer : pointers) {
    QCursor::setPos(pointer);
    ASSERT_EQ(QCursor::pos(), pointer);
    QRect frame;
    WhenPickerOpens driver([&](DirectoryPicker& dialog) {
      frame = dialog.frameGeometry();
      dialog.reject();
    });
    PickFor("", mask);
    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(frame.topLeft(), pointer);
    EXPECT_GT(frame.width(), 100);
    EXPECT_GT(frame.height(), 100);
  }
}

// The controls a screen reader lands on, below an interface: everything but static text, the
// tree's items, groupings and the size grip.
void CollectControls(QAccessibleInterface* iface, std::vector<QAccessibleInterface*>& out) {
  for (int i = 0; i < iface->childCount(); ++i) {
    QAccessibleInterface* child = iface->child(i);
    if (!child || child->state().invisible) continue;
    switch (child->role()) {
      case QAccessible::StaticText:
      case QAccessible::Grip:
      case QAccessible::TreeItem:
      case QAccessible::Cell:
        continue;
      case QAccessible::Grouping:
        break;
      default:
        out.push_back(child);
        break;
    }
    if (child->role() != QAccessible::Tree) CollectControls(child, out);
  }
}

TEST_F(DirectoryPickerTest, AScreenReaderFindsEveryControlNamed) {
  std::string mask = "*.*";
  WhenPickerOpens driver([&](DirectoryPicker& dialog) {
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(dialog.Tree());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->text(QAccessible::Name), QStringLiteral("Folders"));
    // The tree's column header, hidden on screen, is read by its title, not its number.
    ASSERT_GT(tree->childCount(), 0);
    QAccessibleInterface* header = tree->child(0);
    ASSERT_EQ(header->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(header->text(QAccessible::Name), QStringLiteral("Folder"));

    QAccessibleInterface* edit = QAccessible::queryAccessibleInterface(MaskEdit(dialog));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(QAccessible::Name), QStringLiteral("File mask"));

    // The path field's clear button is only an icon; it shows once there is text to clear.
    dialog.PathEdit()->setText(QStringLiteral("/tmp"));
    QAccessibleInterface* path = QAccessible::queryAccessibleInterface(dialog.PathEdit());
    ASSERT_EQ(path->childCount(), 1);
    EXPECT_EQ(path->child(0)->role(), QAccessible::Button);
    EXPECT_EQ(path->child(0)->text(QAccessible::Name), QStringLiteral("Clear"));

    std::vector<QAccessibleInterface*> controls;
    CollectControls(QAccessible::queryAccessibleInterface(&dialog), controls);
    EXPECT_GE(controls.size(), 8u) << "tree, header, check box, path, clear, home, mask, buttons";
    for (QAccessibleInterface* control : controls) {
      EXPECT_FALSE(control->text(QAccessible::Name).isEmpty())
          << "role " << control->role() << " of "
          << (control->object() ? control->object()->metaObject()->className() : "a cell");
    }
    dialog.reject();
  });
  PickFor("", mask);
  EXPECT_TRUE(driver.ran());
}

}  // namespace
}  // namespace dirtwin::picker
