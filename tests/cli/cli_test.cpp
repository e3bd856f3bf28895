// The command line end to end: the real program on real directories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/json_text.h"
#include "cli/command_line.h"
#include "dirtwin_version.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::cli {
namespace {

struct ProgramRun {
  int status;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the program through the shell, which lets a case put a runner or variables before it.
ProgramRun Program(const std::string& args, const std::string& runner = "") {
  // No display at all: the command line needs none, and a run that wrongly opened the window
  // fails at once instead of waiting for a user.
  const testing::ChildResult run =
      testing::RunChild({"/bin/sh", "-c", runner + Quote(DIRTWIN_EXE) + " " + args},
                        {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TZ=UTC", "LC_ALL=C"});
  return {run.exit_code, run.out, run.err};
}

class CliTest : public ::testing::Test {
 protected:
  // What to put before the program so that file modes bind it: nothing for a user, and for
  // root (who reads and searches everything) a run as nobody, with both sides open to it;
  // nullopt where that cannot be done here.
  std::optional<std::string> RunnerBoundByModes() {
    if (::geteuid() != 0) return "";
    if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0) {
      return std::nullopt;
    }
    source.SetMode(".", 0755);
    target.SetMode(".", 0755);
    return "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }

  testing::TempTree source, target;
};

TEST_F(CliTest, ListingOfADifferenceAndItsExitStatus) {
  source.File("a.txt", "1234");
  source.SetTime("a.txt", 946684800);  // 2000-01-01 00:00 UTC
  target.File("A.TXT", "1234");
  target.SetTime("A.TXT", 946684800);
  ProgramRun same = Program("--listing " + Quote(source.path()) + " " + Quote(target.path()));
  EXPECT_EQ(same.status, 0) << same.err;
  std::string src_spec = source.path() + "/*.*";
  std::string header = src_spec +
                       std::string(src_spec.size() < 44 ? 44 - src_spec.size() : 0, ' ') + "\t" +
                       target.path() + "/*.*\r\n\r\n";
  EXPECT_EQ(same.out, header + "a.txt" + std::string(39, ' ') + "\tA.TXT\r\n" +
                          " 01/01/2000 12:00a (4 bytes)" + std::string(16, ' ') +
                          "\t 01/01/2000 12:00a (4 bytes)\r\n");

  source.File("new.txt");
  ProgramRun different =
      Program("--listing --mode different " + Quote(source.path()) + " " + Quote(target.path()));
  EXPECT_EQ(different.status, 1);
  EXPECT_NE(different.out.find("new.txt"), std::string::npos);
  EXPECT_EQ(different.out.find("a.txt"), std::string::npos);
  // Alike mode shows the pair but the status still tells that the sides differ.
  ProgramRun alike =
      Program("--listing --mode=alike " + Quote(source.path()) + " " + Quote(target.path()));
  EXPECT_EQ(alike.status, 1);
  EXPECT_EQ(alike.out.find("new.txt"), std::string::npos);
}

TEST_F(CliTest, MaskInTheLastPart) {
  source.File("keep.txt");
  source.File("skip.doc");
  ProgramRun run =
      Program("--listing " + Quote(source.path() + "/*.txt") + " " + Quote(target.path()));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out.rfind(source.path() + "/*.txt", 0), 0u);
  EXPECT_NE(run.out.find("keep.txt"), std::string::npos);
  EXPECT_EQ(run.out.find("skip.doc"), std::string::npos);
}

// A side that cannot be read ends the listing; the window opens anyway and says so itself
// (OpenCommandLineSides), so only a malformed side is an error there too.
TEST_F(CliTest, ErrorsNameTheSideAndExitTwo) {
  struct Case {
    std::string args;
    std::string message;
    bool window_too;
  };
  source.File("plain");
  const Case cases[] = {
      {Quote(source / "missing") + " " + Quote(target.path()),
       "source directory " + (source / "missing") + ": No such file or directory", false},
      {Quote(source.path()) + " " + Quote(target / "missing"),
       "target directory " + (target / "missing") + ": No such file or directory", false},
      {Quote(source / "plain") + " " + Quote(target.path()),
       "source directory " + (source / "plain") + ": Not a directory", false},
      {Quote(source.path() + "/*/x") + " " + Quote(target.path()),
       "source mask '" + source.path() +
           "/*/x' may not contain '/': the wildcard belongs in "
           "the last part",
       true},
  };
  for (const auto& c : cases) {
    for (const std::string& prefix : {std::string(""), std::string("--listing ")}) {
      if (prefix.empty() && !c.window_too) continue;
      ProgramRun run = Program(prefix + c.args);
      EXPECT_EQ(run.status, 2) << prefix << c.args;
      EXPECT_EQ(run.err, "dirtwin32: " + c.message + "\n") << prefix << c.args;
      EXPECT_TRUE(run.out.empty()) << prefix << c.args;
    }
  }
}

// Each bad invocation: one line naming the problem, one pointing at --help, exit 2, no window.
TEST_F(CliTest, BadInvocationsSayWhatIsWrong) {
  source.File("a.txt");
  source.File("b.txt");
  const std::string sides = Quote(source.path()) + " " + Quote(target.path());
  struct Case {
    std::string args;
    std::string problem;
  };
  const Case cases[] = {
      {"--bogus", "unknown option '--bogus'"},
      {"--listing --mode=all --bogus=1 " + sides, "unknown option '--bogus=1'"},
      {"-x " + sides, "unknown option '-x'"},
      {"--listing --mode", "option '--mode' needs a value: all, different or alike"},
      {"--listing --mode sideways " + sides,
       "invalid --mode value 'sideways': use all, different or alike"},
      {"--listing --mode= " + sides, "invalid --mode value '': use all, different or alike"},
      {"--mode alike " + sides, "option '--mode' goes with --listing"},
      {"--listing=yes " + sides, "option '--listing' takes no value"},
      {"--help=me", "option '--help' takes no value"},
      {"--listing " + sides + " --mode alike",
       "option '--mode' must come before SOURCE and TARGET"},
      {"--listing --compare=bytes " + sides,
       "invalid --compare value 'bytes': use time, time-size, size or content"},
      {"--listing --compare", "option '--compare' needs a value"},
      {"--listing --time-tolerance=-1 " + sides,
       "invalid --time-tolerance value '-1': use a whole number of seconds from 0 to 3600"},
      {"--listing --time-tolerance=abc " + sides,
       "invalid --time-tolerance value 'abc': use a whole number of seconds from 0 to 3600"},
      {"--listing --time-tolerance 3601 " + sides,
       "invalid --time-tolerance value '3601': use a whole number of seconds from 0 to 3600"},
      {"--listing --ignore-hour-shift=x " + sides,
       "invalid --ignore-hour-shift value 'x': use whole hours from 1 to 24, such as 1 or 1,2"},
      {"--listing --ignore-hour-shift=1, " + sides,
       "invalid --ignore-hour-shift value '1,': use whole hours from 1 to 24, such as 1 or 1,2"},
      {"--hidden=yes --listing " + sides, "option '--hidden' takes no value"},
      // The window takes the rule's options too, and refuses their bad values alike.
      {"--compare=bytes " + sides,
       "invalid --compare value 'bytes': use time, time-size, size or content"},
      {"--time-tolerance=-1 " + sides,
       "invalid --time-tolerance value '-1': use a whole number of seconds from 0 to 3600"},
      {"--time-tolerance abc " + Quote(source.path()),
       "invalid --time-tolerance value 'abc': use a whole number of seconds from 0 to 3600"},
      {"--ignore-hour-shift=x",
       "invalid --ignore-hour-shift value 'x': use whole hours from 1 to 24, such as 1 or 1,2"},
      {"--hidden=yes " + sides, "option '--hidden' takes no value"},
      {sides + " --compare=size", "option '--compare' must come before SOURCE and TARGET"},
      {"--listing --recursive=yes " + sides, "option '--recursive' takes no value"},
      {"--listing " + sides + " -r", "option '-r' must come before SOURCE and TARGET"},
      {"--listing --format=xml " + sides, "invalid --format value 'xml': use text, csv or json"},
      {"--listing --format", "option '--format' needs a value: text, csv or json"},
      {"--format=csv " + sides, "option '--format' goes with --listing"},
      {"--listing", "missing SOURCE and TARGET"},
      {"--listing -- ", "missing SOURCE and TARGET"},
      {"--listing " + Quote(source.path()), "missing TARGET after '" + source.path() + "'"},
      // What the shell makes of an unquoted mask: the names it matched.
      {"--listing " + Quote(source / "a.txt") + " " + Quote(source / "b.txt") + " " +
           Quote(target.path()),
       "a third side '" + target.path() +
           "': quote a mask such as 'docs/*.txt', or the shell "
           "expands it"},
      {Quote(source / "a.txt") + " " + Quote(source / "b.txt") + " " + Quote(target.path()),
       "a third side '" + target.path() +
           "': quote a mask such as 'docs/*.txt', or the shell expands it"},
      {"--listing " + sides + " " + sides,
       "a third side '" + source.path() +
           "': quote a mask such as 'docs/*.txt', or the shell expands it"},
  };
  for (const auto& c : cases) {
    ProgramRun run = Program(c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.err, "dirtwin32: " + c.problem + "\nTry 'dirtwin32 --help'.\n") << c.args;
    EXPECT_TRUE(run.out.empty()) << c.args;
  }
}

// The exit status and the rows follow the rule of the options.
TEST_F(CliTest, TheRuleDecidesWhatIsTheSame) {
  source.File("photo.jpg", "full picture");
  target.File("photo.jpg", "full");  // a truncated copy that kept its time
  source.SetTime("photo.jpg", 1600000000);
  target.SetTime("photo.jpg", 1600000000);
  source.File("fat.txt", "abc");
  target.File("fat.txt", "abc");
  source.SetTime("fat.txt", 1600000001, 500000000);
  target.SetTime("fat.txt", 1600003602);  // rounded up, an hour on
  const std::string sides = Quote(source.path()) + " " + Quote(target.path());
  const struct {
    std::string options;
    int status;
    std::vector<std::string> different;  // the first line of each row of --mode=different
  } kCases[] = {
      {"", 1, {"fat.txt"}},
      {"--compare=time --ignore-hour-shift=1 --time-tolerance=1", 0, {}},
      {"--compare=time-size --ignore-hour-shift=1 --time-tolerance=1", 1, {"photo.jpg"}},
      {"--compare time-size", 1, {"fat.txt", "photo.jpg"}},
      {"--compare=size", 1, {"photo.jpg"}},
      {"--ignore-hour-shift 1", 1, {"fat.txt"}},  // 1.5 s off the hour: another step
      {"--time-tolerance=0 --ignore-hour-shift=1", 1, {"fat.txt"}},
  };
  for (const auto& c : kCases) {
    const ProgramRun run = Program("--listing --mode=different " + c.options + " " + sides);
    EXPECT_EQ(run.status, c.status) << c.options << run.err;
    // The header, an empty line, then two lines a row; every row here is a pair, and an empty
    // table prints one empty row.
    std::vector<std::string> lines, names;
    for (size_t at = 0, end; (end = run.out.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(run.out.substr(at, end - at));
    }
    for (size_t k = 2; k < lines.size(); k += 2) {
      const std::string name = lines[k].substr(0, lines[k].find(' '));
      if (!name.empty()) names.push_back(name);
    }
    EXPECT_EQ(names, c.different) << c.options << "\n" << run.out;
    // The status is the different mode's whatever the mode listed.
    for (const char* mode : {"all", "alike"}) {
      EXPECT_EQ(
          Program(std::string("--listing --mode=") + mode + " " + c.options + " " + sides).status,
          c.status)
          << mode << " " << c.options;
    }
  }
  // Without options the listing is byte for byte the one of the plain rule's options.
  EXPECT_EQ(Program("--listing " + sides).out, Program("--listing --compare=time " + sides).out);
}

TEST_F(CliTest, ContentDecidesByTheBytes) {
  source.File("photo.jpg", "full picture");
  target.File("photo.jpg", "full pixture");  // same size, same time, other bytes
  source.SetTime("photo.jpg", 1600000000);
  target.SetTime("photo.jpg", 1600000100);
  const std::string sides = Quote(source.path()) + " " + Quote(target.path());
  EXPECT_EQ(Program("--listing --compare=size " + sides).status, 0);
  EXPECT_EQ(Program("--listing --compare=content " + sides).status, 1);
  target.File("photo.jpg", "full picture");
  target.SetTime("photo.jpg", 1600000100);
  EXPECT_EQ(Program("--listing --compare=content " + sides).status, 0);  // times do not count
}

// Files the user may not read: each such pair is "not compared" with the system's reason, every
// other pair is compared and listed all the same, each such file is named on standard error
// (twenty of them, then how many more), and the run ends in the error status.
TEST_F(CliTest, AnUnreadableFileIsNotComparedAndEveryOtherPairIs) {
  source.File("same.txt", "abc");
  target.File("same.txt", "abc");
  source.File("differs.txt", "abc");
  target.File("differs.txt", "abd");
  std::vector<std::string> unreadable;
  for (int i = 0; i < 23; ++i) {
    const std::string name = "locked" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    source.File(name, "x");
    target.File(name, "x");
    source.SetMode(name, 0);
    unreadable.push_back(source / name);
  }
  const std::optional<std::string> runner = RunnerBoundByModes();
  if (!runner) GTEST_SKIP() << "setpriv cannot run as another user here";
  const std::string sides = Quote(source.path()) + " " + Quote(target.path());
  std::string named;
  for (int i = 0; i < 20; ++i) {
    named += "dirtwin32: cannot compare " + unreadable[i] + ": Permission denied\n";
  }
  named += "dirtwin32: 3 more files could not be compared\n";

  const ProgramRun json =
      Program("--listing --format=json --mode=different --compare=content " + sides, *runner);
  EXPECT_EQ(json.status, 2);
  EXPECT_EQ(json.err, named);
  EXPECT_NE(json.out.find("\"differs.txt\""), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("\"same.txt\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"name\":\"locked22\""), std::string::npos) << json.out;
  size_t denied = 0;
  for (size_t at = 0; (at = json.out.find("\"content\":\"not compared: Permission denied\"", at)) !=
                      std::string::npos;
       ++at) {
    ++denied;
  }
  EXPECT_EQ(denied, 23u);
  const ProgramRun csv = Program("--listing --format=csv --compare=content " + sides, *runner);
  EXPECT_EQ(csv.status, 2);
  EXPECT_NE(csv.out.find(",not compared: Permission denied\n"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find(",same content\n"), std::string::npos) << csv.out;
  // The text listing is written whole before the run fails.
  const ProgramRun text = Program("--listing --compare=content " + sides, *runner);
  EXPECT_EQ(text.status, 2);
  EXPECT_EQ(text.err, named);
  EXPECT_NE(text.out.find("same.txt"), std::string::npos);
  EXPECT_NE(text.out.find("locked22"), std::string::npos);

  // One alone is named alone, with no count after it.
  for (int i = 1; i < 23; ++i) source.SetMode(unreadable[i].substr(source.path().size() + 1), 0644);
  const ProgramRun one = Program("--listing --compare=content " + sides, *runner);
  EXPECT_EQ(one.status, 2);
  EXPECT_EQ(one.err, "dirtwin32: cannot compare " + unreadable[0] + ": Permission denied\n");
}

// Standard error is read a line a problem: a name's control character is shown as the listing
// shows it, never a line break of its own.
TEST_F(CliTest, AnErrorLineShowsAControlCharacterOfANameVisibly) {
  source.File("x\ny", "x");
  target.File("x\ny", "x");
  source.SetMode("x\ny", 0);
  source.Dir("s\rd");
  source.SetMode("s\rd", 0);
  const std::optional<std::string> runner = RunnerBoundByModes();
  if (!runner) GTEST_SKIP() << "setpriv cannot run as another user here";
  const std::string sides = Quote(source.path()) + " " + Quote(target.path());
  const ProgramRun content = Program("--listing --compare=content " + sides, *runner);
  EXPECT_EQ(content.status, 2);
  EXPECT_EQ(content.err,
            "dirtwin32: cannot compare " + source.path() + "/x?y: Permission denied\n");
  const ProgramRun tree = Program("--listing --recursive " + sides, *runner);
  EXPECT_EQ(tree.status, 2);
  EXPECT_EQ(tree.err, "dirtwin32: source folder " + source.path() +
                          "/s?d cannot be read: Permission denied (1 folder(s) left out)\n");
}

// The records for scripts: every row with both sides' facts and its verdict, names lossless
// (a name that is not UTF-8 comes with its exact bytes in base64), the exit status as for text.
TEST_F(CliTest, CsvAndJsonListingsCarryEveryFactOfEachRow) {
  source.File("a.txt", "abc");
  source.SetTime("a.txt", 1'709'647'629, 123'456'789);  // 2024-03-05 14:07:09 UTC
  target.File("a.txt", "zz");
  target.SetTime("a.txt", 1'709'647'629, 123'456'789);
  source.File("we,ird \"name\"\n", "x");
  source.SetTime("we,ird \"name\"\n", 1'600'000'000);
  target.File("bad\xff.txt", "q");
  target.SetTime("bad\xff.txt", 1'600'000'000, 5);
  const std::string sides = Quote(source.path()) + " " + Quote(target.path());

  const ProgramRun csv = Program("--listing --format=csv " + sides);
  EXPECT_EQ(csv.status, 1);
  EXPECT_EQ(csv.out,
            "source_name,source_name_base64,source_size,source_mtime,"
            "target_name,target_name_base64,target_size,target_mtime,verdict\n"
            "a.txt,,3,2024-03-05T14:07:09.123456789+00:00,"
            "a.txt,,2,2024-03-05T14:07:09.123456789+00:00,same time\n"
            ",,,,bad\xEF\xBF\xBD.txt,YmFk/y50eHQ=,1,2020-09-13T12:26:40.000000005+00:00,"
            "target only\n"
            "\"we,ird \"\"name\"\"\n\",,1,2020-09-13T12:26:40.000000000+00:00,,,,,source only\n");

  const ProgramRun json = Program("--listing --format json --mode different " + sides);
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out,
            "{\"source\":null,\"target\":{\"name\":\"bad\xEF\xBF\xBD.txt\","
            "\"name_base64\":\"YmFk/y50eHQ=\",\"size\":1,"
            "\"mtime\":\"2020-09-13T12:26:40.000000005+00:00\"},\"verdict\":\"target only\"}\n"
            "{\"source\":{\"name\":\"we,ird \\\"name\\\"\\u000a\",\"size\":1,"
            "\"mtime\":\"2020-09-13T12:26:40.000000000+00:00\"},\"target\":null,"
            "\"verdict\":\"source only\"}\n");
  // The default format is the text listing, byte for byte.
  EXPECT_EQ(Program("--listing --format=text " + sides).out, Program("--listing " + sides).out);
}

TEST_F(CliTest, HiddenFilesOnlyWithHidden) {
  source.File(".config", "x");
  EXPECT_EQ(Program("--listing " + Quote(source.path()) + " " + Quote(target.path())).status, 0);
  const ProgramRun hidden =
      Program("--listing --hidden " + Quote(source.path()) + " " + Quote(target.path()));
  EXPECT_EQ(hidden.status, 1);
  EXPECT_NE(hidden.out.find(".config"), std::string::npos);
}

// A hidden file shown is examined like every other: its own size and time, the content rule
// on its bytes, its facts and hash in a snapshot; hidden folders, FIFOs and dangling links are
// never files. Without --hidden none of it is listed.
TEST_F(CliTest, HiddenFilesShownAreExaminedLikeEveryOther) {
  source.File(".bashrc", "alias ll=ls\n");
  source.SetTime(".bashrc", 1577836800);  // 2020-01-01 00:00 UTC
  target.File(".bashrc", "x\ny\nz\n");
  target.SetTime(".bashrc", 1600000000);
  source.Dir(".dir");
  source.Fifo(".fifo");
  source.Symlink(".dangling", source / "nowhere");
  const std::string sides = Quote(source.path()) + " " + Quote(target.path());

  const ProgramRun json = Program("--listing --hidden --format=json " + sides);
  EXPECT_EQ(json.status, 1) << json.err;
  EXPECT_EQ(json.out,
            "{\"source\":{\"name\":\".bashrc\",\"size\":12,"
            "\"mtime\":\"2020-01-01T00:00:00.000000000+00:00\"},"
            "\"target\":{\"name\":\".bashrc\",\"size\":6,"
            "\"mtime\":\"2020-09-13T12:26:40.000000000+00:00\"},\"verdict\":\"target newer\"}\n");
  EXPECT_EQ(Program("--listing " + sides).status, 0);

  // The same bytes at other times: the same content; other bytes of the same size differ.
  target.File(".bashrc", "alias ll=ls\n");
  EXPECT_EQ(Program("--listing --hidden --compare=content " + sides).status, 0);
  target.File(".bashrc", "alias ll=LS\n");
  EXPECT_EQ(Program("--listing --hidden --compare=content " + sides).status, 1);

  for (const char* hashes : {"", "--with-hashes "}) {
    const ProgramRun snapshot =
        Program(std::string("--snapshot --hidden ") + hashes + Quote(source.path()));
    ASSERT_EQ(snapshot.status, 0) << snapshot.err;
    EXPECT_NE(snapshot.out.find("\"files\":1}\n{\"name\":\".bashrc\",\"size\":12,"
                                "\"mtime_sec\":1577836800,\"mtime_nsec\":0"),
              std::string::npos)
        << snapshot.out;
  }
}

// A name holding a carriage return or another control character is listed: the text listing
// shows each such character as '?' without breaking a line, the records carry the exact bytes,
// and a backup check fails while the target lacks the file.
TEST_F(CliTest, NamesWithControlCharactersAreListedVisiblyAndExactly) {
  const std::string report = "report\rfinal.txt", tabbed =
                                                      "a\tb\x7f\xc2\x85"
                                                      "c";
  source.File(report, "r");
  source.SetTime(report, 946684800);
  source.File(tabbed, "t");
  source.SetTime(tabbed, 946684800);
  target.File(tabbed, "t");
  target.SetTime(tabbed, 946684800);
  const std::string sides = Quote(source.path()) + " " + Quote(target.path());

  const ProgramRun text = Program("--listing " + sides);
  EXPECT_EQ(text.status, 1) << text.err;
  const std::string rows = text.out.substr(text.out.find("\r\n\r\n") + 4);
  EXPECT_EQ(rows, "a?b??c" + std::string(38, ' ') + "\ta?b??c\r\n" +
                      " 01/01/2000 12:00a (1 bytes)" + std::string(16, ' ') +
                      "\t 01/01/2000 12:00a (1 bytes)\r\n" + "report?final.txt" +
                      std::string(28, ' ') + "\t\r\n" + " 01/01/2000 12:00a (1 bytes)" +
                      std::string(16, ' ') + "\t\r\n");

  const ProgramRun json = Program("--listing --format=json --mode=different " + sides);
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out,
            "{\"source\":{\"name\":\"report\\u000dfinal.txt\",\"size\":1,"
            "\"mtime\":\"2000-01-01T00:00:00.000000000+00:00\"},\"target\":null,"
            "\"verdict\":\"source only\"}\n");
  const ProgramRun csv = Program("--listing --format=csv --mode=different " + sides);
  EXPECT_EQ(csv.status, 1);
  EXPECT_NE(csv.out.find("\n\"report\rfinal.txt\",,1,"), std::string::npos) << csv.out;

  // Once the target holds it too, the check passes.
  target.File(report, "r");
  target.SetTime(report, 946684800);
  EXPECT_EQ(Program("--listing " + sides).status, 0);
}

// A folder of a tree whose name holds a carriage return is walked like any other.
TEST_F(CliTest, AFolderNamedWithACarriageReturnIsWalked) {
  source.Dir("old\rbackup");
  source.File("old\rbackup/kept.txt", "k");
  const ProgramRun run = Program("--listing --recursive --format=json " + Quote(source.path()) +
                                 " " + Quote(target.path()));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("\"name\":\"old\\u000dbackup/kept.txt\""), std::string::npos) << run.out;
}

// The options in any order before the sides, --mode with '=' or a separate value, and "--".
TEST_F(CliTest, OptionsInAnyOrderBeforeTheSides) {
  source.File("new.txt");
  source.File("same.txt");
  source.SetTime("same.txt", 946684800);
  target.File("same.txt");
  target.SetTime("same.txt", 946684800);
  const std::string sides = Quote(source.path()) + " " + Quote(target.path());
  const ProgramRun expected = Program("--listing --mode different " + sides);
  ASSERT_EQ(expected.status, 1) << expected.err;
  ASSERT_NE(expected.out.find("new.txt"), std::string::npos);
  ASSERT_EQ(expected.out.find("same.txt"), std::string::npos);
  for (const std::string& args :
       {"--mode different --listing " + sides, "--mode=different --listing " + sides,
        "--mode=alike --listing --mode=different -- " + sides,
        "--listing --mode different " + Quote(source.path()) + " -- " + Quote(target.path())}) {
    ProgramRun run = Program(args);
    EXPECT_EQ(run.status, 1) << args << ": " << run.err;
    EXPECT_EQ(run.out, expected.out) << args;
  }
  // --help and --version answer wherever they stand among the options.
  EXPECT_EQ(Program("--listing --mode=alike --help").out, UsageText());
  EXPECT_EQ(Program("--listing --version").out, std::string("dirtwin32 ") + build::kVersion + "\n");
}

TEST_F(CliTest, UnreadableDirectoryIsReported) {
  // Root reads and searches every directory: run the program as a user without rights instead.
  const std::optional<std::string> runner = RunnerBoundByModes();
  if (!runner) GTEST_SKIP() << "setpriv cannot run as another user here";
  source.SetMode(".", 0755);
  target.SetMode(".", 0755);
  struct Case {
    mode_t mode;
    const char* what;
    const char* left_out;
  };
  // Not readable at all; readable but not searchable, so each file's stat fails (and is
  // counted).
  for (const Case& c :
       {Case{0, "unreadable", ""}, Case{0444, "listed, not searched", " (1 name(s) left out)"}}) {
    const std::string locked = "locked" + std::to_string(c.mode);
    target.Dir(locked);
    target.File(locked + "/a.txt");
    target.SetMode(locked, c.mode);
    ProgramRun run =
        Program("--listing " + Quote(source.path()) + " " + Quote(target / locked), *runner);
    target.SetMode(locked, 0755);
    EXPECT_EQ(run.status, 2) << c.what << ": " << run.err;
    EXPECT_EQ(run.err, "dirtwin32: target directory " + (target / locked) +
                           " cannot be read: Permission denied" + c.left_out + "\n")
        << c.what;
    EXPECT_TRUE(run.out.empty()) << c.what;
  }
}

// What runs the program with a shim loaded, watching the directory dir, named to the shim by
// the variable dir_variable.
std::string WithShim(const char* shim, const char* dir_variable, const std::string& dir) {
  char real[PATH_MAX];
  EXPECT_NE(::realpath(dir.c_str(), real), nullptr) << dir;
  const char* asan = std::getenv("ASAN_OPTIONS");
  return "LD_PRELOAD=" + Quote(shim) + " ASAN_OPTIONS=" +
         Quote((asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0") + " " +
         dir_variable + "=" + Quote(real) + " ";
}

std::string SearchShim(const std::string& dir) {
  return WithShim(DIRTWIN_SEARCH_FAULT_SHIM, "DIRTWIN_FAULT_DIR", dir);
}

// A search that fails part way, made by a shim in the program: the side is reported, never
// compared as if what was read were all of it.
TEST_F(CliTest, ASideReadOnlyInPartIsAnError) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
    source.File(name);
    source.SetTime(name, 946684800);
    target.File(name);
    target.SetTime(name, 946684800);
  }
  const std::string shim = SearchShim(target.path());
  struct Case {
    std::string fault;
    int status;
    std::string error;  // "" for none
  };
  const Case cases[] = {
      // How much a failed read left out is not known; each failed stat is counted.
      {"DIRTWIN_FAULT_READDIR=4", 2, "Input/output error"},
      {"DIRTWIN_FAULT_STAT=c.txt", 2, "Input/output error (1 name(s) left out)"},
      {"DIRTWIN_FAULT_STAT=c.txt DIRTWIN_FAULT_ERRNO=" + std::to_string(EACCES), 2,
       "Permission denied (1 name(s) left out)"},
      // A name that vanished between the read and its stat: the side is what is there now.
      {"DIRTWIN_FAULT_STAT=c.txt DIRTWIN_FAULT_ERRNO=" + std::to_string(ENOENT), 1, ""},
      {"DIRTWIN_FAULT_READDIR=0", 0, ""},  // the shim itself changes nothing
  };
  for (const Case& c : cases) {
    ProgramRun run = Program("--listing " + Quote(source.path()) + " " + Quote(target.path()),
                             shim + c.fault + " ");
    EXPECT_EQ(run.status, c.status) << c.fault << ": " << run.err;
    if (c.error.empty()) {
      EXPECT_EQ(run.err, "") << c.fault;
      EXPECT_NE(run.out.find("a.txt"), std::string::npos) << c.fault;
    } else {
      EXPECT_EQ(run.err, "dirtwin32: target directory " + target.path() +
                             " cannot be read: " + c.error + "\n")
          << c.fault;
      EXPECT_TRUE(run.out.empty()) << c.fault;
    }
  }
}

// Faults while contents are read, made by a shim in the program: a read that fails with EIO
// (at once or part way) is a pair not compared, named, and the error status, never "same"; a
// file cut short while it is read, also at a block's edge or to nothing, or rewritten with its
// time put back, is a pair that changed while compared.
TEST_F(CliTest, AReadErrorOrAChangeDuringTheContentReadIsNeverSame) {
  // 12 MiB, several blocks for any reader, all of one byte: what a short read leaves in a
  // buffer looks like the rest of the file.
  const std::string bytes(size_t{12} << 20, 'q');
  source.File("big.bin", bytes);
  target.File("big.bin", bytes);
  source.File("small.txt", "abc");
  target.File("small.txt", "abc");
  const std::string sides = Quote(source.path()) + " " + Quote(target.path());
  const std::string shim = WithShim(DIRTWIN_EIO_SHIM, "DIRTWIN_EIO_DIR", target.path());
  const std::string race =
      "DIRTWIN_RACE_CALL=read DIRTWIN_RACE_AT=2 DIRTWIN_RACE_PATH=" + Quote(target / "big.bin") +
      " DIRTWIN_RACE_ACTION=";
  const std::string cut = race + "truncate DIRTWIN_RACE_SIZE=";
  const struct {
    std::string fault;
    int status;
    std::string error;  // "" for none
  } kCases[] = {
      {"DIRTWIN_EIO_READ=0", 0, ""},  // the shim itself changes nothing
      {"DIRTWIN_EIO_READ=1", 2, "Input/output error"},
      {"DIRTWIN_EIO_READ=2", 2, "Input/output error"},
      {cut + "5000000", 1, ""},
      {cut + std::to_string(size_t{8} << 20), 1, ""},  // at the edge of a block
      {cut + "0", 1, ""},
      {race + "rewrite DIRTWIN_RACE_BYTES=rewritten", 1, ""},
  };
  for (const auto& c : kCases) {
    target.File("big.bin", bytes);
    const ProgramRun run =
        Program("--listing --mode=different --compare=content " + sides, shim + c.fault + " ");
    EXPECT_EQ(run.status, c.status) << c.fault << ": " << run.err;
    if (c.error.empty()) {
      EXPECT_EQ(run.err, "") << c.fault;
      // Only the pair that was cut is listed as different.
      EXPECT_EQ(run.out.find("big.bin") != std::string::npos, c.status == 1) << c.fault;
      EXPECT_EQ(run.out.find("small.txt"), std::string::npos) << c.fault;
    } else {
      // Every read from the failing one on fails: each file is named, each pair listed.
      EXPECT_EQ(run.err, "dirtwin32: cannot compare " + (target / "big.bin") + ": " + c.error +
                             "\ndirtwin32: cannot compare " + (target / "small.txt") + ": " +
                             c.error + "\n")
          << c.fault;
      EXPECT_NE(run.out.find("big.bin"), std::string::npos) << c.fault;
      EXPECT_NE(run.out.find("small.txt"), std::string::npos) << c.fault;
    }
  }
  // Its first block rewritten, its time put back, while the rest is read: alone in its
  // folder, so that its second read is the one the shim waits for. The pair is never "same",
  // and a snapshot's hash is of one version of the file, or there is no snapshot.
  testing::TempTree lone_source, lone;
  lone_source.File("big.bin", bytes);
  lone.File("big.bin", bytes);
  const std::string rewrite =
      WithShim(DIRTWIN_EIO_SHIM, "DIRTWIN_EIO_DIR", lone.path()) +
      "DIRTWIN_RACE_CALL=read DIRTWIN_RACE_AT=2 DIRTWIN_RACE_PATH=" + Quote(lone / "big.bin") +
      " DIRTWIN_RACE_ACTION=rewrite DIRTWIN_RACE_BYTES=rewritten ";
  const ProgramRun rewritten = Program("--listing --mode=different --compare=content " +
                                           Quote(lone_source.path()) + " " + Quote(lone.path()),
                                       rewrite);
  EXPECT_EQ(rewritten.status, 1) << rewritten.err;
  EXPECT_NE(rewritten.out.find("big.bin"), std::string::npos);
  lone.File("big.bin", bytes);
  const ProgramRun snapshot = Program("--snapshot --with-hashes " + Quote(lone.path()), rewrite);
  EXPECT_EQ(snapshot.status, 2);
  EXPECT_EQ(snapshot.err,
            "dirtwin32: " + lone.path() + "/big.bin changed while the snapshot was made\n");
  EXPECT_EQ(snapshot.out, "");
}

// Names longer than 255 bytes, as file systems that count a name in UTF-16 characters give
// them (255 of them are up to 765 bytes of UTF-8): many of them in one directory are all read
// and listed whole.
TEST_F(CliTest, ADirectoryOfNamesLongerThan255BytesIsListedWhole) {
  constexpr int kFiles = 1500, kNameBytes = 1000;
  for (int i = 0; i < kFiles; ++i) target.File("f" + std::to_string(10000 + i));
  ProgramRun run = Program(
      "--listing " + Quote(source.path()) + " " + Quote(target.path()),
      SearchShim(target.path()) + "DIRTWIN_FAULT_NAME_BYTES=" + std::to_string(kNameBytes) + " ");
  ASSERT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "");
  // Every file is a row, none lost and none cut short at its start.
  size_t rows = 0;
  for (size_t at = run.out.find("\tf1"); at != std::string::npos;
       at = run.out.find("\tf1", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(rows, static_cast<size_t>(kFiles));
  for (int i : {0, kFiles / 2, kFiles - 1}) {
    EXPECT_NE(run.out.find("\tf" + std::to_string(10000 + i) + std::string(38, '#') + "\r\n"),
              std::string::npos)
        << i;
  }
}

TEST_F(CliTest, DoubleDashEndsTheOptions) {
  source.File("a.txt");
  ProgramRun run = Program("--listing -- " + Quote(source.path()) + " " + Quote(target.path()));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("a.txt"), std::string::npos);
  // After it, a side that looks like an option is a side.
  ProgramRun odd = Program("--listing -- --mode " + Quote(target.path()));
  EXPECT_EQ(odd.status, 2);
  EXPECT_EQ(odd.err, "dirtwin32: source directory --mode: No such file or directory\n");

  std::string program = "dirtwin32", dash = "--", first = source.path(), second = target.path();
  char* argv[] = {program.data(), dash.data(), first.data(), second.data()};
  CommandLine window = ParseAndRun(4, argv);
  EXPECT_EQ(window.action, CommandLine::Action::kWindow);
  EXPECT_EQ(window.source_spec, source.path() + "/*.*");
  EXPECT_EQ(window.target_spec, target.path() + "/*.*");
}

// Folders named as the options of other programs are sides, with or without "--".
TEST_F(CliTest, SidesThatLookLikeOptions) {
  for (const char* name : {"-platform", "-style", "-display", "-reverse", "-", "-h"}) {
    source.Dir(name);
    source.File(std::string(name) + "/in-" + (name + 1) + ".txt");
  }
  struct Case {
    std::string sides;
    std::string first, second;  // the folders listed
  };
  const Case cases[] = {
      {"-platform -style", "-platform", "-style"},
      {"-- -display -reverse", "-display", "-reverse"},
      {"- -platform", "-", "-platform"},
      {"-- -h -style", "-h", "-style"},
  };
  for (const Case& c : cases) {
    ProgramRun run = Program("--listing " + c.sides, "env -C " + Quote(source.path()) + " ");
    EXPECT_EQ(run.status, 1) << c.sides << ": " << run.err;
    EXPECT_EQ(run.out.rfind(c.first + "/*.*", 0), 0u) << c.sides << ": " << run.out;
    EXPECT_NE(run.out.find("in-" + c.first.substr(1) + ".txt"), std::string::npos) << c.sides;
    EXPECT_NE(run.out.find("in-" + c.second.substr(1) + ".txt"), std::string::npos) << c.sides;
  }
}

// A side saved as a snapshot stands for it later: the same listing as against the folder, and
// with hashes the content rule compares the live bytes with the snapshot's hashes.
TEST_F(CliTest, ASnapshotStandsForItsSide) {
  source.File("photo.jpg", "full picture");
  source.File("only-here.txt", "x");
  source.SetTime("photo.jpg", 1600000000, 5);
  source.SetTime("only-here.txt", 1600000000);
  target.File("photo.jpg", "full picture");
  target.SetTime("photo.jpg", 1600000000, 5);
  testing::TempTree store;
  const std::string snapshot = store / "photos.json";
  ProgramRun made =
      Program("--snapshot --with-hashes " + Quote(source.path()) + " >" + Quote(snapshot));
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(made.err.empty());
  const std::string folder_listing = Program("--listing --mode=different --format=json " +
                                             Quote(source.path()) + " " + Quote(target.path()))
                                         .out;
  const ProgramRun against = Program("--listing --mode=different --format=json " + Quote(snapshot) +
                                     " " + Quote(target.path()));
  EXPECT_EQ(against.status, 1) << against.err;
  EXPECT_EQ(against.out, folder_listing);
  // The snapshot's header names it as the side of the text listing.
  const ProgramRun text = Program("--listing " + Quote(target.path()) + " " + Quote(snapshot));
  EXPECT_EQ(text.out.rfind(target.path() + "/*.*", 0), 0u);
  EXPECT_NE(text.out.find("\t" + snapshot + "\r\n"), std::string::npos) << text.out;

  // Same size and time, other bytes: only the hashes tell.
  target.File("photo.jpg", "full pixture");
  target.SetTime("photo.jpg", 1600000000, 5);
  const std::string by_content = "--listing --mode=different --compare=content ";
  const ProgramRun differs = Program(by_content + Quote(target.path()) + " " + Quote(snapshot));
  EXPECT_EQ(differs.status, 1) << differs.err;
  EXPECT_NE(differs.out.find("photo.jpg"), std::string::npos);
  // The same bytes at another time: the same content.
  target.File("photo.jpg", "full picture");
  target.File("only-here.txt", "x");
  EXPECT_EQ(Program(by_content + Quote(snapshot) + " " + Quote(target.path())).status, 0);

  // Without hashes the content rule cannot be answered: an error, not "same".
  const std::string bare = store / "bare.json";
  ASSERT_EQ(Program("--snapshot " + Quote(source.path()) + " >" + Quote(bare)).status, 0);
  const ProgramRun no_hashes = Program(by_content + Quote(bare) + " " + Quote(target.path()));
  EXPECT_EQ(no_hashes.status, 2);
  EXPECT_EQ(no_hashes.err, "dirtwin32: cannot compare " + bare +
                               ": the snapshot holds no hashes (make it with --with-hashes)\n");
}

// A snapshot that cannot be used: one line naming the file and what is wrong, exit 2, nothing
// compared. A file that claims to be no snapshot stays a side that is not a directory.
TEST_F(CliTest, ABadSnapshotIsNamedAndComparesNothing) {
  testing::TempTree store;
  source.File("a.txt");
  const std::string good = store / "good.json";
  ASSERT_EQ(Program("--snapshot " + Quote(source.path()) + " >" + Quote(good)).status, 0);
  const std::string text = testing::ReadWholeFile(good);
  const std::string truncated = store.File("cut.json", text.substr(0, text.size() - 3));
  const std::string newer =
      store.File("newer", "{\"dirtwin32_snapshot\":3" + text.substr(text.find(',')));
  const std::string other = store.File("other.json", "{\"source\":null}\n");
  const std::string unsafe =
      store.File("unsafe.json",
                 "{\"dirtwin32_snapshot\":1,\"folder\":\"/f\",\"mask\":\"*.*\",\"hidden\":false,"
                 "\"hashes\":null,\"files\":1}\n{\"name\":\"../../etc/passwd\",\"size\":1,"
                 "\"mtime_sec\":1,\"mtime_nsec\":0}\n");
  const std::string plain = store.File("notes.txt", "hello");
  // Far larger than memory: judged by its first line, never read whole.
  const std::string huge = store.File("huge.json");
  ASSERT_EQ(::truncate(huge.c_str(), off_t{40} << 30), 0);
  const struct {
    std::string file;
    std::string message;
  } cases[] = {
      {truncated, "source snapshot " + truncated + ": truncated: it ends within line 2"},
      {newer, "source snapshot " + newer +
                  ": made by a newer version of dirtwin32 (snapshot format 3; this one reads "
                  "format 1)"},
      {other, "source snapshot " + other +
                  ": not a snapshot: its first line is no dirtwin32 snapshot header"},
      {unsafe, "source snapshot " + unsafe +
                   ": damaged at line 2: the name has a \"..\" part: \"../../etc/passwd\""},
      {plain, "source directory " + plain + ": Not a directory"},
      {huge, "source snapshot " + huge +
                 ": not a snapshot: its first line is no dirtwin32 snapshot header"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Program("--listing " + Quote(c.file) + " " + Quote(target.path()));
    EXPECT_EQ(run.status, 2) << c.file;
    EXPECT_EQ(run.err, "dirtwin32: " + c.message + "\n");
    EXPECT_TRUE(run.out.empty());
  }
  // And as the target, named as such.
  const ProgramRun as_target =
      Program("--listing " + Quote(target.path()) + " " + Quote(truncated));
  EXPECT_EQ(as_target.err,
            "dirtwin32: target snapshot " + truncated + ": truncated: it ends within line 2\n");
}

TEST_F(CliTest, SnapshotInvocations) {
  const std::string dir = Quote(source.path());
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"--snapshot", "missing DIRECTORY after '--snapshot'"},
      {"--snapshot " + dir + " " + dir,
       "a second directory '" + source.path() +
           "': --snapshot takes one; quote a mask such as 'docs/*.txt'"},
      {"--snapshot --listing " + dir + " " + dir,
       "options '--snapshot' and '--listing' do not go together"},
      {"--snapshot --compare=size " + dir,
       "option '--compare' goes with --listing, --sync and the window"},
      {"--snapshot --mode=all " + dir, "option '--mode' goes with --listing"},
      {"--with-hashes --listing " + dir + " " + dir, "option '--with-hashes' goes with --snapshot"},
      {"--with-hashes " + dir, "option '--with-hashes' goes with --snapshot"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Program(c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.err, "dirtwin32: " + c.message + "\nTry 'dirtwin32 --help'.\n") << c.args;
  }
  const ProgramRun missing = Program("--snapshot " + Quote(source / "missing"));
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err,
            "dirtwin32: directory " + (source / "missing") + ": No such file or directory\n");
  EXPECT_TRUE(missing.out.empty());
}

TEST_F(CliTest, AFullStandardOutputIsAnError) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const std::string& args : {std::string("--help"), std::string("--version"),
                                  "--listing " + Quote(source.path()) + " " + Quote(target.path()),
                                  "--snapshot " + Quote(source.path())}) {
    const ProgramRun run = Program(args + " >/dev/full");
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << args;
  }
}

// The command line never loads the window's libraries; the window is a module beside the
// program, and a program without it says so instead of starting.
TEST_F(CliTest, TheWindowIsAModuleBesideTheProgram) {
  const ProgramRun needed = Program("--version", "LD_TRACE_LOADED_OBJECTS=1 ");
  EXPECT_EQ(needed.status, 0) << needed.err;
  EXPECT_NE(needed.out.find("libc.so"), std::string::npos) << needed.out;
  EXPECT_EQ(needed.out.find("libQt6"), std::string::npos) << needed.out;

  const std::string alone = source.path() + "/dirtwin32";
  const testing::ChildResult copied = testing::RunChild({"/bin/cp", DIRTWIN_EXE, alone});
  ASSERT_EQ(copied.exit_code, 0) << copied.err;
  const testing::ChildResult run = testing::RunChild({alone}, {"DISPLAY", "WAYLAND_DISPLAY"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("dirtwin32: the window cannot be opened: " + source.path() +
                         "/dirtwin32-window.so"),
            std::string::npos)
      << run.err;
}

// The rule's options for the window: its rule as the listing's would be, none without them.
TEST(CliArgumentsTest, TheWindowTakesTheRuleOptions) {
  testing::TempTree a, b;
  auto parse = [](std::vector<std::string> args) {
    std::string program = "dirtwin32";
    std::vector<char*> argv = {program.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    return ParseAndRun(static_cast<int>(argv.size()), argv.data());
  };
  const CommandLine plain = parse({a.path(), b.path()});
  EXPECT_EQ(plain.action, CommandLine::Action::kWindow);
  EXPECT_FALSE(plain.rule.has_value());

  const CommandLine ruled = parse({"--compare", "time-size", "--time-tolerance=2",
                                   "--ignore-hour-shift=2,1", "--hidden", a.path(), b.path()});
  ASSERT_EQ(ruled.action, CommandLine::Action::kWindow);
  ASSERT_TRUE(ruled.rule.has_value());
  core::ComparisonRule expected;
  expected.by = core::CompareBy::kTimeAndSize;
  expected.time.tolerance_seconds = 2;
  expected.time.hour_shifts = {1, 2};
  expected.show_hidden = true;
  EXPECT_EQ(*ruled.rule, expected);
  EXPECT_EQ(ruled.source_spec, a.path() + "/*.*");

  // Only one option, and no side at all: the rest is the default.
  const CommandLine empty = parse({"--compare=content"});
  ASSERT_EQ(empty.action, CommandLine::Action::kWindow);
  ASSERT_TRUE(empty.rule.has_value());
  core::ComparisonRule content;
  content.by = core::CompareBy::kContent;
  EXPECT_EQ(*empty.rule, content);
  EXPECT_TRUE(empty.source_spec.empty());

  // The patterns of --exclude and of --exclude-from, in the order given, comments and all.
  const std::string file = a.File("patterns", "# tools\nbuild/\n");
  const CommandLine excluded = parse({"--exclude=*.o", "--exclude-from", file, "--exclude", "~*"});
  ASSERT_TRUE(excluded.rule.has_value());
  EXPECT_EQ(excluded.rule->excludes, (std::vector<std::string>{"*.o", "# tools", "build/", "~*"}));
}

TEST(CliArgumentsTest, HelpVersionAndSides) {
  testing::TempTree dir;
  std::string spec, error;
  EXPECT_TRUE(SideSpec(dir.path(), spec, error));
  EXPECT_EQ(spec, dir.path() + "/*.*");
  EXPECT_TRUE(SideSpec(dir.path() + "/", spec, error));
  EXPECT_EQ(spec, dir.path() + "/*.*");
  EXPECT_TRUE(SideSpec("/", spec, error));
  EXPECT_EQ(spec, "/*.*");
  EXPECT_TRUE(SideSpec(dir.path() + "/?.c", spec, error));
  EXPECT_EQ(spec, dir.path() + "/?.c");
  EXPECT_FALSE(SideSpec(dir.path() + "/nothing", spec, error));
  EXPECT_FALSE(SideSpec("", spec, error));

  ProgramRun help = Program("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, UsageText());
  EXPECT_EQ(Program("-h").out, UsageText());
  ProgramRun version = Program("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("dirtwin32 ") + build::kVersion + "\n");
}

// The window's sides name their folders from the root, so a remembered pair opens the same
// folders from any working directory; a folder reached through a link keeps the link's name.
// The listing keeps the sides as they were typed.
TEST(CliArgumentsTest, TheWindowsSidesAreAbsoluteAndKeepTheirLinks) {
  testing::TempTree tree;
  tree.Dir("real");
  tree.Dir("real/photos");
  tree.Dir("real/backup");
  tree.Dir("other");
  const std::string data = tree.Symlink("data", "real");
  struct Case {
    std::vector<std::string> args;
    std::string source, target;
  };
  const std::vector<Case> cases = {
      {{"photos", "backup"}, data + "/photos/*.*", data + "/backup/*.*"},
      {{"./photos/*.jp?", "*.txt"}, data + "/photos/*.jp?", data + "/*.txt"},
      {{"../other", "/"}, data + "/../other/*.*", "/*.*"},
      {{tree / "other", "photos//"}, tree / "other/*.*", data + "/photos/*.*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    testing::ExpectReport(testing::RunInChild([&](testing::ChildReport& report) {
      report.Expect(::chdir(data.c_str()) == 0 && ::setenv("PWD", data.c_str(), 1) == 0, "cd");
      std::vector<std::string> words = {"dirtwin32"};
      words.insert(words.end(), c.args.begin(), c.args.end());
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      const CommandLine command = ParseAndRun(static_cast<int>(argv.size()), argv.data());
      report.Expect(command.action == CommandLine::Action::kWindow, "the window");
      report.Expect(command.source_spec == c.source, "source " + command.source_spec);
      report.Expect(command.target_spec == c.target, "target " + command.target_spec);
    }));
  }
  const testing::ChildResult listing = testing::RunChild(
      {"/bin/sh", "-c",
       "cd " + Quote(data) + " && " + Quote(DIRTWIN_EXE) + " --listing photos backup | head -n 1"},
      {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TZ=UTC", "LC_ALL=C"});
  EXPECT_EQ(listing.out.rfind("photos/*.* ", 0), 0u) << listing.out;
  EXPECT_EQ(listing.out.find(data), std::string::npos) << listing.out;
}

// What the window is given: as a file manager hands on folders (none, one, two or more), or a
// folder that cannot be read, which the window names in a box instead of the program ending.
TEST(CliArgumentsTest, TheWindowTakesAnyNumberOfFoldersAndThoseThatCannotBeRead) {
  testing::TempTree dir;
  const std::string a = dir.Dir("a"), b = dir.Dir("b"), c = dir.Dir("c"), d = dir.Dir("d");
  const std::string file = dir.File("plain"), missing = dir / "missing";
  using Unread = std::vector<std::pair<core::Side, std::string>>;
  struct Case {
    std::vector<std::string> args;
    std::string source_spec, target_spec;
    Unread unread;
    std::vector<std::string> left_out;
  };
  const Case cases[] = {
      {{}, "", "", {}, {}},
      {{a}, a + "/*.*", "", {}, {}},
      {{a, b}, a + "/*.*", b + "/*.*", {}, {}},
      {{a, b, c, d}, a + "/*.*", b + "/*.*", {}, {c, d}},
      {{missing, b}, "", b + "/*.*", {{core::Side::kSource, missing}}, {}},
      {{a, file}, a + "/*.*", "", {{core::Side::kTarget, file}}, {}},
      {{missing + "/*.txt", missing},
       "",
       "",
       {{core::Side::kSource, missing + "/"}, {core::Side::kTarget, missing}},
       {}},
      {{missing}, "", "", {{core::Side::kSource, missing}}, {}},
  };
  for (const Case& test_case : cases) {
    std::string shown;
    for (const std::string& arg : test_case.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    std::vector<std::string> args = test_case.args;
    std::string program = "dirtwin32";
    std::vector<char*> argv = {program.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    const CommandLine window = ParseAndRun(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(window.action, CommandLine::Action::kWindow);
    EXPECT_EQ(window.source_spec, test_case.source_spec);
    EXPECT_EQ(window.target_spec, test_case.target_spec);
    Unread unread;
    for (const CommandLine::UnreadFolder& u : window.unread) {
      unread.emplace_back(u.side, u.folder);
      EXPECT_EQ(u.error, u.folder == file ? ENOTDIR : ENOENT);
    }
    EXPECT_EQ(unread, test_case.unread);
    EXPECT_EQ(window.left_out, test_case.left_out);
  }
}

// Trees: --recursive (-r) lists every folder below each side, rows named by their paths in the
// name column with the listing's own width and wrap rule; a folder that cannot be read is an
// error that names it; a bind mount of a parent inside its child is walked once.
class CliTreeTest : public CliTest {
 protected:
  void SetUp() override {
    source.Dir("sub");
    source.File("sub/a.txt", "1234");
    source.SetTime("sub/a.txt", 946684800);
    source.Dir("sub/" + std::string(40, 'w'));
    source.File("sub/" + std::string(40, 'w') + "/long name.txt", "1");
    source.SetTime("sub/" + std::string(40, 'w') + "/long name.txt", 946684800);
    target.Dir("SUB");
    target.File("SUB/a.txt", "1234");
    target.SetTime("SUB/a.txt", 946684800);
    sides = Quote(source.path()) + " " + Quote(target.path());
  }
  std::string sides;
};

TEST_F(CliTreeTest, RecursiveListingNamesRowsByTheirPaths) {
  const ProgramRun flat = Program("--listing " + sides);
  EXPECT_EQ(flat.status, 0) << flat.err;
  EXPECT_EQ(flat.out.find("a.txt"), std::string::npos);

  for (const char* option : {"--recursive", "-r"}) {
    const ProgramRun run = Program(std::string("--listing ") + option + " " + sides);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string spec_line = run.out.substr(0, run.out.find("\r\n\r\n") + 4);
    EXPECT_EQ(
        run.out.substr(spec_line.size()),
        "sub/a.txt" + std::string(35, ' ') + "\tSUB/a.txt\r\n" + " 01/01/2000 12:00a (4 bytes)" +
            std::string(16, ' ') + "\t 01/01/2000 12:00a (4 bytes)\r\n" +
            // 58 characters, no space from the 36th to the 44th: cut after the 44th
            "sub/" + std::string(40, 'w') + "\t\r\n" + "/long name.txt" + std::string(30, ' ') +
            "\t\r\n" + " 01/01/2000 12:00a (1 bytes)" + std::string(16, ' ') + "\t\r\n")
        << option;
  }
  const ProgramRun json = Program("--listing -r --format=json --mode=alike " + sides);
  EXPECT_EQ(json.status, 1) << json.err;
  EXPECT_NE(json.out.find("\"name\":\"sub/a.txt\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"name\":\"SUB/a.txt\""), std::string::npos) << json.out;
}

// A path goes whole into the machine-readable formats, its folders' bytes that are not UTF-8
// too: shown as replacement characters in the name, exactly in its base64.
TEST_F(CliTreeTest, PathsWithBytesThatAreNotUtf8GoWholeIntoEveryFormat) {
  const std::string path = "sub/bad\xff/x.txt";
  source.Dir("sub/bad\xff");
  source.File(path, "1");
  const std::string shown = base::ShownName(path), base64 = base::Base64(path);
  const ProgramRun csv = Program("--listing -r --format=csv --mode=different " + sides);
  EXPECT_EQ(csv.status, 1) << csv.err;
  EXPECT_NE(csv.out.find("\n" + shown + "," + base64 + ",1,"), std::string::npos) << csv.out;
  const ProgramRun json = Program("--listing -r --format=json --mode=different " + sides);
  EXPECT_EQ(json.status, 1) << json.err;
  EXPECT_NE(json.out.find("{\"name\":\"" + shown + "\",\"name_base64\":\"" + base64 + "\","),
            std::string::npos)
      << json.out;
}

// A snapshot of a tree stands for its side in a tree comparison, as the tree it was taken of
// would; one of a folder is refused there, and one of a tree in a listing of folders.
TEST_F(CliTreeTest, ATreeSnapshotStandsForItsTreeAndOnlyThere) {
  source.File("top.txt", "12");
  source.SetTime("top.txt", 946684800);
  target.File("TOP.TXT", "12");
  target.SetTime("TOP.TXT", 946684800);
  testing::TempTree store;
  const std::string tree = store / "tree.json", flat = store / "flat.json";
  for (const auto& [options, file] : {std::pair{"-r --with-hashes ", &tree}, {"", &flat}}) {
    const ProgramRun made =
        Program("--snapshot " + std::string(options) + Quote(source.path()) + " >" + Quote(*file));
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
  }
  for (const char* format : {"csv", "json"}) {
    const std::string listing = std::string("--listing -r --format=") + format + " ";
    const ProgramRun live = Program(listing + sides);
    const ProgramRun against = Program(listing + Quote(tree) + " " + Quote(target.path()));
    EXPECT_EQ(against.status, 1) << against.err;
    EXPECT_EQ(against.err, "");
    EXPECT_EQ(against.out, live.out) << format;
  }
  // The paths of the snapshot are opened below the live side's folder to compare contents.
  const ProgramRun content = Program("--listing -r --mode=alike --compare=content --format=csv " +
                                     Quote(target.path()) + " " + Quote(tree));
  EXPECT_EQ(content.status, 1) << content.err;
  EXPECT_NE(content.out.find("SUB/a.txt"), std::string::npos) << content.out;
  EXPECT_NE(content.out.find("TOP.TXT"), std::string::npos) << content.out;

  const struct {
    std::string args;
    std::string err;
  } kRefused[] = {
      {"--listing -r " + Quote(flat) + " " + Quote(target.path()),
       "dirtwin32: source snapshot " + flat +
           ": it holds one folder's files, not its subfolders: a side with subfolders needs a "
           "snapshot made with --snapshot -r\n"},
      {"--listing " + Quote(target.path()) + " " + Quote(tree),
       "dirtwin32: target snapshot " + tree +
           ": it holds a whole tree: it stands for a side only when subfolders are included "
           "(--recursive, Options > Include Subfolders)\n"},
  };
  for (const auto& refused : kRefused) {
    const ProgramRun run = Program(refused.args);
    EXPECT_EQ(run.status, 2) << refused.args;
    EXPECT_EQ(run.err, refused.err);
    EXPECT_EQ(run.out, "");
  }
}

// A snapshot keeps the choices it was made with: one without hidden files, in a listing of
// hidden files, is listed with a warning that says what that means.
TEST_F(CliTreeTest, ASnapshotWithoutHiddenFilesWarnsWhereTheyAreListed) {
  source.File(".profile", "p");
  target.File(".profile", "p");
  testing::TempTree store;
  const std::string bare = store / "bare.json", hidden = store / "hidden.json";
  ASSERT_EQ(Program("--snapshot " + Quote(source.path()) + " >" + Quote(bare)).status, 0);
  ASSERT_EQ(Program("--snapshot --hidden " + Quote(source.path()) + " >" + Quote(hidden)).status,
            0);
  const ProgramRun warned =
      Program("--listing --hidden --format=csv " + Quote(bare) + " " + Quote(target.path()));
  EXPECT_EQ(warned.status, 1) << warned.err;
  EXPECT_EQ(warned.err, "dirtwin32: warning: source snapshot " + bare +
                            ": made without hidden files, so the other side's hidden files "
                            "show as theirs alone\n");
  EXPECT_NE(warned.out.find("\n,,,,.profile,"), std::string::npos) << warned.out;
  // Made as it is listed, or with hidden files that a listing without them leaves out: no word.
  for (const std::string& args :
       {"--listing --hidden " + Quote(hidden) + " " + Quote(target.path()),
        "--listing " + Quote(hidden) + " " + Quote(target.path()),
        "--listing " + Quote(bare) + " " + Quote(target.path())}) {
    const ProgramRun run = Program(args);
    EXPECT_EQ(run.err, "") << args;
    EXPECT_EQ(run.status, 0) << args;
  }
}

// --match-case: names pair only when they are the same bytes, in folders and trees alike.
TEST_F(CliTreeTest, MatchCasePairsOnlyTheSameBytes) {
  source.File("IMG.JPG", "x");
  source.SetTime("IMG.JPG", 946684800);
  target.File("img.jpg", "x");
  target.SetTime("img.jpg", 946684800);
  const struct {
    std::string options;
    int status;
    std::vector<std::string> rows;  // the CSV's name columns: source, target
  } kCases[] = {
      {"", 0, {"IMG.JPG,img.jpg"}},
      {"--match-case ", 1, {"IMG.JPG,", ",img.jpg"}},
      {"-r ",
       1,
       {"IMG.JPG,img.jpg", "sub/a.txt,SUB/a.txt",
        "sub/" + std::string(40, 'w') + "/long name.txt,"}},
      {"-r --match-case ",
       1,
       {"IMG.JPG,", ",img.jpg", ",SUB/a.txt", "sub/a.txt,",
        "sub/" + std::string(40, 'w') + "/long name.txt,"}},
  };
  for (const auto& c : kCases) {
    const ProgramRun run = Program("--listing --format=csv " + c.options + sides);
    EXPECT_EQ(run.status, c.status) << c.options << run.err;
    std::vector<std::string> rows;
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
      // the source's name is the first column, the target's the fifth
      std::vector<std::string> cells;
      std::istringstream split(line);
      for (std::string cell; std::getline(split, cell, ',');) cells.push_back(cell);
      rows.push_back(cells.at(0) + "," + cells.at(4));
    }
    EXPECT_EQ(rows, c.rows) << c.options << run.out;
  }
  EXPECT_EQ(Program("--snapshot --match-case " + Quote(source.path())).err,
            "dirtwin32: option '--match-case' goes with --listing, --sync and the window\nTry "
            "'dirtwin32 --help'.\n");
}

// --folder-rows: each folder a row before its contents, its path with a trailing '/' and no
// detail line in the text; records with a type; an empty folder on one side is a difference.
TEST_F(CliTest, FolderRowsInEveryFormat) {
  source.Dir("docs");
  source.File("docs/a.txt", "1234");
  source.SetTime("docs/a.txt", 946684800);
  target.Dir("Docs");
  target.File("Docs/a.txt", "1234");
  target.SetTime("Docs/a.txt", 946684800);
  target.Dir("Docs/new");     // empty, on the target alone
  source.File("both", "22");  // a file facing a folder
  source.SetTime("both", 946684800);
  target.Dir("both");
  const std::string sides = Quote(source.path()) + " " + Quote(target.path());
  const auto fill = [](const std::string& text) {
    return text + std::string(text.size() < 44 ? 44 - text.size() : 0, ' ');
  };

  const ProgramRun text = Program("--listing -r --folder-rows " + sides);
  EXPECT_EQ(text.status, 1) << text.err;
  const std::string rows = text.out.substr(text.out.find("\r\n\r\n") + 4);
  EXPECT_EQ(rows, fill("both") + "\tboth/\r\n" +
                      fill(" 01/01/2000 12:00a (2 bytes), a folder on the other side") + "\t\r\n" +
                      fill("docs/") + "\tDocs/\r\n" + fill("docs/a.txt") + "\tDocs/a.txt\r\n" +
                      fill(" 01/01/2000 12:00a (4 bytes)") + "\t 01/01/2000 12:00a (4 bytes)\r\n" +
                      fill("") + "\tDocs/new/\r\n");

  const ProgramRun json = Program("--listing -r --folder-rows --format=json " + sides);
  EXPECT_EQ(json.status, 1) << json.err;
  EXPECT_NE(json.out.find("{\"type\":\"folder\",\"source\":{\"name\":\"docs/\",\"files\":1,"
                          "\"size\":4},\"target\":{\"name\":\"Docs/\",\"files\":1,\"size\":4},"
                          "\"verdict\":\"different\"}\n"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("{\"type\":\"folder\",\"source\":null,\"target\":{\"name\":\"Docs/new/\","
                          "\"files\":0,\"size\":0},\"verdict\":\"target only\"}\n"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("{\"type\":\"file\",\"source\":{\"name\":\"docs/a.txt\""),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"verdict\":\"source file, target folder\"}"), std::string::npos)
      << json.out;

  const ProgramRun csv = Program("--listing -r --folder-rows --format=csv --mode=alike " + sides);
  EXPECT_EQ(csv.status, 1) << csv.err;
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n') + 1),
            "type,source_name,source_name_base64,source_size,source_mtime,target_name,"
            "target_name_base64,target_size,target_mtime,verdict,source_files,target_files\n");
  EXPECT_NE(csv.out.find("\nfolder,docs/,,4,,Docs/,,4,,different,1,1\n"), std::string::npos)
      << csv.out;
  EXPECT_NE(csv.out.find("\nfile,docs/a.txt,,4,"), std::string::npos) << csv.out;
  EXPECT_EQ(csv.out.find("new/"), std::string::npos) << csv.out;

  // Without the empty folder and the clash, the trees are the same: exit 0, with folder rows too.
  ASSERT_EQ(::rmdir((target / "Docs/new").c_str()), 0);
  ASSERT_EQ(::rmdir((target / "both").c_str()), 0);
  ASSERT_EQ(::unlink((source / "both").c_str()), 0);
  EXPECT_EQ(Program("--listing -r --folder-rows " + sides).status, 0);
  target.Dir("Docs/new");
  EXPECT_EQ(Program("--listing -r " + sides).status, 0);  // without folder rows, no difference
  EXPECT_EQ(Program("--listing -r --folder-rows " + sides).status, 1);

  for (const std::string& args :
       {"--listing --folder-rows " + sides, "--folder-rows -r " + sides}) {
    const ProgramRun refused = Program(args);
    EXPECT_EQ(refused.status, 2) << args;
    EXPECT_EQ(refused.err,
              "dirtwin32: option '--folder-rows' goes with --listing and --recursive\n"
              "Try 'dirtwin32 --help'.\n")
        << args;
  }
}

TEST_F(CliTreeTest, AnUnreadableFolderIsAnErrorNamingIt) {
  target.Dir("SUB/locked");
  target.File("SUB/locked/x.txt");
  target.SetMode("SUB/locked", 0);
  const std::optional<std::string> runner = RunnerBoundByModes();
  if (!runner) GTEST_SKIP() << "setpriv cannot run as another user here";
  const ProgramRun run = Program("--listing -r " + sides, *runner);
  target.SetMode("SUB/locked", 0755);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(run.err, "dirtwin32: target folder " + target.path() +
                         "/SUB/locked cannot be read: Permission denied (1 folder(s) left out)\n");
  EXPECT_TRUE(run.out.empty());
  // One level does not look into it.
  EXPECT_EQ(Program("--listing " + sides, *runner).status, 0);

  // Everything left out is counted: a second folder, and a link whose file cannot be examined.
  target.Dir("other");
  target.Dir("other/locked");
  target.SetMode("other/locked", 0);
  target.SetMode("SUB/locked", 0);
  target.Symlink("SUB/peek.txt", "locked/x.txt");
  const ProgramRun more = Program("--listing -r " + sides, *runner);
  target.SetMode("SUB/locked", 0755);
  target.SetMode("other/locked", 0755);
  EXPECT_EQ(more.status, 2) << more.err;
  EXPECT_EQ(more.err,
            "dirtwin32: target folder " + target.path() +
                "/SUB cannot be read: Permission denied (1 name(s), 2 folder(s) left out)\n");
}

// Excludes leave the same rows out of both sides, in trees and flat, as if those files were not
// there; an excluded folder is not read, so one that cannot be read is no error.
TEST_F(CliTreeTest, ExcludedFilesAndFoldersAreLeftOutOnBothSides) {
  for (testing::TempTree* side : {&source, &target}) {
    side->Dir("node_modules");
    side->Dir("node_modules/pkg");
    side->File("node_modules/pkg/index.js");
    side->File("x.o");
    side->File("keep.o");
  }
  source.File("sub/y.o");
  source.SetMode("node_modules/pkg", 0);
  testing::TempTree lists;
  const std::string patterns = lists.File("patterns", "# built\n*.o\r\n!keep.o\n\n");
  const std::optional<std::string> runner = RunnerBoundByModes();
  if (!runner) GTEST_SKIP() << "setpriv cannot run as another user here";
  lists.SetMode(".", 0755);
  lists.SetMode("patterns", 0644);
  const ProgramRun locked = Program("--listing -r " + sides, *runner);
  EXPECT_EQ(locked.status, 2) << "the locked folder is read without the excludes";
  const std::string excludes = "--exclude=node_modules/ --exclude-from=" + Quote(patterns) + " ";
  const ProgramRun tree = Program("--listing -r " + excludes + sides, *runner);
  const ProgramRun flat = Program("--listing " + excludes + sides, *runner);
  const ProgramRun json = Program("--listing -r --format=json " + excludes + sides, *runner);
  source.SetMode("node_modules/pkg", 0755);
  EXPECT_EQ(tree.err, "");
  EXPECT_EQ(flat.err, "");
  // A snapshot standing for its side leaves out the same files.
  const std::string snapshot =
      lists.File("side.jsonl", Program("--snapshot " + Quote(source.path())).out);
  const ProgramRun from_snapshot =
      Program("--listing " + excludes + Quote(snapshot) + " " + Quote(target.path()));
  const auto body = [](const std::string& out) { return out.substr(out.find("\r\n\r\n")); };
  EXPECT_EQ(from_snapshot.err, "");
  EXPECT_EQ(body(from_snapshot.out), body(flat.out));
  EXPECT_NE(tree.out.find("keep.o"), std::string::npos) << tree.out;
  EXPECT_NE(flat.out.find("keep.o"), std::string::npos) << flat.out;

  // The same listings of trees that do not hold those files at all.
  for (testing::TempTree* side : {&source, &target}) {
    std::filesystem::remove_all(*side / "node_modules");
    std::filesystem::remove(*side / "x.o");
  }
  std::filesystem::remove(source / "sub/y.o");
  const ProgramRun tree_without = Program("--listing -r " + sides);
  EXPECT_EQ(tree.status, tree_without.status);
  EXPECT_EQ(tree.out, tree_without.out);
  EXPECT_EQ(flat.out, Program("--listing " + sides).out);
  EXPECT_EQ(json.out, Program("--listing -r --format=json " + sides).out);
}

TEST_F(CliTest, ABadPatternOrAnUnreadablePatternFileIsOneLineNamingIt) {
  testing::TempTree lists;
  const std::string sides = Quote(source.path()) + " " + Quote(target.path());
  const std::string bad_file = lists.File("bad", "*.o\nx\\\n");
  const std::string missing = lists / "missing";
  const struct {
    std::string args;
    std::string err;
  } kCases[] = {
      {"--listing --exclude='a[b' " + sides,
       "exclude pattern 'a[b' cannot be used: its '[' is never closed"},
      {"--listing --exclude= " + sides, "exclude pattern '' cannot be used: it names nothing"},
      {"--listing --exclude '!' " + sides,
       "exclude pattern '!' cannot be used: there is nothing after its '!'"},
      {"--listing --exclude-from=" + Quote(missing) + " " + sides,
       "cannot read the exclude file '" + missing + "': No such file or directory"},
      {"--listing --exclude-from " + Quote(lists.path()) + " " + sides,
       "cannot read the exclude file '" + lists.path() + "': Is a directory"},
      {"--listing --exclude-from=" + Quote(bad_file) + " " + sides,
       "exclude file '" + bad_file +
           "' line 2: pattern 'x\\' cannot be used: it ends in a "
           "lone '\\'"},
      {"--exclude-from=" + Quote(missing) + " " + sides,
       "cannot read the exclude file '" + missing + "': No such file or directory"},
  };
  for (const auto& c : kCases) {
    const ProgramRun run = Program(c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_EQ(run.err, "dirtwin32: " + c.err + "\n") << c.args;
    EXPECT_EQ(run.out, "") << c.args;
  }
  // A snapshot does not say what it left out, so it takes no excludes.
  EXPECT_EQ(Program("--snapshot --exclude='*.o' " + Quote(source.path())).err,
            "dirtwin32: option '--exclude' goes with --listing, --sync and the window\nTry "
            "'dirtwin32 --help'.\n");
}

TEST_F(CliTreeTest, ABindMountOfAParentInsideItsChildIsWalkedOnce) {
  source.Dir("sub/mount");
  target.Dir("SUB/mount");
  // The side's own folder mounted again below itself: a loop no link check would see.
  const std::string runner = "unshare -m --propagation private sh -c 'mount --bind " +
                             source.path() + " " + source.path() + "/sub/mount && exec \"$@\"' sh ";
  if (std::system(("unshare -m --propagation private true 2>/dev/null")) != 0) {
    GTEST_SKIP() << "no private mount namespace here (unshare -m)";
  }
  const ProgramRun run = Program("--listing -r --mode=different " + sides, runner);
  if (run.err.find("mount") != std::string::npos) GTEST_SKIP() << "bind mount refused: " << run.err;
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("sub/" + std::string(40, 'w')), std::string::npos);
  EXPECT_EQ(run.out.find("sub/mount/"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace dirtwin::cli
