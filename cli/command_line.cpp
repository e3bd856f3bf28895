#include "cli/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/path_parts.h"
#include "core/comparison_document.h"
#include "core/content_comparison.h"
#include "core/snapshot.h"
#include "dirtwin_version.h"
#include "listing/listing_lines.h"
#include "listing/listing_records.h"
#include "platform/absolute_path.h"
#include "platform/system_error.h"
#include "platform/write_all.h"

namespace dirtwin::app {
namespace {

constexpr int kExitSame = 0;
constexpr int kExitDifferent = 1;
constexpr int kExitError = 2;

bool IsDirectory(const std::string& path, int& error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    error = errno;
    return false;
  }
  error = S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  return error == 0;
}

bool IsDirectoryArgument(const std::string& argument) {
  int error = 0;
  return IsDirectory(argument, error);
}

bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

std::string WithSlash(std::string directory) {
  if (directory.empty() || directory.back() != '/') directory.push_back('/');
  return directory;
}

// A side of the window: its folder made absolute by its text, so that its caption and its
// remembered pair name the same folder from any working directory. Unchanged when the working
// directory is not known.
std::string AbsoluteSpec(const std::string& spec) {
  const base::SpecParts parts = base::SplitSpec(spec);
  const std::string folder = platform::AbsolutePath(parts.directory);
  return folder.empty() ? spec : WithSlash(folder) + std::string(parts.last);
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

// A bad invocation: one line that names the problem, and where to read how it goes.
CommandLine BadUsage(const std::string& message) {
  std::fprintf(stderr, "dirtwin32: %s\nTry 'dirtwin32 --help'.\n", message.c_str());
  return Done(kExitError);
}

// A text on standard output; a write that fails (a full disk, say) is an error, not success.
CommandLine PrintOut(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
    return Fail("cannot write to standard output: " + platform::SystemErrorText(errno));
  }
  return Done(kExitSame);
}

// A side of --listing: a directory spec, or a snapshot file that stands for the side.
struct ListingSide {
  std::string spec;
  bool snapshot = false;
};

bool ListingSideOf(const std::string& argument, ListingSide& side, std::string& error) {
  if (!IsDirectoryArgument(argument) && core::IsSnapshotCandidate(argument)) {
    side.spec = argument;
    side.snapshot = true;
    return true;
  }
  return SideSpec(argument, side.spec, error);
}

// Resolves both sides, naming the one that fails.
bool BothSides(const std::string& source, const std::string& target, ListingSide& source_side,
               ListingSide& target_side, std::string& error) {
  std::string why;
  if (!ListingSideOf(source, source_side, why)) {
    error = "source " + why;
    return false;
  }
  if (!ListingSideOf(target, target_side, why)) {
    error = "target " + why;
    return false;
  }
  return true;
}

// The listing to a file descriptor in large blocks, so a big listing is never all in memory.
class FdOutput : public listing::ListingOutput {
 public:
  explicit FdOutput(int fd) : fd_(fd) { buffer_.reserve(kBlock); }
  void Write(std::string_view text) override {
    // Never past the block: a full buffer goes out before the text that would grow it.
    if (buffer_.size() + text.size() > kBlock) Flush();
    if (text.size() >= kBlock) {
      if (ok_) ok_ = platform::WriteAll(fd_, text.data(), text.size());
      return;
    }
    buffer_.append(text);
  }
  void SetStyle(listing::FontStyle) override {}
  // False once a write has failed (errno tells why).
  bool Flush() {
    if (ok_ && !buffer_.empty()) ok_ = platform::WriteAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok_;
  }

 private:
  static constexpr size_t kBlock = 256 * 1024;
  int fd_;
  std::string buffer_;
  bool ok_ = true;
};

// Each file that could not be compared, one line each, so many and then how many more.
void ReportContentFailures(const std::vector<core::ContentFailure>& failures) {
  constexpr size_t kNamed = 20;
  for (size_t i = 0; i < failures.size() && i < kNamed; ++i) {
    std::fprintf(stderr, "dirtwin32: cannot compare %s: %s\n", failures[i].path.c_str(),
                 failures[i].error.c_str());
  }
  if (failures.size() > kNamed) {
    const size_t rest = failures.size() - kNamed;
    std::fprintf(stderr, "dirtwin32: %zu more file%s could not be compared\n", rest,
                 rest == 1 ? "" : "s");
  }
}

// What a side's listing left out, as counted: " (2 name(s), 1 folder(s) left out)", or "".
std::string LeftOutText(const core::ComparisonDocument& document, core::Side side) {
  std::string counts;
  if (const size_t names = document.UnlistedNames(side)) {
    counts = std::to_string(names) + " name(s)";
  }
  if (const size_t folders = document.UnreadFolders(side)) {
    counts += (counts.empty() ? "" : ", ") + std::to_string(folders) + " folder(s)";
  }
  return counts.empty() ? counts : " (" + counts + " left out)";
}

CommandLine RunListing(core::MatchMode mode, const core::ComparisonRule& rule,
                       listing::ListingFormat format, const std::vector<std::string>& sides) {
  ListingSide source_side, target_side;
  std::string error;
  if (!BothSides(sides[0], sides[1], source_side, target_side, error)) return Fail(error);
  const std::string& source_spec = source_side.spec;
  const std::string& target_spec = target_side.spec;

  // The same document the window shows; both sides are read at once and matched once, when
  // both are listed.
  core::ComparisonDocument document;
  for (const auto& [side, given] :
       {std::pair{core::Side::kSource, &source_side}, {core::Side::kTarget, &target_side}}) {
    if (given->snapshot) {
      document.SetSnapshot(side, given->spec);
    } else {
      document.SetSpec(side, given->spec);
    }
  }
  document.SetMode(mode);
  document.SetRule(rule);
  document.ListSides({core::Side::kSource, core::Side::kTarget});
  // A snapshot that cannot be read compares nothing: one line names it and what is wrong.
  for (const auto& [side, name] :
       {std::pair{core::Side::kSource, "source"}, {core::Side::kTarget, "target"}}) {
    if (!document.ListingProblem(side).empty()) {
      return Fail(std::string(name) + " snapshot " + document.Spec(side) + ": " +
                  document.ListingProblem(side));
    }
  }
  for (const core::Side side : {core::Side::kSource, core::Side::kTarget}) {
    const std::error_code failure = document.ListingError(side);
    if (!failure) continue;
    const bool source = side == core::Side::kSource;
    const std::string& below = document.ListingErrorPath(side);
    if (below.empty()) {
      return Fail(std::string(source ? "source" : "target") + " directory " +
                  sides[source ? 0 : 1] + " cannot be read: " +
                  platform::SystemErrorText(failure.value()) + LeftOutText(document, side));
    }
    // A folder of the tree: named by its path, the side's folder first.
    return Fail(std::string(source ? "source" : "target") + " folder " +
                WithSlash(document.Folder(side)) + below.substr(0, below.size() - 1) +
                " cannot be read: " + platform::SystemErrorText(failure.value()) +
                LeftOutText(document, side));
  }
  core::ContentProgress progress;
  const std::vector<core::ContentFailure>& failures = document.CompareContents(progress);
  FdOutput out(STDOUT_FILENO);
  if (format == listing::ListingFormat::kText) {
    listing::WriteListing(out, source_spec, target_spec, document.Table(), false);
  } else {
    listing::WriteRecords(out, format, document.Lists());
  }
  if (!out.Flush()) {
    return Fail("cannot write the listing: " + platform::SystemErrorText(errno));
  }
  // A pair that could not be read is never "same": it is listed as such, and the run fails.
  if (!failures.empty()) {
    ReportContentFailures(failures);
    return Done(kExitError);
  }
  return Done(document.Lists().DifferentRows() > 0 ? kExitDifferent : kExitSame);
}

// The snapshot of one side to standard output.
CommandLine RunSnapshot(const std::string& argument, bool hashes, bool show_hidden) {
  core::SnapshotRequest request;
  std::string why;
  if (!SideSpec(argument, request.spec, why)) return Fail(why);
  request.hashes = hashes;
  request.show_hidden = show_hidden;
  FdOutput out(STDOUT_FILENO);
  const std::string problem = core::WriteSnapshot(request, [&out](std::string_view text) {
    out.Write(text);
    return out.Flush();
  });
  if (!problem.empty()) return Fail(problem);
  return Done(kExitSame);
}

}  // namespace

std::string UsageText() {
  return "Usage: dirtwin32 [--compare=RULE] [--time-tolerance=SECONDS]\n"
         "                 [--ignore-hour-shift=H[,H...]] [--hidden] [--recursive]\n"
         "                 [--] [SOURCE [TARGET]]\n"
         "       dirtwin32 --listing [--mode=MODE] [--compare=RULE] [--time-tolerance=SECONDS]\n"
         "                 [--ignore-hour-shift=H[,H...]] [--hidden] [--recursive]\n"
         "                 [--format=FORMAT]\n"
         "                 [--] SOURCE TARGET\n"
         "       dirtwin32 --snapshot [--with-hashes] [--hidden] [--] DIRECTORY > FILE\n"
         "       dirtwin32 --help | --version\n"
         "\n"
         "Compares the plain files of two directories side by side. Without arguments the\n"
         "window opens with both sides empty; given SOURCE alone, with the source listed;\n"
         "given SOURCE and TARGET, with both listed. A folder the window cannot read is\n"
         "named in a box there. The options of the rule (--compare, --time-tolerance,\n"
         "--ignore-hour-shift, --hidden, --recursive) set the window's rule as they set the\n"
         "listing's (what none of them names is the default), for that window only: the\n"
         "choices the Options menu remembers stay as they were.\n"
         "SOURCE and TARGET are each a directory (all files) or a directory followed by a\n"
         "file mask with a wildcard, such as 'docs/*.txt' ('*' any run, '?' one character).\n"
         "Quote a mask, or the shell expands it.\n"
         "\n"
         "  --listing          write the listing of the comparison to standard output\n"
         "  --mode=MODE        the rows of the listing: all (the default), different or\n"
         "                     alike; also --mode MODE\n"
         "  --compare=RULE     when the two files of a pair are the same: time (the\n"
         "                     default: their two-second time stamps are equal),\n"
         "                     time-size (the stamps and the sizes), size, or content\n"
         "                     (their bytes; pairs of different sizes are not read)\n"
         "  --time-tolerance=SECONDS\n"
         "                     times at most SECONDS apart (0 to 3600, on the exact\n"
         "                     times) count as the same time, for the newer file too\n"
         "  --ignore-hour-shift=H[,H...]\n"
         "                     times exactly H hours apart (1 to 24; within the\n"
         "                     tolerance) count as the same time, as FAT and exFAT\n"
         "                     media show them after a daylight-saving change\n"
         "  --hidden           list hidden files too (names that begin with a dot), and\n"
         "                     with -r the folders whose names begin with a dot\n"
         "  -r, --recursive    include the files of every folder below each side, named\n"
         "                     by their paths below it ('sub/deep/c.txt'); the mask\n"
         "                     applies to the file names, links to folders are not\n"
         "                     followed, and a folder that cannot be read is an error\n"
         "  --format=FORMAT    the listing as text (the default: the saved listing's\n"
         "                     bytes), csv (RFC 4180, a header row) or json (JSON Lines,\n"
         "                     one object a row); a name that is not UTF-8 also comes\n"
         "                     as name_base64, its exact bytes\n"
         "  --snapshot         write a snapshot of DIRECTORY (a directory or a spec with a\n"
         "                     mask) to standard output: each file's name, size and time.\n"
         "                     Given in place of SOURCE or TARGET, for the window or\n"
         "                     --listing, it stands for that side\n"
         "  --with-hashes      with --snapshot: also the XXH3-128 hash of each file's\n"
         "                     bytes, which --compare=content then compares\n"
         "  -h, --help         show this text and exit\n"
         "  --version          show the version and exit\n"
         "  --                 end of the options: a side may begin with '-'\n"
         "\n"
         "The options come first, in any order. A side may begin with a single '-' (a\n"
         "folder named -style is a side); one that names no directory is an unknown option.\n"
         "-h and -r are options: write a folder of that name after '--' or as './-r'.\n"
         "\n"
         "Exit status: 0 when the sides show no row in Different Files mode (and after\n"
         "--help, --version, or the window closed), 1 when they show some, 2 on an error:\n"
         "a bad invocation, a side of --listing that does not exist or could not be read\n"
         "completely, a file whose contents could not be compared, or output that could\n"
         "not be written. \"Same\" is by the rule of --compare: by time, the same files\n"
         "with the same time stamps; 'dirtwin32 --listing --compare=content photos\n"
         "backup' checks a backup byte for byte.\n";
}

namespace {

// A side of the command line resolved: its spec, or why it has none.
struct ResolvedSide {
  std::string spec;     // empty when the argument gives none
  std::string folder;   // the folder the argument names
  int error = 0;        // for a folder that cannot be read: the system's error
  std::string message;  // when there is no spec: what is wrong
};

ResolvedSide ResolveSide(std::string_view argument) {
  ResolvedSide side;
  std::string path(argument);
  if (path.empty()) {
    side.message = "directory is empty";
    return side;
  }
  auto unreadable = [&side](const std::string& folder, int error) {
    side.folder = folder;
    side.error = error;
    side.message = "directory " + folder + ": " + platform::SystemErrorText(error);
    return side;
  };
  int why = 0;
  if (IsDirectory(path, why)) {
    side.folder = path;
    side.spec = WithSlash(path) + "*.*";
    return side;
  }
  const base::SpecParts parts = base::SplitSpec(path);
  const std::string directory = parts.directory.empty() ? "./" : std::string(parts.directory);
  const std::string mask(parts.last);
  if (HasWildcard(directory)) {
    side.message = "mask '" + path + "' may not contain '/': the wildcard belongs in the last part";
    return side;
  }
  if (!HasWildcard(mask)) return unreadable(path, why);
  if (!IsDirectory(directory, why)) return unreadable(directory, why);
  side.folder = directory;
  side.spec = directory + mask;
  return side;
}

}  // namespace

bool SideSpec(std::string_view argument, std::string& spec, std::string& error) {
  const ResolvedSide side = ResolveSide(argument);
  if (side.spec.empty()) {
    error = side.message;
    return false;
  }
  spec = side.spec;
  return true;
}

CommandLine ParseAndRun(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  const std::vector<std::string> args(argv + 1, argv + argc);
  bool listing = false;
  bool snapshot = false;
  bool with_hashes = false;
  bool mode_given = false;
  bool format_given = false;
  listing::ListingFormat format = listing::ListingFormat::kText;
  core::MatchMode mode = core::MatchMode::kAllFiles;
  core::ComparisonRule rule;
  bool rule_given = false;               // a rule option, which the window takes too
  const char* judging_option = nullptr;  // the first of those that judge pairs
  std::vector<std::string> sides;
  bool options_ended = false;  // after "--" every argument is a side
  bool leading_dash = false;   // a side before "--" looks like an option
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    // Only "--" words, -h and -r are options: a side may begin with one dash ("-platform").
    const bool is_option = !options_ended && (arg.starts_with("--") || arg == "-h" || arg == "-r");
    if (!is_option) {
      if (!options_ended && arg.size() > 1 && arg[0] == '-') leading_dash = true;
      sides.push_back(arg);
      continue;
    }
    const std::string name = arg.substr(0, arg.find('='));
    const bool has_value = name.size() < arg.size();
    static constexpr const char* kRuleOptions[] = {"--compare", "--time-tolerance",
                                                   "--ignore-hour-shift"};
    const auto rule_option_named =
        std::find(std::begin(kRuleOptions), std::end(kRuleOptions), name);
    const bool takes_rule_value = rule_option_named != std::end(kRuleOptions);
    if (name != "--help" && name != "-h" && name != "--version" && name != "--listing" &&
        name != "--mode" && name != "--hidden" && name != "--format" && name != "--snapshot" &&
        name != "--with-hashes" && name != "--recursive" && name != "-r" && !takes_rule_value) {
      return BadUsage("unknown option '" + arg + "'");
    }
    if (!sides.empty()) return BadUsage("option '" + name + "' must come before SOURCE and TARGET");
    // The option's value: after its '=', or the next argument.
    const auto take_value = [&](std::string& value) {
      if (has_value) {
        value = arg.substr(name.size() + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return false;
      }
      return true;
    };
    if (takes_rule_value) {
      std::string value;
      if (!take_value(value)) return BadUsage("option '" + name + "' needs a value");
      std::string why;
      if (name == "--compare") {
        if (!core::ParseCompareBy(value, rule.by)) {
          return BadUsage("invalid --compare value '" + value +
                          "': use time, time-size, size or content");
        }
      } else if (name == "--time-tolerance") {
        uint32_t seconds = 0;
        if (!core::ParseTolerance(value, seconds, why)) {
          return BadUsage("invalid --time-tolerance value '" + value + "': use " + why);
        }
        rule.time.tolerance_seconds = seconds;
      } else if (!core::ParseHourShifts(value, rule.time.hour_shifts, why)) {
        return BadUsage("invalid --ignore-hour-shift value '" + value + "': use " + why);
      }
      if (!judging_option) judging_option = *rule_option_named;
      rule_given = true;
      continue;
    }
    if (name == "--format") {
      std::string value;
      if (!take_value(value)) {
        return BadUsage("option '--format' needs a value: text, csv or json");
      }
      if (!listing::ParseListingFormat(value, format)) {
        return BadUsage("invalid --format value '" + value + "': use text, csv or json");
      }
      format_given = true;
      continue;
    }
    if (name == "--mode") {
      std::string value;
      if (!take_value(value)) {
        return BadUsage("option '--mode' needs a value: all, different or alike");
      }
      if (value == "all") {
        mode = core::MatchMode::kAllFiles;
      } else if (value == "different") {
        mode = core::MatchMode::kDifferentFiles;
      } else if (value == "alike") {
        mode = core::MatchMode::kAlikeFiles;
      } else {
        return BadUsage("invalid --mode value '" + value + "': use all, different or alike");
      }
      mode_given = true;
      continue;
    }
    if (has_value) return BadUsage("option '" + name + "' takes no value");
    if (name == "--help" || name == "-h") return PrintOut(UsageText());
    if (name == "--version") return PrintOut(std::string("dirtwin32 ") + build::kVersion + "\n");
    if (name == "--hidden") {
      rule.show_hidden = true;
      rule_given = true;
      continue;
    }
    if (name == "--snapshot") {
      snapshot = true;
      continue;
    }
    if (name == "--with-hashes") {
      with_hashes = true;
      continue;
    }
    if (name == "--recursive" || name == "-r") {
      rule.recursive = true;
      rule_given = true;
      continue;
    }
    listing = true;
  }

  if (mode_given && !listing && !snapshot) {
    return BadUsage("option '--mode' goes with --listing");
  }
  if (format_given && !listing && !snapshot) {
    return BadUsage("option '--format' goes with --listing");
  }
  if (leading_dash) {
    // A word with a dash that names no side was meant as an option.
    std::string spec, why;
    for (const std::string& side : sides) {
      if (side.size() > 1 && side[0] == '-' && !SideSpec(side, spec, why) &&
          !(listing && core::IsSnapshotCandidate(side))) {
        return BadUsage("unknown option '" + side + "'");
      }
    }
  }
  if (snapshot) {
    if (listing) return BadUsage("options '--snapshot' and '--listing' do not go together");
    if (mode_given) return BadUsage("option '--mode' goes with --listing");
    if (format_given) return BadUsage("option '--format' goes with --listing");
    // Hidden files are a listing's choice a snapshot keeps; the others judge pairs.
    if (judging_option) {
      return BadUsage("option '" + std::string(judging_option) + "' goes with --listing");
    }
    if (rule.recursive) return BadUsage("option '--recursive' goes with --listing");
    if (sides.empty()) return BadUsage("missing DIRECTORY after '--snapshot'");
    if (sides.size() > 1) {
      return BadUsage("a second directory '" + sides[1] +
                      "': --snapshot takes one; quote a mask such as 'docs/*.txt'");
    }
    return RunSnapshot(sides[0], with_hashes, rule.show_hidden);
  }
  if (with_hashes) return BadUsage("option '--with-hashes' goes with --snapshot");
  if (sides.empty()) {
    if (listing) return BadUsage("missing SOURCE and TARGET");
    CommandLine window;  // the window, both sides empty
    if (rule_given) window.rule = rule;
    return window;
  }
  if (listing && sides.size() == 1) return BadUsage("missing TARGET after '" + sides[0] + "'");
  // More than two sides are taken only for the window and only when all are folders, as a file
  // manager hands on a selection of folders; otherwise they are what the shell made of a mask.
  auto all_folders = [&sides] {
    for (const std::string& side : sides) {
      if (ResolveSide(side).spec.empty()) return false;
    }
    return true;
  };
  if (sides.size() > 2 && (listing || !all_folders())) {
    return BadUsage("a third side '" + sides[2] +
                    "': quote a mask such as 'docs/*.txt', or the shell expands it");
  }
  if (listing) return RunListing(mode, rule, format, sides);

  // The window opens even where a folder cannot be read, and says so there: started from a
  // launcher or a file manager, nobody reads standard error.
  CommandLine result;
  for (size_t i = 0; i < sides.size() && i < 2; ++i) {
    const core::Side side = i == 0 ? core::Side::kSource : core::Side::kTarget;
    if (!IsDirectoryArgument(sides[i]) && core::IsSnapshotCandidate(sides[i])) {
      std::string path = platform::AbsolutePath(sides[i]);
      (i == 0 ? result.source_spec : result.target_spec) = path.empty() ? sides[i] : path;
      (i == 0 ? result.source_snapshot : result.target_snapshot) = true;
      continue;
    }
    const ResolvedSide resolved = ResolveSide(sides[i]);
    if (resolved.spec.empty() && resolved.error == 0) {
      return Fail((i == 0 ? "source " : "target ") + resolved.message);
    }
    (i == 0 ? result.source_spec : result.target_spec) = resolved.spec;
    (i == 0 ? result.source_folder : result.target_folder) = resolved.folder;
    if (resolved.error) result.unread.push_back({side, resolved.folder, resolved.error});
  }
  // Absolute folders, so a recent pair leads to the same folders from any working directory.
  if (!result.source_spec.empty() && !result.source_snapshot) {
    result.source_spec = AbsoluteSpec(result.source_spec);
  }
  if (!result.target_spec.empty() && !result.target_snapshot) {
    result.target_spec = AbsoluteSpec(result.target_spec);
  }
  result.left_out.assign(sides.begin() + std::min<size_t>(sides.size(), 2), sides.end());
  if (rule_given) result.rule = rule;
  return result;
}

}  // namespace dirtwin::app
