// The folders of the command line in the window, as a launcher or a file manager gives them:
// those that can be read are listed, and a box names each that cannot, with the system's reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QRadioButton>
#include <string>
#include <vector>

#include "app/panel.h"
#include "app/program_window.h"
#include "app/settings_file.h"
#include "cli/command_line.h"
#include "core/snapshot.h"
#include "tests/support/named.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

using platform::BoxKind;

class CommandLineWindowTest : public WindowTest {
 protected:
  cli::CommandLine Parse(std::vector<std::string> args) {
    std::string program = "dirtwin32";
    std::vector<char*> argv = {program.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    return cli::ParseAndRun(static_cast<int>(argv.size()), argv.data());
  }
};

TEST_F(CommandLineWindowTest, WhatCanBeReadIsListedAndTheBoxNamesWhatCannot) {
  source.File("s.txt");
  target.File("t.txt");
  const std::string plain = source.File("plain");
  const std::string missing = source / "missing";
  // A snapshot of the target stands for it; a damaged one is named.
  TempTree store;
  std::string snapshot_text;
  ASSERT_EQ(core::WriteSnapshot({target.Spec(), false, false},
                                [&](std::string_view part) {
                                  snapshot_text.append(part);
                                  return true;
                                }),
            "");
  const std::string snapshot = store.File("t.json", snapshot_text);
  const std::string damaged = store.File("bad.json", snapshot_text.substr(0, 20));
  struct Case {
    std::vector<std::string> args;
    std::string source_caption, target_caption;  // at the time the box shows
    std::vector<std::string> rows;
    std::string error_box;  // "" for none
    bool remembered;
  };
  const Case cases[] = {
      {{missing, target.path()},
       "",
       target.Spec(),
       {"-|t.txt"},
       "Could not read the source folder " + missing + ": No such file or directory",
       false},
      {{source.path(), plain},
       source.Spec(),
       "",
       {"plain|-", "s.txt|-"},
       "Could not read the target folder " + plain + ": Not a directory",
       false},
      {{missing, missing + "/*.txt"},
       "",
       "",
       {"-|-"},
       "Could not read the source folder " + missing +
           ": No such file or directory\rCould not read the target folder " + missing +
           "/: No such file or directory",
       false},
      // One folder, as a file manager opens it: the source, with no box.
      {{source.path()}, source.Spec(), "", {"plain|-", "s.txt|-"}, "", false},
      {{source.path(), target.path()},
       source.Spec(),
       target.Spec(),
       {"plain|-", "s.txt|-", "-|t.txt"},
       "",
       true},
      // A snapshot side is not a pair to reopen from the recent ones.
      {{source.path(), snapshot},
       source.Spec(),
       snapshot,
       {"plain|-", "s.txt|-", "-|t.txt"},
       "",
       false},
      {{damaged, target.path()},
       damaged,
       target.Spec(),
       {"-|t.txt"},
       "The snapshot " + damaged + " cannot be read: truncated: it ends within line 1",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    form->OpenSides("", "");
    form->OnClearRecent();
    boxes.boxes.clear();
    std::string source_then = "?", target_then = "?";
    std::vector<std::string> rows_then;
    boxes.on_box = [&](const platform::BoxRequest&) {
      source_then = Named<app::Panel>(*form, "SourcePanel")->Caption();
      target_then = Named<app::Panel>(*form, "TargetPanel")->Caption();
      rows_then = Rows();
    };
    app::OpenCommandLineSides(*form, Parse(c.args));
    EXPECT_EQ(Named<app::Panel>(*form, "SourcePanel")->Caption(), c.source_caption);
    EXPECT_EQ(Named<app::Panel>(*form, "TargetPanel")->Caption(), c.target_caption);
    EXPECT_EQ(Rows(), c.rows);
    if (c.error_box.empty()) {
      EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes.front().text;
    } else {
      ASSERT_EQ(boxes.boxes.size(), 1u);
      EXPECT_EQ(boxes.boxes[0].kind, BoxKind::kError);
      EXPECT_EQ(boxes.boxes[0].text, c.error_box);
      // The window behind the box already shows what could be read.
      EXPECT_EQ(source_then, c.source_caption);
      EXPECT_EQ(target_then, c.target_caption);
      EXPECT_EQ(rows_then, c.rows);
    }
    EXPECT_EQ(form->RecentPairs().size(), c.remembered ? 1u : 0u);
  }
}

// More than two folders from a file manager: the first two are compared and the box names the
// others.
TEST_F(CommandLineWindowTest, FoldersBeyondTheFirstTwoAreNamedAsLeftOut) {
  source.File("s.txt");
  const std::string third = target.Dir("third"), fourth = target.Dir("fourth");
  app::OpenCommandLineSides(*form, Parse({source.path(), target.path(), third, fourth}));
  EXPECT_EQ(Named<app::Panel>(*form, "SourcePanel")->Caption(), source.Spec());
  EXPECT_EQ(Named<app::Panel>(*form, "TargetPanel")->Caption(), target.Spec());
  EXPECT_EQ(Rows(), std::vector<std::string>{"s.txt|-"});
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxKind::kInformation);
  EXPECT_EQ(boxes.boxes[0].text,
            "Only two folders are compared; left out:\r" + third + "\r" + fourth);
  EXPECT_EQ(form->RecentPairs().size(), 1u);
}

// A folder that was there when the arguments were read but cannot be listed (gone since, or
// not to be read) is named as well.
TEST_F(CommandLineWindowTest, AFolderThatCannotBeListedIsNamed) {
  target.File("t.txt");
  const std::string gone = source / "gone";
  cli::CommandLine command;
  command.source_spec = gone + "/*.*";
  command.source_folder = gone;
  command.target_spec = target.Spec();
  command.target_folder = target.path();
  app::OpenCommandLineSides(*form, command);
  EXPECT_EQ(Named<app::Panel>(*form, "SourcePanel")->Caption(), gone + "/*.*");
  EXPECT_EQ(Rows(), std::vector<std::string>{"-|t.txt"});
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text,
            "Could not read the source folder " + gone + ": No such file or directory");
  EXPECT_TRUE(form->RecentPairs().empty());
}

// The rule options of the command line decide the window's rule as they decide the listing's, for
// that window only: the remembered rule stays, and a choice made in the menu afterwards is
// remembered alone, over the remembered rule.
TEST_F(CommandLineWindowTest, TheRuleOptionsHoldForThisWindowAndAreNotRemembered) {
  TempTree config;
  ScopedEnv home{"XDG_CONFIG_HOME", config.path().c_str()};
  core::ComparisonRule remembered;
  remembered.by = core::CompareBy::kTimeAndSize;
  remembered.time.tolerance_seconds = 5;
  app::SettingsFile(app::SettingsFile::DefaultPath()).WriteRule(remembered);
  form->UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
  ASSERT_TRUE(Named<QAction>(*form, "CompareTimeSize")->isChecked());

  source.File("photo.jpg", "full picture");  // same size and time, other bytes
  target.File("photo.jpg", "full pixture");
  source.File("copy.jpg", "same");  // same bytes, times far apart
  target.File("copy.jpg", "same");
  for (const char* name : {"photo.jpg", "copy.jpg"}) source.SetTime(name, 1600000000);
  target.SetTime("photo.jpg", 1600000000);
  target.SetTime("copy.jpg", 1600009000);
  source.File(".config", "x");
  Named<QRadioButton>(*form, "DifferentFiles")->click();
  app::OpenCommandLineSides(
      *form, Parse({"--compare=content", "--hidden", "--", source.path(), target.path()}));
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(Rows(), (std::vector<std::string>{".config|-", "photo.jpg|photo.jpg"}));
  EXPECT_TRUE(Named<QAction>(*form, "CompareContent")->isChecked());
  EXPECT_TRUE(Named<QAction>(*form, "ShowHidden")->isChecked());
  EXPECT_EQ(Named<app::Panel>(*form, "Panel4")->Caption(),
            "Compare by content, hidden files shown");
  EXPECT_EQ(app::SettingsFile(app::SettingsFile::DefaultPath()).Read().rule, remembered);

  // What the options do not name is the default, as for the listing: no tolerance.
  app::OpenCommandLineSides(*form, Parse({"--hidden", source.path(), target.path()}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{".config|-", "copy.jpg|copy.jpg"}));
  EXPECT_EQ(Named<app::Panel>(*form, "Panel4")->Caption(), "Compare by time, hidden files shown");

  // A choice in the menu is remembered alone: the tolerance stays, hidden files stay off.
  Named<QAction>(*form, "CompareSize")->trigger();
  EXPECT_EQ(Rows(), (std::vector<std::string>{".config|-"}));
  core::ComparisonRule kept = remembered;
  kept.by = core::CompareBy::kSize;
  EXPECT_EQ(app::SettingsFile(app::SettingsFile::DefaultPath()).Read().rule, kept);
}

// Include Subfolders chosen in the menu under a rule of the command line is remembered like
// every other choice, over the remembered rule.
TEST_F(CommandLineWindowTest, IncludeSubfoldersChosenUnderASessionRuleIsRemembered) {
  TempTree config;
  ScopedEnv home{"XDG_CONFIG_HOME", config.path().c_str()};
  form->UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
  source.Dir("sub");
  source.File("sub/a.txt");
  app::OpenCommandLineSides(*form, Parse({"--compare=size", source.path(), target.path()}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"-|-"}));

  Named<QAction>(*form, "IncludeSubfolders")->trigger();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"sub/a.txt|-"}));
  core::ComparisonRule kept;
  kept.recursive = true;  // the size rule stays this window's alone
  EXPECT_EQ(app::SettingsFile(app::SettingsFile::DefaultPath()).Read().rule, kept);

  app::MainWindow next;
  next.UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
  EXPECT_TRUE(Named<QAction>(next, "IncludeSubfolders")->isChecked());
  EXPECT_TRUE(Named<QAction>(next, "CompareTime")->isChecked());
}

// With Include Subfolders (here: -r), a folder of a tree that cannot be listed (its paths too
// long for a row) is left out silently; the rest of the side is listed and no box shows.
TEST_F(CommandLineWindowTest, AFolderOfATreeThatCannotBeListedIsLeftOutSilently) {
  source.File("s.txt");
  const int deep = MakeFolderChain(source.path(), std::string(250, 'd'), 270);  // 67,770 bytes
  WriteFileAt(deep, "unlisted.txt");
  ::close(deep);
  source.Dir("sub");
  source.File("sub/listed.txt");
  app::OpenCommandLineSides(*form, Parse({"-r", source.path(), target.path()}));
  EXPECT_TRUE(Named<QAction>(*form, "IncludeSubfolders")->isChecked());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"s.txt|-", "sub/listed.txt|-"}));
  EXPECT_EQ(form->ListingError(core::Side::kSource), std::errc::filename_too_long);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(form->RecentPairs().size(), 1u);
}

}  // namespace
}  // namespace dirtwin::testing
