// The picker's folder tree, its typed paths and its Home button.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <string>
#include <vector>

#include "picker/directory_model.h"
#include "picker/directory_picker.h"
#include "picker_rules/caption_rules.h"
#include "tests/support/modal_script.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::picker {
namespace {

using testing::ScopedEnv;
using testing::TempTree;
using WhenPickerOpens = testing::WhenDialogOpens<DirectoryPicker>;

// Runs the picker modally as the window does: the directory OK confirmed, empty when cancelled.
std::string Pick(const std::function<void(DirectoryPicker&)>& set_up = {}) {
  DirectoryPicker dialog;
  if (set_up) set_up(dialog);
  dialog.exec();
  return dialog.ChosenDirectory();
}

// The path field's pixels drawn in the mark's red.
int MarkedPixels(DirectoryPicker& dialog) {
  const QImage picture = dialog.PathEdit()->grab().toImage();
  int count = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (c.red() > 200 && c.green() + 25 < c.red() && c.blue() + 25 < c.red()) ++count;
    }
  }
  return count;
}

// Types a path into the path field as a user does, replacing what it held, and presses Enter.
void TypePath(DirectoryPicker& dialog, const QString& text) {
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 60000));
  QLineEdit* edit = dialog.PathEdit();
  edit->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(edit->hasFocus());
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(edit, text);
  ASSERT_EQ(edit->text(), text);
  QTest::keyClick(edit, Qt::Key_Return);
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

class FolderBrowsingTest : public ::testing::Test {
 protected:
  // The names the tree shows under the selected directory.
  static std::vector<std::string> ShownChildren(DirectoryPicker& dialog) {
    QTreeView* tree = dialog.Tree();
    const QModelIndex current = tree->currentIndex();
    QAbstractItemModel* model = tree->model();
    while (model->canFetchMore(current)) model->fetchMore(current);
    std::vector<std::string> names;
    for (int row = 0; row < model->rowCount(current); ++row) {
      names.push_back(model->index(row, 0, current).data().toString().toStdString());
    }
    return names;
  }

  // Clicks the tree's item for a path the tree already shows.
  static void ClickPath(DirectoryPicker& dialog, const QString& name) {
    QTreeView* tree = dialog.Tree();
    const QModelIndexList found =
        tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, name, 1,
                             Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    tree->scrollTo(found.front());
    const QRect rect = tree->visualRect(found.front());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
  }
};

TEST_F(FolderBrowsingTest, TreeShowsDirectoriesOnlyAndHiddenOnesOnRequest) {
  TempTree tree;
  tree.Dir("alpha");
  tree.Dir("Beta");
  tree.Dir("gamma");
  tree.Dir(".hidden");
  tree.File("file.txt", "x");
  tree.Fifo("pipe");
  tree.Symlink("link", tree / "alpha");    // a link to a directory is one
  tree.Symlink("dead", tree / "nowhere");  // a dangling one is not
  tree.Symlink("tofile", tree / "file.txt");

  DirectoryPicker dialog;
  dialog.show();
  ASSERT_TRUE(dialog.SetSelection(tree.path()));
  EXPECT_EQ(ShownChildren(dialog), (std::vector<std::string>{"alpha", "Beta", "gamma", "link"}));

  QTest::mouseClick(dialog.findChild<QCheckBox*>(), Qt::LeftButton);
  EXPECT_TRUE(dialog.ShowHidden());
  const std::vector<std::string> with_hidden = ShownChildren(dialog);
  EXPECT_EQ(with_hidden.size(), 5u);
  EXPECT_NE(std::find(with_hidden.begin(), with_hidden.end(), ".hidden"), with_hidden.end());
  // The selection survives the change of filter.
  EXPECT_EQ(dialog.SelectedPath(), tree.path());
  // Ctrl+H turns them off again, from the tree too.
  QTest::keyClick(dialog.Tree(), Qt::Key_H, Qt::ControlModifier);
  EXPECT_FALSE(dialog.ShowHidden());
  EXPECT_EQ(ShownChildren(dialog).size(), 4u);
}

TEST_F(FolderBrowsingTest, StartsAtTheCaptionsFolderAndTellsEachSelectionOnce) {
  TempTree tree;
  const std::string alpha = tree.Dir("alpha");
  const std::string beta = tree.Dir("beta");
  std::vector<std::string> told;
  WhenPickerOpens driver([&](DirectoryPicker& dialog) {
    // The keyboard starts in the tree.
    EXPECT_EQ(dialog.focusWidget(), dialog.Tree());
    EXPECT_EQ(dialog.SelectedPath(), alpha);
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    ClickPath(dialog, QStringLiteral("beta"));
    EXPECT_EQ(dialog.SelectedPath(), beta);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  const std::string chosen = Pick([&](DirectoryPicker& dialog) {
    dialog.StartAt(alpha + "/*.*", "*.*");
    QObject::connect(&dialog, &DirectoryPicker::SelectionChanged,
                     [&](const std::string& path) { told.push_back(path); });
  });
  ASSERT_TRUE(driver.ran());
  EXPECT_FALSE(driver.left_open());
  EXPECT_EQ(chosen, beta);
  EXPECT_EQ(told, (std::vector<std::string>{alpha, beta}));
}

TEST_F(FolderBrowsingTest, NameThatIsNotUtf8LeadsToItsOwnDirectory) {
  TempTree tree;
  const std::string odd = tree.Dir("caf\xE9");
  tree.Dir("caf\xC3\xA9");  // the same name in UTF-8, a different directory
  WhenPickerOpens driver([&](DirectoryPicker& dialog) {
    dialog.SetSelection(odd);
    EXPECT_EQ(dialog.SelectedPath(), odd);
    QTest::keyClick(dialog.Tree(), Qt::Key_Return);
  });
  EXPECT_EQ(Pick(), odd);
}

TEST_F(FolderBrowsingTest, OnlyAnExistingDirectoryCanBeConfirmed) {
  TempTree tree;
  const std::string doomed = tree.Dir("doomed");
  WhenPickerOpens driver([&](DirectoryPicker& dialog) {
    // Nothing selected: nothing to confirm.
    EXPECT_EQ(dialog.SelectedPath(), "");
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    QTest::keyClick(dialog.Tree(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());

    dialog.SetSelection(doomed);
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    ASSERT_EQ(::rmdir(doomed.c_str()), 0);
    dialog.accept();  // as OK would, had the folder gone between the check and the click
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    EXPECT_EQ(dialog.SelectedPath(), "");
    // The vanished folder is gone from the tree too.
    EXPECT_TRUE(dialog.Tree()
                    ->model()
                    ->match(dialog.Tree()->model()->index(0, 0), Qt::DisplayRole,
                            QStringLiteral("doomed"), 1, Qt::MatchExactly | Qt::MatchRecursive)
                    .isEmpty());
    QTest::keyClick(&dialog, Qt::Key_Escape);
  });
  EXPECT_EQ(Pick(), "");
  EXPECT_FALSE(driver.left_open());
}

TEST_F(FolderBrowsingTest, SelectionByPath) {
  TempTree tree;
  const std::string inner = tree.Dir("outer") + "/";
  tree.Dir("outer/inner");
  const std::string secret = tree.Dir(".secret");
  tree.Dir(".secret/deep");

  DirectoryPicker dialog;
  dialog.show();

  // The part that exists is selected, and the answer says the rest was missing.
  EXPECT_FALSE(dialog.SetSelection(tree / "outer/inner/missing"));
  EXPECT_EQ(dialog.SelectedPath(), tree / "outer/inner");
  EXPECT_TRUE(dialog.Tree()->isExpanded(dialog.Tree()->currentIndex().parent()));

  // A path through a hidden folder turns hidden folders on rather than stopping short.
  EXPECT_FALSE(dialog.ShowHidden());
  EXPECT_TRUE(dialog.SetSelection(tree / ".secret/deep/"));
  EXPECT_TRUE(dialog.ShowHidden());
  EXPECT_EQ(dialog.SelectedPath(), tree / ".secret/deep");

  EXPECT_TRUE(dialog.SetSelection("/"));
  EXPECT_EQ(dialog.SelectedPath(), "/");
  EXPECT_TRUE(dialog.CanConfirm());

  EXPECT_FALSE(dialog.SetSelection(""));
  EXPECT_EQ(dialog.SelectedPath(), "");
  EXPECT_FALSE(dialog.SetSelection("relative/path"));
}

TEST_F(FolderBrowsingTest, RefreshShowsFoldersMadeSinceTheListing) {
  TempTree tree;
  tree.Dir("one");
  DirectoryPicker dialog;
  dialog.show();
  dialog.SetSelection(tree.path());
  EXPECT_EQ(ShownChildren(dialog), (std::vector<std::string>{"one"}));
  tree.Dir("two");
  EXPECT_EQ(ShownChildren(dialog), (std::vector<std::string>{"one"}));
  QTest::keyClick(dialog.Tree(), Qt::Key_F5);
  EXPECT_EQ(ShownChildren(dialog), (std::vector<std::string>{"one", "two"}));
}

TEST_F(FolderBrowsingTest, TreeModelKeepsItsContractThroughListingAndRefresh) {
  TempTree tree;
  tree.Dir("a");
  tree.Dir("a/x");
  tree.Dir("b");
  // Rooted at the fixture: the tester lists every directory it can reach.
  DirectoryModel model(tree.path());
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

  bool complete = false;
  const QModelIndex x = model.IndexOfPath(tree / "a/x", &complete);
  EXPECT_TRUE(complete);
  EXPECT_EQ(model.PathOf(x), tree / "a/x");
  EXPECT_EQ(model.PathOf(x.parent()), tree / "a");
  EXPECT_EQ(model.RootIndex(), model.IndexOfPath(tree.path() + "/"));
  EXPECT_FALSE(model.IndexOfPath(tree.path() + "-other").isValid());
  // A directory without subdirectories loses its expand mark once listed.
  model.fetchMore(x);
  EXPECT_FALSE(model.hasChildren(x));

  const QModelIndex top = model.RootIndex();
  ASSERT_EQ(::rmdir((tree / "a/x").c_str()), 0);
  tree.Dir("c");
  model.Refresh(top);
  std::vector<std::string> names;
  for (int row = 0; row < model.rowCount(top); ++row) {
    names.push_back(model.index(row, 0, top).data().toString().toStdString());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(model.IndexOfPath(tree / "a/x", &complete), model.IndexOfPath(tree / "a"));
  EXPECT_FALSE(complete);
}

TEST_F(FolderBrowsingTest, TypedPathSelectsItsFolderAndTheNextEnterConfirms) {
  TempTree tree;
  const std::string a = tree.Dir("a");
  const std::string b = tree.Dir("a/b");
  const std::string odd = tree.Dir("caf\xE9");  // not UTF-8: reached through a URL's bytes
  const std::string secret = tree.Dir(".secret");
  ScopedEnv home("HOME", a.c_str());
  struct Case {
    QString typed;
    std::string selected;
  };
  // In this order: a relative path is read against the folder selected before it.
  const Case cases[] = {
      {Q(b + "/"), b},
      {Q(tree.path() + "//a/b/../../a/."), a},
      {QStringLiteral("b"), b},
      {QStringLiteral(".."), a},
      {QStringLiteral("~/b"), b},
      {QStringLiteral("~"), a},
      {Q("file://" + tree.path() + "/caf%E9"), odd},
      {Q(tree.path() + "/.secret"), secret},  // turns hidden folders on
  };
  std::vector<std::string> told;
  WhenPickerOpens driver([&](DirectoryPicker& dialog) {
    for (const Case& c : cases) {
      TypePath(dialog, c.typed);
      EXPECT_TRUE(dialog.isVisible()) << c.typed.toStdString();
      EXPECT_EQ(dialog.SelectedPath(), c.selected) << c.typed.toStdString();
      EXPECT_EQ(dialog.PathProblem(), QString());
      // The keyboard moves on to the tree, and the new selection was told.
      EXPECT_EQ(dialog.focusWidget(), dialog.Tree());
      ASSERT_FALSE(told.empty());
      EXPECT_EQ(told.back(), c.selected);
    }
    EXPECT_TRUE(dialog.ShowHidden());
    EXPECT_EQ(MarkedPixels(dialog), 0);
    QTest::keyClick(dialog.Tree(), Qt::Key_Return);
  });
  EXPECT_EQ(Pick([&](DirectoryPicker& dialog) {
              QObject::connect(&dialog, &DirectoryPicker::SelectionChanged,
                               [&](const std::string& path) { told.push_back(path); });
            }),
            secret);
  EXPECT_FALSE(driver.left_open());
}

TEST_F(FolderBrowsingTest, PathThatNamesNoFolderIsMarkedAndRefused) {
  TempTree tree;
  const std::string start = tree.Dir("start");
  const std::string file = tree.File("file.txt", "x");
  struct Case {
    QString typed;
    QString problem;
  };
  const Case cases[] = {
      {Q(tree / "missing"), Q("No such folder: " + tree / "missing")},
      {Q(tree / "missing/deeper"), Q("No such folder: " + tree / "missing/deeper")},
      {QStringLiteral("nothing-here"), Q("No such folder: " + start + "/nothing-here")},
      {Q(file), Q("Not a folder: " + file)},
      {Q(file + "/"), Q("Not a folder: " + file)},
      {QStringLiteral("file://server/share"),
       QStringLiteral("Not a folder path: file://server/share")},
      {Q("/" + std::string(kPathMaxBytes + 1, 'd')), QStringLiteral("The path is too long")},
  };
  WhenPickerOpens driver([&](DirectoryPicker& dialog) {
    ASSERT_TRUE(dialog.SetSelection(start));
    EXPECT_EQ(MarkedPixels(dialog), 0);
    // Enter in an empty field neither moves nor confirms.
    TypePath(dialog, QString());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.PathProblem(), QString());

    for (const Case& c : cases) {
      TypePath(dialog, c.typed);
      EXPECT_TRUE(dialog.isVisible()) << c.typed.toStdString();
      EXPECT_EQ(dialog.SelectedPath(), start) << c.typed.toStdString();
      EXPECT_EQ(dialog.PathProblem().toStdString(), c.problem.toStdString());
      EXPECT_GT(MarkedPixels(dialog), 100) << c.typed.toStdString();
      EXPECT_EQ(dialog.focusWidget(), dialog.PathEdit());
      // Mending the text takes the mark away.
      QTest::keyClick(dialog.PathEdit(), Qt::Key_Backspace);
      EXPECT_EQ(dialog.PathProblem(), QString());
      EXPECT_EQ(MarkedPixels(dialog), 0);
    }
    // The field's mark never stood in for OK: the selected folder is still confirmed.
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  EXPECT_EQ(Pick(), start);
}

// What a user types as the picker opens, without first clicking into the path field, is a path:
// Enter goes there, and only the next Enter confirms it. The tree's own keys stay the tree's.
TEST_F(FolderBrowsingTest, TextTypedAsThePickerOpensIsAPath) {
  TempTree tree;
  tree.Dir("projects");
  const std::string aim = tree.Dir("projects/aim");
  tree.Dir("projects/b");
  const std::string start = tree.Dir("start");
  bool typed_in_path = false, stayed = false;
  std::string went_to;
  WhenPickerOpens driver([&](DirectoryPicker& dialog) {
    ASSERT_EQ(dialog.focusWidget(), dialog.Tree());
    ASSERT_EQ(dialog.SelectedPath(), start);
    // Each key where the keyboard is at that moment, as the window system sends it.
    for (const QChar c : Q(aim)) {
      QTest::keyClick(dialog.focusWidget(), c.toLatin1());
    }
    typed_in_path =
        dialog.focusWidget() == dialog.PathEdit() && dialog.PathEdit()->text() == Q(aim);
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    stayed = dialog.isVisible();
    went_to = dialog.SelectedPath();
    // In the tree again: Down moves the selection, + - are the tree's, Enter confirms.
    EXPECT_EQ(dialog.focusWidget(), dialog.Tree());
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Minus);
    EXPECT_EQ(dialog.focusWidget(), dialog.Tree());
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
  });
  EXPECT_EQ(Pick([&](DirectoryPicker& dialog) { dialog.StartAt(start + "/*.*", "*.*"); }), aim);
  EXPECT_TRUE(driver.ran());
  EXPECT_TRUE(typed_in_path);
  EXPECT_TRUE(stayed) << "the first Enter confirmed " << went_to;
  EXPECT_EQ(went_to, aim);
}

TEST_F(FolderBrowsingTest, APathPastedInTheTreeGoesToThePathField) {
  TempTree tree;
  const std::string aim = tree.Dir("aim");
  QApplication::clipboard()->setText(Q(aim));
  std::string went_to;
  WhenPickerOpens driver([&](DirectoryPicker& dialog) {
    dialog.PathEdit()->setText(QStringLiteral("old text"));
    ASSERT_EQ(dialog.focusWidget(), dialog.Tree());
    QTest::keyClick(dialog.focusWidget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(dialog.focusWidget(), dialog.PathEdit());
    EXPECT_EQ(dialog.PathEdit()->text(), Q(aim));
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    went_to = dialog.SelectedPath();
    dialog.reject();
  });
  Pick([&](DirectoryPicker& dialog) { dialog.StartAt(tree.path() + "/*.*", "*.*"); });
  EXPECT_EQ(went_to, aim);
}

// A side without a folder yet starts where the user's files are, never at the root.
TEST_F(FolderBrowsingTest, AFirstPickStartsAtTheOtherSideElseAtHome) {
  TempTree tree;
  const std::string home = tree.Dir("ann");
  const std::string other = tree.Dir("backup");
  ScopedEnv home_env("HOME", home.c_str());
  struct Case {
    std::string caption, other, selected;
  };
  const Case cases[] = {
      {"", "", home},
      {"", other + "/*.txt", other},
      {"", tree / "gone/*.*", tree.path()},                 // as far as it exists
      {tree.path() + "/*.*", other + "/*.*", tree.path()},  // a side's own folder comes first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption + " | " + c.other);
    std::string selected;
    WhenPickerOpens driver([&](DirectoryPicker& dialog) {
      selected = dialog.SelectedPath();
      dialog.reject();
    });
    Pick([&](DirectoryPicker& dialog) { dialog.StartAt(c.caption, "*.*", c.other); });
    EXPECT_EQ(selected, c.selected);
  }
}

TEST_F(FolderBrowsingTest, TypedPathFindsAFolderMadeAfterTheTreeListedItsParent) {
  TempTree tree;
  tree.Dir("old");
  DirectoryPicker dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 60000));
  ASSERT_TRUE(dialog.SetSelection(tree / "old"));
  const std::string fresh = tree.Dir("fresh");
  TypePath(dialog, Q(fresh));
  EXPECT_EQ(dialog.SelectedPath(), fresh);
  EXPECT_EQ(dialog.PathProblem(), QString());
}

TEST_F(FolderBrowsingTest, HomeButtonSelectsTheHomeFolder) {
  TempTree tree;
  const std::string home_dir = tree.Dir("ann");
  const std::string other = tree.Dir("other");
  DirectoryPicker dialog;
  dialog.show();
  ASSERT_TRUE(dialog.SetSelection(other));
  {
    ScopedEnv home("HOME", (home_dir + "/").c_str());
    QTest::mouseClick(dialog.HomeButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.SelectedPath(), home_dir);
    EXPECT_EQ(dialog.PathProblem(), QString());
  }
  {
    // A home that is gone is refused like a typed path, the selection kept.
    ScopedEnv home("HOME", (tree / "gone").c_str());
    QTest::mouseClick(dialog.HomeButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.SelectedPath(), home_dir);
    EXPECT_EQ(dialog.PathProblem(), Q("No such folder: " + tree / "gone"));
    EXPECT_GT(MarkedPixels(dialog), 100);
  }
  {
    // A HOME that is no absolute path gives way to the user's entry in the password database.
    ScopedEnv home("HOME", "relative");
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(dialog.HomeButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.SelectedPath(), ResolveTypedPath("~", "", entry->pw_dir));
  }
}

TEST_F(FolderBrowsingTest, CtrlLTakesTheKeyboardToThePathField) {
  DirectoryPicker dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 60000));
  dialog.PathEdit()->setText(QStringLiteral("/usr"));
  dialog.Tree()->setFocus();
  QTest::keyClick(dialog.Tree(), Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(dialog.PathEdit()->hasFocus());
  EXPECT_EQ(dialog.PathEdit()->selectedText(), QStringLiteral("/usr"));
}

}  // namespace
}  // namespace dirtwin::picker
