// The options read in the process: every field of the rule has its option and sets that field
// alone, and the order rules between options that cannot go together.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "core/rule_fields.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::cli {
namespace {

// Runs the command-line reader inside the test process and compares the command it returns and the
// text it prints with what an invocation should give. Invoke builds an argument vector, captures
// both output streams around one ParseAndRun call and returns the result as an Outcome, while
// BadUsage builds the complete error text that a refused invocation is compared with. Three tests
// feed Invoke from tables of arguments or from the rule fields in core. The last test invokes
// nothing and looks for the option names of UsageText in documents of the source tree.
struct Outcome {
  CommandLine command;
  std::string out;
  std::string err;
};

Outcome Invoke(std::vector<std::string> args) {
  std::string program = "dirtwin32";
  // The entries point into program and args, the latter a copy owned by this call, so neither may
  // be resized or go away before ParseAndRun returns.
  std::vector<char*> argv = {program.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Outcome outcome;
  outcome.command = ParseAndRun(static_cast<int>(argv.size()), argv.data());
  outcome.out = ::testing::internal::GetCapturedStdout();
  outcome.err = ::testing::internal::GetCapturedStderr();
  return outcome;
}

std::string BadUsage(const std::string& message) {
  return "dirtwin32: " + message + "\nTry 'dirtwin32 --help'.\n";
}

TEST(OptionTableTest, EachFieldOfTheRuleHasAnOptionThatSetsItAlone) {
  // A value each field's option takes that is not its default.
  const std::vector<std::pair<std::string, std::string>> kValues = {{"--compare", "content"},
                                                                    {"--time-tolerance", "2"},
                                                                    {"--ignore-hour-shift", "1"},
                                                                    {"--exclude", "*.o"}};
  // A default-built rule is the baseline: a field counts as set when it differs from this one.
  const core::ComparisonRule fresh;
  for (const core::RuleField& field : core::RuleFields()) {
    const std::string option(field.option);
    std::vector<std::string> spellings;
    if (field.takes_value) {
      std::string value;
      for (const auto& [name, given] : kValues) {
        if (name == option) value = given;
      }
      // A field that takes a value but has no entry in kValues stops the test here, so a newly
      // added one needs a line in that table.
      ASSERT_FALSE(value.empty()) << option << ": no value for this test";
      // The space only marks where to split: "--compare=content" stays one argument, "--compare
      // content" becomes two.
      spellings = {option + "=" + value, option + " " + value};
    } else {
      spellings = {option};
      if (!field.short_option.empty()) spellings.emplace_back(field.short_option);
    }
    for (const std::string& spelling : spellings) {
      std::vector<std::string> args;
      const size_t space = spelling.find(' ');
      args.push_back(spelling.substr(0, space));
      if (space != std::string::npos) args.push_back(spelling.substr(space + 1));
      const Outcome run = Invoke(args);
      EXPECT_EQ(run.err, "") << spelling;
      ASSERT_EQ(run.command.action, CommandLine::Action::kWindow) << spelling;
      ASSERT_TRUE(run.command.rule) << spelling;
      for (const core::RuleField& other : core::RuleFields()) {
        // Fields are told apart by address, which relies on RuleFields() giving the same objects
        // on both calls. The comparison must be false for the field just set and true for the
        // others.
        EXPECT_EQ(other.same(*run.command.rule, fresh), &other != &field)
            << spelling << " and " << other.option;
      }
    }
  }
}

TEST(OptionTableTest, WhatASnapshotCannotTakeIsNamedValuesFirst) {
  testing::TempTree dir;
  // In the first and last cases a flag stands before --compare, yet --compare is the one named.
  // With two value options, as in the second and third cases, the one written first is named.
  const struct {
    std::vector<std::string> args;
    std::string refused;
  } kCases[] = {
      {{"--snapshot", "-r", "--compare=size"}, "--compare"},
      {{"--snapshot", "--recursive", "--ignore-hour-shift=1", "--time-tolerance=2"},
       "--ignore-hour-shift"},
      {{"--snapshot", "--time-tolerance", "2", "--compare=size"}, "--time-tolerance"},
      {{"--snapshot", "--hidden", "-r", "--compare=time"}, "--compare"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = c.args;
    args.push_back(dir.path());
    const Outcome run = Invoke(args);
    EXPECT_EQ(run.command.action, CommandLine::Action::kDone);
    EXPECT_EQ(run.command.exit_code, 2);
    EXPECT_EQ(run.err,
              BadUsage("option '" + c.refused + "' goes with --listing, --sync and the window"))
        << c.refused;
    EXPECT_EQ(run.out, "");
  }
}

TEST(OptionTableTest, HelpAndVersionEndTheReadingWhereTheyStand) {
  // With help false, an empty error means the version text is expected. An option after the one
  // that ends the reading has no effect, so "--version --help=me" succeeds, while in "--compare
  // --help" the second word is consumed as the value and refused.
  const struct {
    std::vector<std::string> args;
    bool help;          // the usage text, exit 0
    std::string error;  // otherwise: the one line of a bad invocation
  } kCases[] = {
      {{"--help", "--bogus"}, true, ""},
      {{"--listing", "-h", "--mode=sideways"}, true, ""},
      {{"--bogus", "--help"}, false, "unknown option '--bogus'"},
      {{"--mode=sideways", "--help"},
       false,
       "invalid --mode value 'sideways': use all, different or alike"},
      {{"--version", "--help=me"}, false, ""},
      {{"--compare", "--help"},
       false,
       "invalid --compare value '--help': use time, time-size, size or content"},
  };
  for (const auto& c : kCases) {
    const Outcome run = Invoke(c.args);
    const std::string what = c.args.front() + " " + c.args.back();
    EXPECT_EQ(run.command.action, CommandLine::Action::kDone) << what;
    if (c.help) {
      EXPECT_EQ(run.command.exit_code, 0) << what;
      EXPECT_EQ(run.out, UsageText()) << what;
    } else if (c.error.empty()) {
      EXPECT_EQ(run.command.exit_code, 0) << what;
      // Searching backwards from position 0 can match only at the start, so this checks the prefix
      // and leaves the version itself open.
      EXPECT_EQ(run.out.rfind("dirtwin32 ", 0), 0u) << what;
    } else {
      EXPECT_EQ(run.command.exit_code, 2) << what;
      EXPECT_EQ(run.err, BadUsage(c.error)) << what;
    }
  }
}

// Every long option the usage text names is named in the README's command-line section, the
// manual page and the help file too, so none of them falls behind the program.
TEST(OptionTableTest, TheDocumentsNameEveryOptionOfTheUsage) {
  std::set<std::string> options;
  const std::string usage = UsageText();
  // A name runs over letters, digits and dashes, so "--mode=all" would yield "--mode", and a bare
  // "--" is skipped. The set drops repeats.
  for (size_t at = usage.find("--"); at != std::string::npos; at = usage.find("--", at + 2)) {
    size_t end = at + 2;
    while (end < usage.size() &&
           (std::isalnum(static_cast<unsigned char>(usage[end])) || usage[end] == '-')) {
      ++end;
    }
    if (end > at + 2) options.insert(usage.substr(at, end - at));
  }
  // Guards against a scan that finds next to nothing, which would let the loops below pass without
  // checking much.
  ASSERT_GT(options.size(), 10u);
  // A file that cannot be opened fails the expectation but still returns an empty string, so the
  // test goes on.
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string readme = read(std::string(DIRTWIN_SOURCE_DIR) + "/README.md");
  const size_t section = readme.find("## Command line");
  // Must stop here when the heading is absent, since substr would throw on npos.
  ASSERT_NE(section, std::string::npos);
  // The manual page writes each dash as "\-".
  std::string manual = read(std::string(DIRTWIN_SOURCE_DIR) + "/app/share/dirtwin32.1.in");
  // Only the backslash is erased, and the search resumes at the same index, now the dash:
  // "\-\-mode" becomes "--mode".
  for (size_t at = manual.find("\\-"); at != std::string::npos; at = manual.find("\\-", at)) {
    manual.erase(at, 1);
  }
  // The README text ends at the next second-level heading. If there is none, the length computed
  // from npos still exceeds what is left, and substr takes the rest.
  const struct {
    const char* name;
    std::string text;
  } kDocuments[] = {
      {"README.md", readme.substr(section, readme.find("\n## ", section + 1) - section)},
      {"dirtwin32.1", manual},
      {"dirtwin32.html", read(std::string(DIRTWIN_SOURCE_DIR) + "/app/help/dirtwin32.html")},
  };
  for (const auto& document : kDocuments) {
    for (const std::string& option : options) {
      // Followed by what cannot go on a name, so --mode is not found inside --modes.
      bool named = false;
      // Tries each occurrence until one ends where the option does, as a longer name may come
      // first in the text.
      for (size_t at = document.text.find(option); at != std::string::npos && !named;
           at = document.text.find(option, at + 1)) {
        const size_t after = at + option.size();
        // The end of the text also ends a name, and testing it first keeps the index in range.
        named = after == document.text.size() ||
                !(std::isalnum(static_cast<unsigned char>(document.text[after])) ||
                  document.text[after] == '-');
      }
      EXPECT_TRUE(named) << document.name << " does not name " << option;
    }
  }
}

}  // namespace
}  // namespace dirtwin::cli
