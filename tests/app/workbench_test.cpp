// Open, Compare Pair, Show in Folder and the diff tool through the real window. The desktop's
// services are recorded, never called; the diff tool is a stand-in script found on a $PATH of
// the test's own, which writes down the arguments it was given, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QInputDialog>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTest>
#include <fstream>
#include <string>
#include <vector>

#include "app/desktop_services.h"
#include "app/main_window.h"
#include "app/settings_file.h"
#include "app/string_grid.h"
#include "platform/detached_process.h"
#include "tests/support/modal_script.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

class RecordingDesktop : public app::DesktopServices {
 public:
  bool OpenUrl(const QUrl& url) override {
    opened.push_back(url);
    return open_works;
  }
  bool ShowItems(const QList<QUrl>& files) override {
    shown.push_back(files);
    return show_works;
  }
  std::vector<QUrl> opened;
  std::vector<QList<QUrl>> shown;
  bool open_works = true;
  bool show_works = true;
};

// The bytes of the path a file URL names.
std::string UrlPath(const QUrl& url) {
  EXPECT_EQ(url.scheme().toStdString(), "file");
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

class WorkbenchTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    before_ = app::SetDesktopServices(&desktop);
  }
  void TearDown() override {
    app::SetDesktopServices(before_);
    WindowTest::TearDown();
  }

  // A stand-in tool in the test's own $PATH folder: it writes its arguments, each ended by a
  // zero byte, to a file of the same name in the record folder, in one rename (by its full path:
  // the test's $PATH holds nothing else).
  void InstallTool(const std::string& name) {
    const std::string script = bin / name;
    std::ofstream(script) << "#!/bin/sh\nout='" << record.path() << "/" << name
                          << "'\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.part\"\n"
                          << "/bin/mv \"$out.part\" \"$out\"\n";
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  }
  // The arguments the tool of that name recorded, once it has run.
  std::vector<std::string> Recorded(const std::string& name) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return record.Exists(name); }, 60000))
        << name << " never ran";
    if (!record.Exists(name)) return {};
    const std::string bytes = record.Read(name);
    std::vector<std::string> args;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) {
      args.push_back(bytes.substr(start, end - start));
    }
    std::remove((record / name).c_str());
    return args;
  }
  void OnRow(std::string_view name) {
    Grid()->setFocus();
    Grid()->SetRow(RowOf(name));
  }
  std::string S(std::string_view name) const { return source.path() + "/" + std::string(name); }
  std::string T(std::string_view name) const { return target.path() + "/" + std::string(name); }

  RecordingDesktop desktop;
  TempTree bin, record;
  ScopedEnv path{"PATH", bin.path().c_str()};

 private:
  app::DesktopServices* before_ = nullptr;
};

// The names that a shell or a text conversion would mangle reach the tool exactly.
TEST_F(WorkbenchTest, ComparePairHandsTheToolBothFilesByteForByte) {
  InstallTool("meld");
  InstallTool("kdiff3");
  const std::vector<std::string> names = {"two words.txt", "line\nbreak", "-rf",
                                          "\xff\xfe not utf-8", "quote'\"$HOME;*"};
  for (const std::string& name : names) {
    source.File(name, "s");
    target.File(name, "t");
  }
  source.File("only here");
  OpenBoth();
  // No tool chosen: the first installed of the known ones, meld before kdiff3.
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    OnRow(name);
    QTest::keyClick(Grid(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(Recorded("meld"), (std::vector<std::string>{S(name), T(name)}));
  }
  EXPECT_TRUE(boxes.boxes.empty());

  // A chosen command, its placeholders inside words and in either order.
  InstallTool("my diff");
  form->SetDiffTool("'my diff' --right=%2 -- %1 100%%");
  OnRow("-rf");
  Named<QAction>(*form, "ComparePair1")->trigger();
  EXPECT_EQ(Recorded("my diff"),
            (std::vector<std::string>{"--right=" + T("-rf"), "--", S("-rf"), "100%"}));

  // A one-sided row has nothing to compare, and says so.
  OnRow("only here");
  Named<QAction>(*form, "ComparePair1")->trigger();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Compare Pair needs a row with a file on both sides");
}

TEST_F(WorkbenchTest, ComparePairSaysWhyNoToolRuns) {
  source.File("a", "s");
  target.File("a", "t");
  OpenBoth();
  OnRow("a");
  // Nothing installed on this $PATH.
  Named<QAction>(*form, "ComparePair1")->trigger();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, platform::BoxKind::kInformation);
  EXPECT_NE(boxes.boxes[0].text.find("No diff tool is installed"), std::string::npos);

  // A command whose program is not there, or whose quote is not closed.
  form->SetDiffTool("no-such-tool %1 %2");
  Named<QAction>(*form, "ComparePair1")->trigger();
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].kind, platform::BoxKind::kError);
  EXPECT_EQ(boxes.boxes[1].text,
            "Could not start the diff tool no-such-tool: No such file or directory");
  form->SetDiffTool("'meld %1 %2");
  Named<QAction>(*form, "ComparePair1")->trigger();
  ASSERT_EQ(boxes.boxes.size(), 3u);
  EXPECT_EQ(boxes.boxes[2].text,
            "The diff tool \"'meld %1 %2\" cannot run: a quote (') is not closed");
}

// A tool that ends at once with an error showed nothing: a box gives its exit status and what
// it wrote. One that ends well, or fails only after its first moments, gets no box.
TEST_F(WorkbenchTest, AToolThatEndsAtOnceWithAnErrorIsShownInABox) {
  source.File("a", "s");
  target.File("a", "t");
  OpenBoth();
  OnRow("a");
  auto tool = [&](const std::string& name, const std::string& body) {
    const std::string script = bin / name;
    std::ofstream(script) << "#!/bin/sh\n" << body;
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  };
  tool("failing", "echo 'failing: cannot open display' >&2\necho 'a second line' >&2\nexit 3\n");
  tool("fine", "exit 0\n");
  tool("late", "/bin/sleep 2\nexit 1\n");
  form->SetDiffTool("failing %1 %2");
  Named<QAction>(*form, "ComparePair1")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes.empty(); }, 60000));
  EXPECT_EQ(boxes.boxes[0].kind, platform::BoxKind::kError);
  EXPECT_EQ(boxes.boxes[0].text,
            "The diff tool failing ended at once with exit status 3:\r"
            "failing: cannot open display\ra second line");
  for (const char* command : {"fine %1 %2", "late %1 %2"}) {
    form->SetDiffTool(command);
    Named<QAction>(*form, "ComparePair1")->trigger();
  }
  // Once both watches have told (a tool ended, or its first moments passed), no box is to come.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return form->findChildren<QSocketNotifier*>().isEmpty(); }, 60000));
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(WorkbenchTest, TheDiffToolIsAskedForCheckedAndRemembered) {
  TempTree config;
  const app::SettingsFile settings(QString::fromStdString(config / "dirtwin32.conf"));
  form->UseSettings(settings);
  InstallTool("kompare");
  auto answer = [](const QString& text) {
    return [text](QWidget* widget) {
      auto* dialog = qobject_cast<QInputDialog*>(widget);
      ASSERT_NE(dialog, nullptr);
      dialog->setTextValue(text);
      dialog->accept();
    };
  };
  {
    ModalScript script({answer(QStringLiteral("nothing-here %1 %2"))});
    Named<QAction>(*form, "DiffTool1")->trigger();
  }
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text,
            "The diff tool \"nothing-here %1 %2\" cannot run: there is no program nothing-here");
  EXPECT_EQ(form->DiffTool(), "");
  {
    ModalScript script({answer(QStringLiteral("kompare -o - %1 %2"))});
    Named<QAction>(*form, "DiffTool1")->trigger();
  }
  EXPECT_EQ(form->DiffTool(), "kompare -o - %1 %2");
  EXPECT_EQ(settings.Read().diff_tool, "kompare -o - %1 %2");
  // Shown again next time, and read back by the next window.
  QString shown;
  {
    ModalScript script({[&](QWidget* widget) {
      shown = qobject_cast<QInputDialog*>(widget)->textValue();
      static_cast<QDialog*>(widget)->reject();
    }});
    Named<QAction>(*form, "DiffTool1")->trigger();
  }
  EXPECT_EQ(shown, QStringLiteral("kompare -o - %1 %2"));
  app::MainWindow next;
  next.UseSettings(settings);
  EXPECT_EQ(next.DiffTool(), "kompare -o - %1 %2");
}

TEST_F(WorkbenchTest, OpenAndShowInFolderAskTheDesktopWithTheExactPath) {
  const std::string odd = "\xff odd name #1?.txt";
  source.File(odd);
  target.File("target only");
  OpenBoth();

  // Enter on the grid opens the source's file; a row with only a target file opens that one.
  OnRow(odd);
  QTest::keyClick(Grid(), Qt::Key_Return);
  OnRow("target only");
  Named<QAction>(*form, "Open1")->trigger();
  ASSERT_EQ(desktop.opened.size(), 2u);
  EXPECT_EQ(UrlPath(desktop.opened[0]), S(odd));
  EXPECT_EQ(UrlPath(desktop.opened[1]), T("target only"));

  // The file manager selects the file; without one that answers, the folder opens.
  desktop.opened.clear();
  OnRow(odd);
  Named<QAction>(*form, "ShowInFolder1")->trigger();
  ASSERT_EQ(desktop.shown.size(), 1u);
  ASSERT_EQ(desktop.shown[0].size(), 1);
  EXPECT_EQ(UrlPath(desktop.shown[0][0]), S(odd));
  EXPECT_TRUE(desktop.opened.empty());
  desktop.show_works = false;
  Named<QAction>(*form, "ShowInFolder1")->trigger();
  ASSERT_EQ(desktop.opened.size(), 1u);
  EXPECT_EQ(UrlPath(desktop.opened[0]), source.path());
  EXPECT_TRUE(boxes.boxes.empty());

  // A file no application takes, and a row without files, are said so.
  desktop.open_works = false;
  Named<QAction>(*form, "Open1")->trigger();
  Named<QAction>(*form, "ShowInFolder1")->trigger();
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text, "No application could open " + S(odd));
  EXPECT_EQ(boxes.boxes[1].text, "No application could show " + source.path());
  app::MainWindow empty;
  boxes.boxes.clear();
  empty.OnOpen();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "No file to open on this row");
}

// Delete to Trash, on a trash in a data folder of the test's own.
class TrashTest : public WindowTest {
 protected:
  std::string S(std::string_view name) const { return source.path() + "/" + std::string(name); }
  void Mark(std::string_view name) {
    Grid()->SetRow(RowOf(name));
    Grid()->setFocus();
    QTest::keyClick(Grid(), Qt::Key_Space);
  }
  std::string Trashed(std::string_view name) const {
    return data.Read("Trash/files/" + std::string(name));
  }
  std::string Info(std::string_view name) const {
    return data.Read("Trash/info/" + std::string(name) + ".trashinfo");
  }

  TempTree data;
  ScopedEnv data_home{"XDG_DATA_HOME", data.path().c_str()};
};

TEST_F(TrashTest, DeleteMovesTheMarkedFilesToTheTrashWhenChosen) {
  TempTree config;
  const app::SettingsFile settings(QString::fromStdString(config / "dirtwin32.conf"));
  form->UseSettings(settings);
  ASSERT_FALSE(Named<QAction>(*form, "DeleteToTrash1")->isChecked()) << "off at first";
  Named<QAction>(*form, "DeleteToTrash1")->trigger();
  EXPECT_TRUE(settings.Read().delete_to_trash);

  const std::string odd = "a b%\xff.txt";
  source.File(odd, "first");
  source.File("kept", "kept");
  source.File("locked", "locked");
  source.SetMode("locked", 0444);
  OpenBoth();
  Mark(odd);
  Mark("locked");
  QTest::keyClick(Grid(), Qt::Key_Delete);
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[0].text,
            "Move 2 check marked file(s) from " + source.path() + "/ to the Trash?");
  // The read-only rule holds as for a delete, for root too.
  EXPECT_EQ(boxes.boxes[1].text,
            "Could not move " + S("locked") + " to the Trash: Permission denied");
  EXPECT_EQ(source.Read("locked"), "locked");
  EXPECT_FALSE(data.Exists("Trash/files/locked"));
  EXPECT_FALSE(source.Exists(odd));
  EXPECT_EQ(Trashed(odd), "first");
  const std::string info = Info(odd);
  EXPECT_EQ(info.substr(0, info.find("DeletionDate=")),
            "[Trash Info]\nPath=" + source.path() + "/a%20b%25%FF.txt\n");
  EXPECT_NE(info.find("DeletionDate=20"), std::string::npos) << info;
  EXPECT_EQ(info.size(), info.find("DeletionDate=") + 13 + 19 + 1) << info;
  EXPECT_EQ(Rows(), (std::vector<std::string>{"kept|-", "locked|-"}));

  // A second file of that name keeps the first in the trash.
  source.File(odd, "second");
  form->OnRefresh();
  boxes.boxes.clear();
  Mark(odd);
  Named<QAction>(*form, "DeleteSelected")->trigger();
  EXPECT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(Trashed(odd), "first");
  EXPECT_EQ(Trashed(odd + ".2"), "second");
  EXPECT_TRUE(data.Exists("Trash/info/" + odd + ".2.trashinfo"));

  // The choice comes back in the next window.
  app::MainWindow next;
  next.UseSettings(settings);
  EXPECT_TRUE(Named<QAction>(next, "DeleteToTrash1")->isChecked());
}

TEST_F(TrashTest, OnlyTheFileTheRowShowedGoesAndNoTrashMeansNothingGoes) {
  Named<QAction>(*form, "DeleteToTrash1")->setChecked(true);
  source.File("a", "listed");
  source.File("b", "b");
  OpenBoth();
  // Another file takes a's name after the listing.
  std::remove(S("a").c_str());
  source.File("a", "a newcomer, not the listed file");
  Mark("a");
  Named<QAction>(*form, "DeleteSelected")->trigger();
  ASSERT_EQ(boxes.boxes.size(), 2u);
  EXPECT_EQ(boxes.boxes[1].text, S("a") + " changed since it was listed; press F5 to list again");
  EXPECT_EQ(source.Read("a"), "a newcomer, not the listed file");
  EXPECT_FALSE(data.Exists("Trash/files/a"));
  EXPECT_FALSE(data.Exists("Trash/info/a.trashinfo"));

  // A trash that cannot be made on the folder's own file system: one box, nothing moved, and
  // never a delete in its place.
  const std::string blocker = data.File("not a folder");
  ScopedEnv unusable("XDG_DATA_HOME", (blocker + "/data").c_str());
  boxes.boxes.clear();
  Mark("b");
  Named<QAction>(*form, "DeleteSelected")->trigger();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, platform::BoxKind::kError);
  EXPECT_EQ(boxes.boxes[0].text, "There is no usable Trash for " + source.path() +
                                     "/: Not a directory\rNothing was moved.");
  EXPECT_EQ(source.Read("b"), "b");
  EXPECT_TRUE(Table().IsMarkedRow(RowOf("b"))) << "nothing ran, so the marks stay";
}

}  // namespace
}  // namespace dirtwin::testing
