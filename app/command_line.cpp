/*
 * Turns the program's arguments into either a finished run with an exit code or a pair of
 * directory specs for the window. ParseAndRun picks the case by the first argument; both the
 * listing and the window case pass their sides through SideSpec, source first, before anything is
 * read. A listing is then read, matched and written through a block buffer to standard output.
 * Failures end in a message on standard error and exit code 2.
 */
#include "app/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/comparison.h"
#include "listing/listing_lines.h"
#include "platform/system_error.h"
#include "platform/write_all.h"

#ifndef DIRTWIN_VERSION
#define DIRTWIN_VERSION "1.1.0"
#endif

namespace dirtwin::app {
namespace {

// Scripts can tell the outcomes apart by these values, which UsageText also promises; help and
// version output reuse 0 as plain success.
constexpr int kExitSame = 0;
constexpr int kExitDifferent = 1;
constexpr int kExitError = 2;

// Follows symbolic links, since stat does, so a link to a directory counts as one. On false, error
// holds stat's errno, or ENOTDIR for something that exists but is no directory.
bool IsDirectory(const std::string& path, int& error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    error = errno;
    return false;
  }
  error = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  return error == 0;
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

std::string WithSlash(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory.push_back('/');
  return directory;
}

CommandLine Done(int exit_code) {
  CommandLine result;
  result.action = CommandLine::Action::kDone;
  result.exit_code = exit_code;
  return result;
}

CommandLine Fail(const std::string& message) {
  std::fprintf(stderr, "dirtwin32: %s\n", message.c_str());
  return Done(kExitError);
}

// A text on standard output; a write that fails (a full disk, say) is an error, not success.
CommandLine PrintOut(const std::string& text) {
  // The flush is part of the test: fputs may only fill the stdio buffer, and a full disk would
  // then show up after success was reported.
  if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
    return Fail("cannot write to standard output: " + platform::SystemErrorText(errno));
  }
  return Done(kExitSame);
}

// Resolves both sides, naming the one that fails.
bool BothSides(const std::string& source, const std::string& target, std::string& source_spec,
               std::string& target_spec, std::string& error) {
  std::string why;
  if (!SideSpec(source, source_spec, why)) {
    error = "source " + why;
    return false;
  }
  if (!SideSpec(target, target_spec, why)) {
    error = "target " + why;
    return false;
  }
  return true;
}

// The listing to a file descriptor in large blocks, so a big listing is never all in memory.
class FdOutput : public listing::ListingOutput {
 public:
  explicit FdOutput(int fd) : fd_(fd) { buffer_.reserve(kBlock); }
  // Text is appended whole before the size is checked, so the buffer can pass kBlock by the length
  // of one write.
  void Write(std::string_view text) override {
    buffer_.append(text);
    if (buffer_.size() >= kBlock) Flush();
  }
  void SetStyle(listing::FontStyle) override {}
  // False once a write has failed (errno tells why).
  bool Flush() {
    // A failure sticks: later calls write nothing and keep returning false, while the buffer is
    // still emptied so it cannot grow.
    if (ok_ && !buffer_.empty()) ok_ = platform::WriteAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok_;
  }

 private:
  static constexpr size_t kBlock = 1 << 20;
  int fd_;
  std::string buffer_;
  bool ok_ = true;
};

// Options and sides may come in any order, and a repeated --mode overrides the earlier one. An
// argument with a single dash, such as "-x", is taken as a side.
CommandLine RunListing(const std::vector<std::string>& args) {
  core::MatchMode mode = core::MatchMode::kAllFiles;
  std::vector<std::string> sides;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string mode_name;
    if (options_ended) {
      sides.push_back(args[i]);
      continue;
    }
    if (args[i] == "--") {
      // What follows is a side even when it begins with "--".
      options_ended = true;
      continue;
    }
    if (args[i] == "--mode") {
      if (i + 1 >= args.size()) return Fail("--mode needs a value: all, different or alike");
      mode_name = args[++i];
    } else if (args[i].rfind("--mode=", 0) == 0) {
      // Cuts off the seven characters of "--mode=", so "--mode=alike" leaves "alike"; an empty
      // rest is refused below as an unknown mode.
      mode_name = args[i].substr(7);
    } else if (args[i].rfind("--", 0) == 0) {
      return Fail("unknown option " + args[i] + " (see --help)");
    } else {
      sides.push_back(args[i]);
      continue;
    }
    if (mode_name == "all") {
      mode = core::MatchMode::kAllFiles;
    } else if (mode_name == "different") {
      mode = core::MatchMode::kDifferentFiles;
    } else if (mode_name == "alike") {
      mode = core::MatchMode::kAlikeFiles;
    } else {
      return Fail("unknown mode '" + mode_name + "': use all, different or alike");
    }
  }
  if (sides.size() != 2) return Fail("--listing needs a SOURCE and a TARGET (see --help)");

  std::string source_spec, target_spec, error;
  if (!BothSides(sides[0], sides[1], source_spec, target_spec, error)) return Fail(error);

  core::Comparison comparison;
  // Both sides are read at once; the comparison is matched once, when both are listed.
  const core::Comparison::SideErrors errors = comparison.ListBothSides(source_spec, target_spec);
  if (errors.source) {
    return Fail("source directory " + sides[0] +
                " cannot be read: " + platform::SystemErrorText(errors.source.value()));
  }
  if (errors.target) {
    return Fail("target directory " + sides[1] +
                " cannot be read: " + platform::SystemErrorText(errors.target.value()));
  }
  comparison.Match(mode);
  FdOutput out(STDOUT_FILENO);
  listing::WriteListing(out, source_spec, target_spec, comparison.Table(), false);
  // The last partial block is still in the buffer here, and this call also reports a write that
  // failed earlier.
  if (!out.Flush()) {
    return Fail("cannot write the listing: " + platform::SystemErrorText(errno));
  }
  // The count asked for is that of the different files, whichever mode chose the rows.
  return Done(comparison.CountRows(core::MatchMode::kDifferentFiles) > 0 ? kExitDifferent
                                                                         : kExitSame);
}

}  // namespace

std::string UsageText() {
  return "Usage: dirtwin32 [SOURCE TARGET]\n"
         "       dirtwin32 --listing [--mode all|different|alike] SOURCE TARGET\n"
         "       dirtwin32 --help | --version\n"
         "\n"
         "Compares the plain files of two directories side by side.\n"
         "SOURCE and TARGET are each a directory (all files) or a directory followed by a\n"
         "file mask with a wildcard, such as docs/*.txt ('*' any run, '?' one character).\n"
         "\n"
         "  --listing      write the listing of the comparison to standard output; the exit\n"
         "                 status is 0 when no file differs, 1 when some do, 2 on an error\n"
         "  --mode MODE    the rows of the listing: all (default), different or alike\n"
         "  --help         show this text\n"
         "  --version      show the version\n";
}

bool SideSpec(std::string_view argument, std::string& spec, std::string& error) {
  std::string path(argument);
  if (path.empty()) {
    error = "directory is empty";
    return false;
  }
  int why = 0;
  if (IsDirectory(path, why)) {
    spec = WithSlash(path) + "*.*";
    return true;
  }
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  std::string mask = slash == std::string::npos ? path : path.substr(slash + 1);
  if (HasWildcard(mask)) {
    if (HasWildcard(directory)) {
      error = "mask '" + path + "' may not contain '/': the wildcard belongs in the last part";
      return false;
    }
    if (IsDirectory(directory, why)) {
      spec = directory + mask;
      return true;
    }
    error = "directory " + directory + ": " + platform::SystemErrorText(why);
    return false;
  }
  if (HasWildcard(directory)) {
    error = "mask '" + path + "' may not contain '/': the wildcard belongs in the last part";
    return false;
  }
  // Here why still holds the reason from the first IsDirectory call, such as ENOTDIR for a plain
  // file.
  error = "directory " + path + ": " + platform::SystemErrorText(why);
  return false;
}

CommandLine ParseAndRun(int argc, char** argv) {
  // A C program starts in the "C" locale, so the user's own is adopted before any other work.
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return CommandLine{};
  if (args[0] == "--help" || args[0] == "-h") return PrintOut(UsageText());
  if (args[0] == "--version") return PrintOut(std::string("dirtwin32 ") + DIRTWIN_VERSION + "\n");
  if (args[0] == "--listing") return RunListing({args.begin() + 1, args.end()});
  // After "--" the two sides may begin with "--" too.
  const bool after_dash = args.size() == 3 && args[0] == "--";
  // Without the leading "--", a side that begins with "--" falls through to the usage text, so a
  // mistyped option is not taken for a directory.
  if (after_dash ||
      (args.size() == 2 && args[0].rfind("--", 0) != 0 && args[1].rfind("--", 0) != 0)) {
    const size_t first = after_dash ? 1 : 0;
    CommandLine result;
    std::string error;
    if (!BothSides(args[first], args[first + 1], result.source_spec, result.target_spec, error)) {
      return Fail(error);
    }
    return result;
  }
  std::fputs(UsageText().c_str(), stderr);
  return Done(kExitError);
}

// Opens no window: a kWindow result gets the usage text and exit code 2.
int RunCommandLine(int argc, char** argv) {
  CommandLine result = ParseAndRun(argc, argv);
  if (result.action == CommandLine::Action::kDone) return result.exit_code;
  std::fputs(UsageText().c_str(), stderr);
  return kExitError;
}

}  // namespace dirtwin::app
