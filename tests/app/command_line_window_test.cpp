// The folders of the command line in the window, as a launcher or a file manager gives them:
// those that can be read are listed, and a box names each that cannot, with the system's reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/panel.h"
#include "app/program_window.h"
#include "cli/command_line.h"
#include "core/snapshot.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

using platform::BoxKind;

class CommandLineWindowTest : public WindowTest {
 protected:
  app::CommandLine Parse(std::vector<std::string> args) {
    std::string program = "dirtwin32";
    std::vector<char*> argv = {program.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    return app::ParseAndRun(static_cast<int>(argv.size()), argv.data());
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
  app::CommandLine command;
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

}  // namespace
}  // namespace dirtwin::testing
