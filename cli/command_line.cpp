#include "cli/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/exclude_rules.h"
#include "base/name_rules.h"
#include "base/path_parts.h"
#include "base/unique_fd.h"
#include "core/comparison_document.h"
#include "core/content_comparison.h"
#include "core/rule_fields.h"
#include "core/snapshot.h"
#include "core/tree_rows.h"
#include "dirtwin_version.h"
#include "fileops/file_commands.h"
#include "fileops/pair_state.h"
#include "fileops/sync_plan.h"
#include "listing/listing_lines.h"
#include "listing/listing_records.h"
#include "platform/absolute_path.h"
#include "platform/system_error.h"
#include "platform/write_all.h"

namespace dirtwin::cli {
namespace {

// 0 also ends runs that compare nothing, such as --version and --snapshot. 1 comes only from
// RunListing, so a script can tell a difference from a failure.
constexpr int kExitSame = 0;
constexpr int kExitDifferent = 1;
constexpr int kExitError = 2;

// stat follows links, so a link to a folder counts as one. error is 0 on success, the system's
// error when stat fails, and ENOTDIR for something that exists but is no folder; ResolveSide puts
// it into its message.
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

// Brackets are no wildcard here, so a name such as "a[1]" is taken literally.
bool HasWildcard(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

// "docs" becomes "docs/" and "docs/" stays as it is. An empty text becomes "/", the root, so a
// caller that means the working directory has to say so first, as ResolveSide does with "./".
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

// kDone tells the caller that no window is wanted. A CommandLine that does not pass through here
// keeps its default action, which is to open one.
CommandLine Done(int exit_code) {
  CommandLine result;
  result.action = CommandLine::Action::kDone;
  result.exit_code = exit_code;
  return result;
}

CommandLine Fail(const std::string& message) {
  // One line a problem, whatever a name in it holds.
  std::string scratch;
  std::fprintf(stderr, "dirtwin32: %s\n", std::string(base::VisibleName(message, scratch)).c_str());
  return Done(kExitError);
}

// A bad invocation: one line that names the problem, and where to read how it goes.
CommandLine BadUsage(const std::string& message) {
  std::fprintf(stderr, "dirtwin32: %s\nTry 'dirtwin32 --help'.\n", message.c_str());
  return Done(kExitError);
}

// A text on standard output; a write that fails (a full disk, say) is an error, not success.
CommandLine PrintOut(const std::string& text) {
  // Standard output is buffered, so a short text may fail only when it is flushed. Without the
  // flush the error would show after the exit status had been chosen.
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

// The folder test comes first, so a directory is never taken for a snapshot file. What is neither
// goes to SideSpec, whose message does not say which side it is about; BothSides puts that in
// front.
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
  // Write keeps the buffer within kBlock, so this one reservation lasts and appending does not
  // reallocate.
  explicit FdOutput(int fd) : fd_(fd) { buffer_.reserve(kBlock); }
  void Write(std::string_view text) override {
    // Never past the block: a full buffer goes out before the text that would grow it.
    if (buffer_.size() + text.size() > kBlock) Flush();
    // A text this large is written directly. The buffer is empty at this point, as anything in it
    // would have pushed the sum past kBlock and been flushed above, so the order of the output
    // holds.
    if (text.size() >= kBlock) {
      if (ok_) ok_ = platform::WriteAll(fd_, text.data(), text.size());
      return;
    }
    buffer_.append(text);
  }
  // A file descriptor carries plain bytes, so font styles have nowhere to go.
  void SetStyle(listing::FontStyle) override {}
  // False once a write has failed (errno tells why).
  bool Flush() {
    // After a failed write nothing more is sent, but the buffer is still emptied, so it stays
    // bounded while the caller goes on writing.
    if (ok_ && !buffer_.empty()) ok_ = platform::WriteAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok_;
  }

 private:
  // Nothing is written on destruction: what is still in the buffer is lost unless the owner calls
  // Flush last.
  static constexpr size_t kBlock = 256 * 1024;
  int fd_;
  std::string buffer_;
  // Never goes back to true, so one check at the end covers all the writes before it.
  bool ok_ = true;
};

// Each file that could not be compared, one line each, so many and then how many more.
void ReportContentFailures(const std::vector<core::ContentFailure>& failures) {
  constexpr size_t kNamed = 20;
  std::string scratch;
  for (size_t i = 0; i < failures.size() && i < kNamed; ++i) {
    std::fprintf(stderr, "dirtwin32: cannot compare %s: %s\n",
                 std::string(base::VisibleName(failures[i].path, scratch)).c_str(),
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

// Each side's spec, or the snapshot that stands for it.
void SetSides(core::ComparisonDocument& document, const ListingSide& source_side,
              const ListingSide& target_side) {
  for (const auto& [side, given] :
       {std::pair{core::Side::kSource, &source_side}, {core::Side::kTarget, &target_side}}) {
    if (given->snapshot) {
      document.SetSnapshot(side, given->spec);
    } else {
      document.SetSpec(side, given->spec);
    }
  }
}

// The failure of a side's listing, named as the command line names it, if one failed.
std::optional<CommandLine> ListingFailure(const core::ComparisonDocument& document,
                                          const std::vector<std::string>& sides) {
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
  // A snapshot made with other choices is listed all the same, with a word on what that means.
  for (const auto& [side, name] :
       {std::pair{core::Side::kSource, "source"}, {core::Side::kTarget, "target"}}) {
    if (!document.ListingWarning(side).empty()) {
      std::fprintf(stderr, "dirtwin32: warning: %s snapshot %s: %s\n", name,
                   document.Spec(side).c_str(), document.ListingWarning(side).c_str());
    }
  }
  return std::nullopt;
}

CommandLine RunListing(core::MatchMode mode, const core::ComparisonRule& rule,
                       listing::ListingFormat format, const std::vector<std::string>& sides,
                       bool folder_rows) {
  ListingSide source_side, target_side;
  std::string error;
  if (!BothSides(sides[0], sides[1], source_side, target_side, error)) return Fail(error);
  const std::string& source_spec = source_side.spec;
  const std::string& target_spec = target_side.spec;

  // The same document the window shows; both sides are read at once and matched once, when
  // both are listed.
  core::ComparisonDocument document;
  SetSides(document, source_side, target_side);
  document.SetMode(mode);
  document.SetRule(rule);
  document.SetFolderRows(folder_rows);
  document.ListSides({core::Side::kSource, core::Side::kTarget});
  if (std::optional<CommandLine> failed = ListingFailure(document, sides)) return *failed;
  core::ContentProgress progress;
  const std::vector<core::ContentFailure>& failures = document.CompareContents(progress);
  FdOutput out(STDOUT_FILENO);
  // A tree's folders as rows of their own, when asked: they count among the differences too.
  std::optional<core::TreeRows> tree;
  if (folder_rows) tree.emplace().Build(document.Lists());
  if (tree && format == listing::ListingFormat::kText) {
    listing::WriteTreeListing(out, source_spec, target_spec, document.Table(), *tree, false);
  } else if (tree) {
    listing::WriteTreeRecords(out, format, document.Lists(), *tree);
  } else if (format == listing::ListingFormat::kText) {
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
  const size_t different = tree ? tree->DifferentRows() : document.Lists().DifferentRows();
  return Done(different > 0 ? kExitDifferent : kExitSame);
}

// The plan's lines to standard output, those of the items kept (all when none is given).
bool PrintPlan(const std::vector<fileops::SyncItem>& plan,
               const std::vector<fileops::SyncOutcome>* outcomes = nullptr) {
  std::string text;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (outcomes) {
      const fileops::SyncOutcome& outcome = (*outcomes)[i];
      if (outcome.kind == fileops::SyncOutcome::Kind::kDone) continue;
      fileops::SyncItem shown = plan[i];
      if (outcome.kind == fileops::SyncOutcome::Kind::kNotTried) {
        shown.reason = "not tried";
      } else if (outcome.kind == fileops::SyncOutcome::Kind::kFailed) {
        shown.reason = "failed: " + outcome.reason;
      } else {
        shown.reason = outcome.reason;
      }
      if (shown.action != fileops::SyncAction::kConflict) shown.action = fileops::SyncAction::kSkip;
      text += fileops::PlanLine(shown) + "\n";
      continue;
    }
    text += fileops::PlanLine(plan[i]) + "\n";
  }
  return std::fputs(text.c_str(), stdout) != EOF && std::fflush(stdout) == 0;
}

// A side's folder as the pair's state names it: absolute, without a trailing '/'.
std::string StateFolder(const core::ComparisonDocument& document, core::Side side) {
  std::string folder = platform::AbsolutePath(document.Folder(side));
  if (folder.empty()) folder = document.Folder(side);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Today's local date as a conflict copy's name carries it: "2027-01-05".
std::string TodayText() {
  const time_t now = ::time(nullptr);
  struct tm local;
  char text[16] = "";
  if (::localtime_r(&now, &local)) std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

CommandLine RunSync(fileops::SyncVariant variant, bool dry_run, bool keep_conflicts,
                    const core::ComparisonRule& rule, const std::vector<std::string>& sides) {
  ListingSide source_side, target_side;
  std::string error;
  if (!BothSides(sides[0], sides[1], source_side, target_side, error)) return Fail(error);
  // A snapshot stands for a side whose files are not at hand: it can be planned against, never
  // written to or copied from.
  if (!dry_run && (source_side.snapshot || target_side.snapshot)) {
    return Fail(std::string(target_side.snapshot ? "target " : "source ") +
                sides[target_side.snapshot ? 1 : 0] +
                " is a snapshot: a snapshot side can only be read from (try --dry-run)");
  }
  core::ComparisonDocument document;
  SetSides(document, source_side, target_side);
  document.SetMode(core::MatchMode::kAllFiles);
  document.SetRule(rule);
  document.ListSides({core::Side::kSource, core::Side::kTarget});
  if (std::optional<CommandLine> failed = ListingFailure(document, sides)) return *failed;
  core::ContentProgress progress;
  const std::vector<core::ContentFailure>& failures = document.CompareContents(progress);
  if (!failures.empty()) {
    ReportContentFailures(failures);
    return Done(kExitError);
  }
  const bool real_folders = !source_side.snapshot && !target_side.snapshot;
  const std::string source_folder = StateFolder(document, core::Side::kSource);
  const std::string target_folder = StateFolder(document, core::Side::kTarget);
  std::optional<fileops::PairState> state;
  if (variant == fileops::SyncVariant::kTwoWay && real_folders) {
    fileops::LoadedPairState loaded = fileops::LoadPairState(source_folder, target_folder);
    if (!loaded.warning.empty())
      std::fprintf(stderr, "dirtwin32: warning: %s\n", loaded.warning.c_str());
    state = std::move(loaded.state);
  }
  fileops::SyncOptions options;
  if (keep_conflicts) options.keep_both_date = TodayText();
  const std::vector<fileops::SyncItem> plan =
      fileops::PlanSync(document.Lists(), variant, state ? &*state : nullptr, options);
  const fileops::SyncCounts counts = fileops::CountPlan(plan);
  // A conflict kept as both is still a conflict: the user settles it.
  const bool conflicts_kept =
      std::any_of(plan.begin(), plan.end(), [](const auto& item) { return item.conflict_copy; });
  if (dry_run) {
    if (!PrintPlan(plan)) {
      return Fail("cannot write to standard output: " + platform::SystemErrorText(errno));
    }
    return Done(counts.skip + counts.conflict > 0 || conflicts_kept ? kExitDifferent : kExitSame);
  }

  fileops::SyncFolders folders;
  folders.source_dir = WithSlash(document.Folder(core::Side::kSource));
  folders.target_dir = WithSlash(document.Folder(core::Side::kTarget));
  folders.source_folder = document.List(core::Side::kSource).Folder();
  folders.target_folder = document.List(core::Side::kTarget).Folder();
  const fileops::SyncResult result = fileops::CarryOutSync(plan, folders);
  if (!result.stopped.empty()) {
    PrintPlan(plan, &result.outcomes);
    std::string stopped = result.stopped;
    std::replace(stopped.begin(), stopped.end(), '\r', ' ');
    return Fail(stopped);
  }
  size_t done[5] = {0, 0, 0, 0, 0};
  size_t left = 0, failed = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    const fileops::SyncOutcome& outcome = result.outcomes[i];
    if (outcome.kind == fileops::SyncOutcome::Kind::kDone) {
      ++done[static_cast<size_t>(plan[i].action)];
      continue;
    }
    ++(outcome.kind == fileops::SyncOutcome::Kind::kFailed ? failed : left);
  }
  PrintPlan(plan, &result.outcomes);
  std::string summary = std::to_string(done[0]) + " new, " + std::to_string(done[1]) +
                        " replaced, " + std::to_string(done[2]) + " deleted (" +
                        std::to_string(result.bytes_written) + " bytes written); " +
                        std::to_string(left) + " left alone, " + std::to_string(failed) +
                        " failed\n";
  if (std::fputs(summary.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
    return Fail("cannot write to standard output: " + platform::SystemErrorText(errno));
  }
  // The pair as the run left it, for the next Two Way to tell which side changed.
  document.ListSides({core::Side::kSource, core::Side::kTarget});
  if (document.ListingError(core::Side::kSource) || document.ListingError(core::Side::kTarget)) {
    std::fprintf(
        stderr,
        "dirtwin32: warning: the pair's state was not stored: a side could not be listed again\n");
  } else {
    const std::string problem = fileops::SavePairState(
        source_folder, target_folder, base::SplitSpec(document.Spec(core::Side::kSource)).last,
        rule.show_hidden, rule.recursive, document.List(core::Side::kSource),
        document.List(core::Side::kTarget), fileops::LeftAlone(plan, result));
    if (!problem.empty()) {
      std::fprintf(stderr, "dirtwin32: warning: the pair's state was not stored: %s\n",
                   problem.c_str());
    }
  }
  if (failed > 0) return Done(kExitError);
  return Done(left > 0 || conflicts_kept ? kExitDifferent : kExitSame);
}

// The snapshot of one side to standard output.
CommandLine RunSnapshot(const std::string& argument, bool hashes,
                        const core::ComparisonRule& rule) {
  core::SnapshotRequest request;
  std::string why;
  if (!SideSpec(argument, request.spec, why)) return Fail(why);
  request.hashes = hashes;
  request.show_hidden = rule.show_hidden;
  request.recursive = rule.recursive;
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
         "                 [--match-case] [--] [SOURCE [TARGET]]\n"
         "       dirtwin32 --listing [--mode=MODE] [--compare=RULE] [--time-tolerance=SECONDS]\n"
         "                 [--ignore-hour-shift=H[,H...]] [--hidden] [--recursive]\n"
         "                 [--match-case] [--format=FORMAT]\n"
         "                 [--] SOURCE TARGET\n"
         "       dirtwin32 --snapshot [--with-hashes] [--hidden] [--recursive]\n"
         "                 [--] DIRECTORY > FILE\n"
         "       dirtwin32 --sync=VARIANT [--dry-run] [--keep-conflicts] [--compare=RULE]\n"
         "                 [--time-tolerance=SECONDS]\n"
         "                 [--ignore-hour-shift=H[,H...]] [--hidden] [--recursive]\n"
         "                 [--match-case] [--] SOURCE TARGET\n"
         "       dirtwin32 --help | --version\n"
         "\n"
         "Compares the plain files of two directories side by side. Without arguments the\n"
         "window opens with both sides empty; given SOURCE alone, with the source listed;\n"
         "given SOURCE and TARGET, with both listed. A folder the window cannot read is\n"
         "named in a box there. The options of the rule (--compare, --time-tolerance,\n"
         "--ignore-hour-shift, --hidden, --recursive, --match-case) set the window's rule as\n"
         "they set the listing's (what none of them names is the default), for that window\n"
         "only: the choices the Options menu remembers stay as they were.\n"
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
         "  --match-case       pair names only when they are the same bytes: IMG.JPG and\n"
         "                     img.jpg are two files (by default names that differ in\n"
         "                     case alone pair)\n"
         "  --folder-rows      with --listing -r: each folder is a row of its own before\n"
         "                     what lies below it, empty and one-sided ones too, with\n"
         "                     each side's number of files and bytes below it; csv and\n"
         "                     json records then begin with their type, file or folder\n"
         "  --exclude=PATTERN  leave out the files and folders PATTERN matches, on both\n"
         "                     sides; repeatable. As in ignore files: 'name' at any\n"
         "                     depth, '*.o', 'build/' folders only, a leading or inner\n"
         "                     '/' anchors at the side's folder, '**' spans folders,\n"
         "                     '!' takes back in; names match byte for byte, case and\n"
         "                     all. An excluded folder is not read\n"
         "  --exclude-from=FILE\n"
         "                     the patterns of FILE, one a line ('#' a comment)\n"
         "  --format=FORMAT    the listing as text (the default: the saved listing's\n"
         "                     bytes), csv (RFC 4180, a header row) or json (JSON Lines,\n"
         "                     one object a row); a name that is not UTF-8 also comes\n"
         "                     as name_base64, its exact bytes\n"
         "  --snapshot         write a snapshot of DIRECTORY (a directory or a spec with a\n"
         "                     mask) to standard output: each file's name, size and time.\n"
         "                     Given in place of SOURCE or TARGET, for the window or\n"
         "                     --listing, it stands for that side; with -r, of the\n"
         "                     whole tree, which stands for a side with -r only\n"
         "  --with-hashes      with --snapshot: also the XXH3-128 hash of each file's\n"
         "                     bytes, which --compare=content then compares\n"
         "  --sync=VARIANT     bring TARGET in step with SOURCE: update (copy the newer\n"
         "                     and the source-only files), mirror (update, and move the\n"
         "                     target-only files to the Trash) or two-way (each side's\n"
         "                     changes since the last synchronisation of the pair go to\n"
         "                     the other; changed on both is a conflict, left alone).\n"
         "                     A file changed since it was listed is skipped. Exit status\n"
         "                     0 when all was done, 1 when some files were left alone\n"
         "  --dry-run          with --sync: print the plan, one line a file, change nothing\n"
         "  --keep-conflicts   with --sync=two-way: a file changed on both sides is kept as\n"
         "                     both, each side getting the other's version as\n"
         "                     'name (conflict YYYY-MM-DD).ext'\n"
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
  // Not 0 together with an empty spec means a folder that could not be read, which the window
  // tolerates. 0 with an empty spec means an argument that makes no sense, which ends the run.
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
  // Fills in everything but the spec, which stays empty and so marks the failure for callers.
  auto unreadable = [&side](const std::string& folder, int error) {
    side.folder = folder;
    side.error = error;
    side.message = "directory " + folder + ": " + platform::SystemErrorText(error);
    return side;
  };
  int why = 0;
  // The whole argument is tried as a folder before any wildcard is looked for, so an existing
  // folder with '*' or '?' in its name is still taken as that folder.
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
  // Without a wildcard the argument can only have meant a folder, and why still holds the reason
  // from the first test: ENOTDIR for a plain file, for instance.
  if (!HasWildcard(mask)) return unreadable(path, why);
  // Here the mask is fine but its folder is not, so why is replaced and the message names the
  // folder alone.
  if (!IsDirectory(directory, why)) return unreadable(directory, why);
  side.folder = directory;
  side.spec = directory + mask;
  return side;
}

}  // namespace

// Writes just one of its two outputs: spec is left alone on failure, and error on success.
bool SideSpec(std::string_view argument, std::string& spec, std::string& error) {
  const ResolvedSide side = ResolveSide(argument);
  if (side.spec.empty()) {
    error = side.message;
    return false;
  }
  spec = side.spec;
  return true;
}

namespace {

// What the arguments ask for, read before anything is run.
struct Request {
  // Set when the invocation is wrong: what is wrong with it.
  std::string bad_usage;
  // Set when a value given cannot be used: the one line that says why and names it.
  std::string refused;
  // Shown at once, whatever follows: the options read up to it stand, the rest is not read.
  enum class Shown { kNothing, kHelp, kVersion } shown = Shown::kNothing;
  bool listing = false;
  bool snapshot = false;
  bool with_hashes = false;
  std::optional<fileops::SyncVariant> sync;
  bool dry_run = false;
  bool keep_conflicts = false;
  bool folder_rows = false;
  std::optional<core::MatchMode> mode;
  std::optional<listing::ListingFormat> format;
  core::ComparisonRule rule;
  bool rule_given = false;  // a rule option, which the window takes too
  // The rule options given that a snapshot does not keep, in the order given.
  std::vector<const core::RuleField*> not_for_snapshot;
  std::vector<std::string> sides;
  bool leading_dash = false;  // a side before "--" looks like an option
};

// An option and what it does to the request.
struct Option {
  std::string_view name;
  std::string_view short_name;  // empty when it has none
  bool takes_value;
  std::string_view value_hint;  // named when the value is missing; empty: not named
  // Takes the value (empty for a switch) into the request; false with the values to use.
  std::function<bool(std::string_view value, Request& request, std::string& use)> take;
  // On false, take's `use` is the whole reason instead, naming the value.
  bool says_why = false;
};

// A switch that sets a flag of the request.
Option Switch(std::string_view name, std::string_view short_name, bool Request::*flag) {
  return {name, short_name, false, {}, [flag](std::string_view, Request& request, std::string&) {
            request.*flag = true;
            return true;
          }};
}

Option Shows(std::string_view name, std::string_view short_name, Request::Shown shown) {
  return {name, short_name, false, {}, [shown](std::string_view, Request& request, std::string&) {
            request.shown = shown;
            return true;
          }};
}

bool TakeMode(std::string_view value, Request& request, std::string& use) {
  static constexpr std::pair<std::string_view, core::MatchMode> kModes[] = {
      {"all", core::MatchMode::kAllFiles},
      {"different", core::MatchMode::kDifferentFiles},
      {"alike", core::MatchMode::kAlikeFiles}};
  for (const auto& [name, mode] : kModes) {
    if (value == name) {
      request.mode = mode;
      return true;
    }
  }
  use = "all, different or alike";
  return false;
}

bool TakeSync(std::string_view value, Request& request, std::string& use) {
  fileops::SyncVariant variant = fileops::SyncVariant::kUpdate;
  if (!fileops::ParseSyncVariant(value, variant)) {
    use = "update, mirror or two-way";
    return false;
  }
  request.sync = variant;
  return true;
}

bool TakeFormat(std::string_view value, Request& request, std::string& use) {
  listing::ListingFormat format = listing::ListingFormat::kText;
  if (!listing::ParseListingFormat(value, format)) {
    use = "text, csv or json";
    return false;
  }
  request.format = format;
  return true;
}

// The exclude patterns of a file, one a line, after those given so far.
bool TakeExcludeFile(std::string_view value, Request& request, std::string& why) {
  const std::string path(value);
  const auto cannot = [&](int error) {
    why = "cannot read the exclude file '" + path + "': " + platform::SystemErrorText(error);
    return false;
  };
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return cannot(errno);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannot(errno);
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  const std::vector<std::string> lines = base::PatternLines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string fault = base::PatternFault(lines[i]);
    if (!fault.empty()) {
      why = "exclude file '" + path + "' line " + std::to_string(i + 1) + ": pattern '" + lines[i] +
            "' cannot be used: " + fault;
      return false;
    }
  }
  std::vector<std::string>& excludes = request.rule.excludes;
  excludes.insert(excludes.end(), lines.begin(), lines.end());
  return true;
}

// Every option: the program's own, then one for each field of the comparison rule.
const std::vector<Option>& Options() {
  static const std::vector<Option> options = [] {
    std::vector<Option> all = {
        Shows("--help", "-h", Request::Shown::kHelp),
        Shows("--version", {}, Request::Shown::kVersion),
        Switch("--listing", {}, &Request::listing),
        {"--mode", {}, true, "all, different or alike", &TakeMode},
        {"--format", {}, true, "text, csv or json", &TakeFormat},
        Switch("--snapshot", {}, &Request::snapshot),
        Switch("--with-hashes", {}, &Request::with_hashes),
        {"--sync", {}, true, "update, mirror or two-way", &TakeSync},
        Switch("--dry-run", {}, &Request::dry_run),
        Switch("--keep-conflicts", {}, &Request::keep_conflicts),
        Switch("--folder-rows", {}, &Request::folder_rows),
    };
    for (const core::RuleField& field : core::RuleFields()) {
      all.push_back({field.option,
                     field.short_option,
                     field.takes_value,
                     {},
                     [&field](std::string_view value, Request& request, std::string& use) {
                       if (!field.take_option(value, request.rule, use)) return false;
                       request.rule_given = true;
                       if (!field.snapshot_keeps) request.not_for_snapshot.push_back(&field);
                       return true;
                     },
                     field.says_why});
      // A file of exclude patterns feeds the same field as --exclude.
      if (field.option == "--exclude") {
        all.push_back({"--exclude-from",
                       {},
                       true,
                       "a file of exclude patterns",
                       [&field](std::string_view value, Request& request, std::string& why) {
                         if (!TakeExcludeFile(value, request, why)) return false;
                         request.rule_given = true;
                         request.not_for_snapshot.push_back(&field);
                         return true;
                       },
                       true});
      }
    }
    return all;
  }();
  return options;
}

const Option* FindOption(std::string_view name) {
  for (const Option& option : Options()) {
    if (name == option.name || (!option.short_name.empty() && name == option.short_name)) {
      return &option;
    }
  }
  return nullptr;
}

// Only "--" words and the short options are options: a side may begin with one dash
// ("-platform").
bool IsShortOption(std::string_view arg) {
  for (const Option& option : Options()) {
    if (!option.short_name.empty() && arg == option.short_name) return true;
  }
  return false;
}

Request Parse(const std::vector<std::string>& args) {
  Request request;
  auto bad = [&request](std::string message) {
    request.bad_usage = std::move(message);
    return request;
  };
  bool options_ended = false;  // after "--" every argument is a side
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    if (options_ended || !(arg.starts_with("--") || IsShortOption(arg))) {
      if (!options_ended && arg.size() > 1 && arg[0] == '-') request.leading_dash = true;
      request.sides.push_back(arg);
      continue;
    }
    const std::string name = arg.substr(0, arg.find('='));
    const bool has_value = name.size() < arg.size();
    const Option* option = FindOption(name);
    if (!option) return bad("unknown option '" + arg + "'");
    if (!request.sides.empty()) {
      return bad("option '" + name + "' must come before SOURCE and TARGET");
    }
    // The value: after the '=', or the next argument.
    std::string value;
    if (option->takes_value) {
      if (has_value) {
        value = arg.substr(name.size() + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return bad("option '" + name + "' needs a value" +
                   (option->value_hint.empty() ? "" : ": " + std::string(option->value_hint)));
      }
    } else if (has_value) {
      return bad("option '" + name + "' takes no value");
    }
    std::string use;
    if (!option->take(value, request, use)) {
      if (option->says_why) {
        request.refused = std::move(use);
        return request;
      }
      return bad("invalid " + name + " value '" + value + "': use " + use);
    }
    if (request.shown != Request::Shown::kNothing) return request;
  }
  return request;
}

// The option of the rule that a snapshot cannot take and is named first: one that judges
// pairs by a value, else a switch such as --recursive.
const core::RuleField* FirstNotForSnapshot(const Request& request) {
  const auto& given = request.not_for_snapshot;
  const auto valued = std::find_if(given.begin(), given.end(),
                                   [](const auto* field) { return field->takes_value; });
  if (valued != given.end()) return *valued;
  return given.empty() ? nullptr : given.front();
}

CommandLine Run(const Request& request) {
  if (!request.bad_usage.empty()) return BadUsage(request.bad_usage);
  if (!request.refused.empty()) return Fail(request.refused);
  if (request.shown == Request::Shown::kHelp) return PrintOut(UsageText());
  if (request.shown == Request::Shown::kVersion) {
    return PrintOut(std::string("dirtwin32 ") + build::kVersion + "\n");
  }
  const bool listing = request.listing;
  const std::vector<std::string>& sides = request.sides;
  if (request.dry_run && !request.sync) return BadUsage("option '--dry-run' goes with --sync");
  if (request.keep_conflicts && request.sync != fileops::SyncVariant::kTwoWay) {
    return BadUsage("option '--keep-conflicts' goes with --sync=two-way");
  }
  if (request.mode && !listing && !request.snapshot) {
    return BadUsage("option '--mode' goes with --listing");
  }
  if (request.format && !listing && !request.snapshot) {
    return BadUsage("option '--format' goes with --listing");
  }
  if (request.folder_rows && (!listing || !request.rule.recursive)) {
    return BadUsage("option '--folder-rows' goes with --listing and --recursive");
  }
  if (request.leading_dash) {
    // A word with a dash that names no side was meant as an option.
    std::string spec, why;
    for (const std::string& side : sides) {
      if (side.size() > 1 && side[0] == '-' && !SideSpec(side, spec, why) &&
          !((listing || request.sync) && core::IsSnapshotCandidate(side))) {
        return BadUsage("unknown option '" + side + "'");
      }
    }
  }
  if (request.sync) {
    if (listing) return BadUsage("options '--sync' and '--listing' do not go together");
    if (request.snapshot) return BadUsage("options '--sync' and '--snapshot' do not go together");
    if (request.mode) return BadUsage("option '--mode' goes with --listing");
    if (request.format) return BadUsage("option '--format' goes with --listing");
    if (request.with_hashes) return BadUsage("option '--with-hashes' goes with --snapshot");
    if (sides.size() < 2) {
      return BadUsage(sides.empty() ? "missing SOURCE and TARGET"
                                    : "missing TARGET after '" + sides[0] + "'");
    }
    if (sides.size() > 2) {
      return BadUsage("a third side '" + sides[2] +
                      "': quote a mask such as 'docs/*.txt', or the shell expands it");
    }
    return RunSync(*request.sync, request.dry_run, request.keep_conflicts, request.rule, sides);
  }
  if (request.snapshot) {
    if (listing) return BadUsage("options '--snapshot' and '--listing' do not go together");
    if (request.mode) return BadUsage("option '--mode' goes with --listing");
    if (request.format) return BadUsage("option '--format' goes with --listing");
    // Hidden files and subfolders are a listing's choices a snapshot keeps; the others judge
    // pairs.
    if (const core::RuleField* refused = FirstNotForSnapshot(request)) {
      // The rule judges pairs, so each way of comparing two sides takes it.
      return BadUsage("option '" + std::string(refused->option) +
                      "' goes with --listing, --sync and the window");
    }
    if (sides.empty()) return BadUsage("missing DIRECTORY after '--snapshot'");
    if (sides.size() > 1) {
      return BadUsage("a second directory '" + sides[1] +
                      "': --snapshot takes one; quote a mask such as 'docs/*.txt'");
    }
    return RunSnapshot(sides[0], request.with_hashes, request.rule);
  }
  if (request.with_hashes) return BadUsage("option '--with-hashes' goes with --snapshot");
  if (sides.empty()) {
    if (listing) return BadUsage("missing SOURCE and TARGET");
    CommandLine window;  // the window, both sides empty
    if (request.rule_given) window.rule = request.rule;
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
  if (listing) {
    return RunListing(request.mode.value_or(core::MatchMode::kAllFiles), request.rule,
                      request.format.value_or(listing::ListingFormat::kText), sides,
                      request.folder_rows);
  }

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
  if (request.rule_given) result.rule = request.rule;
  return result;
}

}  // namespace

CommandLine ParseAndRun(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  return Run(Parse(std::vector<std::string>(argv + 1, argv + argc)));
}

}  // namespace dirtwin::cli
