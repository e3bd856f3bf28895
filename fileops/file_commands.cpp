#include "fileops/file_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/path_parts.h"
#include "fileops/file_primitives.h"
#include "fileops/transfer_plan.h"
#include "platform/file_services.h"
#include "platform/message_box.h"
#include "platform/system_error.h"
#include "platform/trash.h"

namespace dirtwin::fileops {
namespace {

using platform::BoxAnswer;
using platform::BoxKind;

void ResetGauge(ProgressGauge& gauge) {
  gauge.SetProgress(0);
  gauge.SetVisible(false);
}

void Advance(ProgressGauge& gauge) { gauge.SetProgress(gauge.Progress() + 1); }

// A row's file where its name leads below a command's folder: the folder it lies in (held
// here where it is one below the command's own) and its name there.
struct RowFile {
  base::UniqueFd below;
  FileRef ref;
  std::vector<platform::FolderMode> modes;  // of the folders on a source's way, top down
  std::string failed_folder;  // the folder on the way that could not be reached, ending in '/'
  size_t made_at = std::string_view::npos;  // where the first folder made for it begins
  platform::FolderMark mark;                // of the folders made for it, until its file is there

  // A folder on the way is no longer a folder: a link or something else has taken its place.
  bool WayBlocked() const {
    return ref.folder_error == platform::MakeError(platform::FileRefusal::kNotAFolder);
  }
  // A folder on the way does not exist: nothing can be there.
  bool WayMissing() const {
    return !failed_folder.empty() && ref.folder_error == std::errc::no_such_file_or_directory;
  }
};

// A side's folder, opened once for the length of a command: every step on its files goes
// relative to it, so a folder renamed or swapped for a link meanwhile gets nothing meant for
// the one that was listed.
class CommandFolder {
 public:
  CommandFolder(std::string path, const std::optional<platform::FileIdentity>& listed)
      : path_(std::move(path)), opened_(platform::OpenFolder(path_)) {
    inodes_kept_ = !opened_.fd.valid() || platform::KeepsInodeNumbers(opened_.fd.get());
    if (listed) {
      expected_ = *listed;
    } else if (opened_.fd.valid()) {
      expected_ = opened_.identity;
    }
  }

  const std::string& path() const { return path_; }
  int fd() const { return opened_.fd.get(); }
  const std::error_code& error() const { return opened_.error; }

  // Whether the folder opened is the one listed and its path still leads there. A folder that
  // could not be opened has nothing to compare: its steps fail with the reason.
  bool StillListed() const {
    if (!opened_.fd.valid() || !expected_) return true;
    return Same(opened_.identity, *expected_) && platform::PathLeadsTo(path_, *expected_);
  }

  // The same folder reached by two paths.
  bool SameFolderAs(const CommandFolder& other) const {
    return opened_.fd.valid() && other.opened_.fd.valid() &&
           Same(opened_.identity, other.opened_.identity);
  }

  // What stands under a row's file now; a folder that could not be opened or reached gives
  // the reason, and one that is missing on the way leaves nothing there.
  platform::NameLook Look(const RowFile& file) const {
    platform::NameLook look;
    look.inodes_kept = inodes_kept_;
    if (file.ref.folder_error) {
      if (!file.WayMissing()) look.error = file.ref.folder_error;
      return look;
    }
    return platform::Look(file.ref.At(), inodes_kept_);
  }

  // A row's file, with what its row showed of it, if the row shows it. A name with folders is
  // reached a folder at a time below this one, never through a link; with modes, the folders
  // missing on the way are made, each with the mode of the source folder at its depth.
  RowFile Reach(std::string_view name, const std::optional<platform::FileIdentity>& listed,
                const std::vector<platform::FolderMode>* modes = nullptr) const {
    RowFile file;
    file.ref = {opened_.fd.get(), opened_.error, std::string(name), path_ + std::string(name),
                listed};
    const size_t slash = name.rfind('/');
    if (slash == std::string_view::npos || !opened_.fd.valid()) return file;
    const std::string_view folders = name.substr(0, slash);
    platform::FolderBelow below = modes
                                      ? platform::MakeFolderBelow(opened_.fd.get(), folders, *modes)
                                      : platform::OpenFolderBelow(opened_.fd.get(), folders, true);
    file.ref.name.assign(name.substr(slash + 1));
    file.made_at = below.made_at;
    file.mark = std::move(below.mark);
    if (below.error) {
      file.ref.folder = -1;
      file.ref.folder_error = below.error;
      file.failed_folder = path_ + std::string(folders.substr(0, below.failed_at)) + "/";
      return file;
    }
    file.below = std::move(below.fd);
    file.modes = std::move(below.modes);
    file.ref.folder = file.below.get();
    return file;
  }

 private:
  static bool Same(const platform::FileIdentity& a, const platform::FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
  }

  std::string path_;
  platform::OpenedFolder opened_;
  bool inodes_kept_ = true;
  std::optional<platform::FileIdentity> expected_;
};

// The folders made on a target's way, taken away again (those still empty) unless the file
// was put there: a failed copy leaves no folder behind that the source did not have filled.
class MadeFolders {
 public:
  MadeFolders(int top, std::string_view name, size_t made_at)
      : top_(top), folders_(name.substr(0, name.rfind('/'))), made_at_(made_at) {}
  ~MadeFolders() {
    if (!placed_ && made_at_ != std::string_view::npos) {
      platform::RemoveMadeFolders(top_, folders_, made_at_);
    }
  }
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  void Placed() { placed_ = true; }

 private:
  int top_;
  std::string_view folders_;
  size_t made_at_;
  bool placed_ = false;
};

// Ends a command whose folder is no longer the one listed, with a box naming it.
bool FolderStillListed(const CommandFolder& folder, CommandReport& report) {
  if (folder.StillListed()) return true;
  ShowChangedBox(report, folder.path());
  return false;
}

// Runs the work on the marked rows; whatever ends it, even an exception on its way to the
// command wrapper, the gauge is put away and the sides are listed again, so the window never
// keeps a stale table or a gauge left half-way.
template <typename Work>
void RunMarkedRows(ProgressGauge& gauge, Relister& relister, int marked, Work work) {
  gauge.SetMaxValue(marked);
  gauge.SetProgress(0);
  gauge.SetVisible(true);
  try {
    work();
  } catch (...) {
    ResetGauge(gauge);
    relister.ListBothSides();
    throw;
  }
  ResetGauge(gauge);
  relister.ListBothSides();
}

// Reports why a planned copy or move was not made; true where the command goes on (a row
// blocked by the read-only rule is only skipped), false where it stops, as after a failure.
bool ReportRefusal(const Verdict& verdict, const FileRef& source, const FileRef& target,
                   CommandReport& report) {
  switch (verdict.refusal) {
    case Refusal::kNone:
      return true;
    case Refusal::kReadOnlyTarget:
    case Refusal::kReadOnlySource:
      report.Tell(BoxKind::kInformation,
                  "Can not Copy or Move ReadOnly file " + source.path + " to " + target.path);
      return true;
    case Refusal::kSourceChanged:
      ShowChangedBox(report, source.path);
      return false;
    case Refusal::kTargetChanged:
      ShowChangedBox(report, target.path);
      return false;
    case Refusal::kSameFile:
      ShowCopyBox(report, source.path, target.path,
                  platform::MakeError(platform::FileRefusal::kSameFile));
      return false;
    case Refusal::kTargetNameTaken:
    case Refusal::kFault:
      ShowCopyBox(report, source.path, target.path, verdict.error);
      return false;
  }
  return false;
}

// Reports a row whose way to its source or target passes something that is no folder (a link
// or a file in a folder's place); false where it does, and the command stops. A folder the
// listing went through names itself as changed; one a new file's way only needed, as in the way.
bool ReportBlockedWay(const RowFile& from, const RowFile& to, const PlannedFile& file,
                      CommandReport& report) {
  if (from.WayBlocked()) {
    ShowChangedBox(report, from.failed_folder);
    return false;
  }
  if (!to.WayBlocked()) return true;
  if (file.target_listed) {
    ShowChangedBox(report, to.failed_folder);
  } else {
    std::string text = "Could not copy " + from.ref.path + " to " + to.ref.path + "\r";
    text.append(std::string_view(to.failed_folder).substr(0, to.failed_folder.size() - 1));
    report.Tell(BoxKind::kError, text.append(" is not a folder"));
  }
  return false;
}

// The failures of one command by their cause. The first failure of a cause gets its own box;
// the next one asks whether to skip the rest like it or stop, so a cause that hits every file
// (a full disk, a read-only mount, a folder gone) costs a few boxes, not one per file. A
// command where a cause repeated ends with one summary.
class FailureTally {
 public:
  explicit FailureTally(CommandReport& report) : report_(report) {}

  void Done() { ++done_; }
  // A file left alone on purpose, named in the summary under the reason.
  void Skipped(std::string name) { skipped_.push_back(std::move(name)); }
  // The command stopped on a failure reported on its own, these files not reached.
  void Stopped(size_t untried) {
    stopped_ = true;
    untried_ = untried;
  }

  // Reports a file that failed for the cause with the box text; false where the user chose
  // to stop the command.
  bool Failed(BoxKind kind, const std::string& text, const std::error_code& cause) {
    Cause& entry = CauseOf(cause);
    ++entry.count;
    if (entry.skipped) return true;
    if (entry.count == 1) {
      report_.Tell(kind, text);
      return true;
    }
    repeated_ = true;
    const std::string question =
        text + "\r\rThe same has happened before in this command. Skip all like this, or stop?";
    if (report_.AskRepeated(question) == BoxAnswer::kOk) {
      entry.skipped = true;
      return true;
    }
    stopped_ = true;
    return false;
  }

  // The summary, where a cause repeated or a file was skipped: how many went, how many did not
  // and why, and the skipped files by name (the first few of many).
  void Summarize(std::string_view done_verb, std::string_view not_done, size_t planned,
                 std::string_view skipped_reason = {}) {
    if (!repeated_ && skipped_.empty()) return;
    size_t failed = 0;
    for (const Cause& cause : causes_) failed += cause.count;
    std::string text = std::string(done_verb) + " " + std::to_string(done_) + " of " +
                       std::to_string(planned) + " file(s).";
    if (failed > 0) {
      text += "\r" + std::to_string(failed) + " file(s) " + std::string(not_done) + ":";
      for (const Cause& cause : causes_) {
        text += "\r" + std::to_string(cause.count) + ": " + cause.reason;
      }
    }
    if (!skipped_.empty()) {
      text += "\r" + std::to_string(skipped_.size()) + " file(s) skipped, " +
              std::string(skipped_reason) + ":";
      constexpr size_t kNamed = 20;  // a box of a thousand lines helps no one
      for (size_t i = 0; i < skipped_.size() && i < kNamed; ++i) text += "\r" + skipped_[i];
      if (skipped_.size() > kNamed) {
        text += "\rand " + std::to_string(skipped_.size() - kNamed) + " more.";
      }
    }
    const size_t untried = untried_ ? *untried_ : planned - done_ - failed;
    if (stopped_ && untried > 0) {
      text += "\rStopped: " + std::to_string(untried) + " file(s) not tried.";
    }
    report_.Tell(BoxKind::kInformation, text);
  }

 private:
  struct Cause {
    std::error_code code;
    std::string reason;
    size_t count = 0;
    bool skipped = false;
  };

  // Errors that say one thing in two words count as one cause.
  static std::error_code ClassOf(const std::error_code& error) {
    if (error.category() != std::generic_category()) return error;
    switch (error.value()) {
      case EPERM:
        return std::error_code(EACCES, std::generic_category());
      case EDQUOT:
        return std::error_code(ENOSPC, std::generic_category());
      default:
        return error;
    }
  }

  Cause& CauseOf(const std::error_code& error) {
    const std::error_code code = ClassOf(error);
    for (Cause& cause : causes_) {
      if (cause.code == code) return cause;
    }
    return causes_.emplace_back(Cause{code, ErrorReason(code)});
  }

  CommandReport& report_;
  std::vector<Cause> causes_;
  std::vector<std::string> skipped_;
  std::optional<size_t> untried_;
  size_t done_ = 0;
  bool repeated_ = false;
  bool stopped_ = false;
};

// Deletes the file a row shows, and nothing that has taken its name since: judged by a look,
// then again on the very file the removal takes away. Reports a file it keeps, with the reason;
// false where the user chose to stop. Into the trash instead, where one is given.
bool DeletePlanned(const PlannedFile& file, const CommandFolder& folder, FailureTally& tally,
                   platform::Trash* trash) {
  const RowFile row = folder.Reach(file.source_name, file.source_listed);
  const std::error_code changed = platform::MakeError(platform::FileRefusal::kSourceChanged);
  if (row.WayBlocked()) {
    return tally.Failed(BoxKind::kInformation, ChangedText(row.failed_folder), changed);
  }
  const FileRef& source = row.ref;
  const Verdict verdict = JudgeDelete(file, folder.Look(row));
  std::error_code error;
  if (verdict.refusal == Refusal::kNone) {
    error = trash ? platform::MoveListedFileToTrash(*trash, source.At(), source.path,
                                                    file.source_listed)
                  : platform::RemoveListedFile(source.At(), file.source_listed);
    if (!error) {
      tally.Done();
      return true;
    }
  } else if (verdict.refusal == Refusal::kReadOnlySource) {
    error = std::error_code(
        EACCES, std::generic_category());  // the program's read-only rule, also for root
  } else {
    error = verdict.error;
  }
  if (verdict.refusal == Refusal::kSourceChanged || error == changed) {
    return tally.Failed(BoxKind::kInformation, ChangedText(source.path), changed);
  }
  if (!error) error = std::error_code(EIO, std::generic_category());
  if (!trash) {
    return tally.Failed(BoxKind::kInformation,
                        "Could not delete " + source.path + "\rError Code = " + ErrorReason(error),
                        error);
  }
  return tally.Failed(BoxKind::kInformation,
                      "Could not move " + source.path +
                          " to the Trash: " + platform::SystemErrorText(error.value()),
                      error);
}

}  // namespace

Selection SelectionOf(const core::Comparison& comparison, std::string source_caption,
                      std::string target_caption) {
  return {std::move(source_caption), std::move(target_caption), comparison.Table(),
          comparison.List(core::Side::kSource).Folder(),
          comparison.List(core::Side::kTarget).Folder()};
}

const FilePrimitives& RealPrimitives() {
  using Primitive = bool (*)(const FileRef&, const FileRef&, platform::Placement, CommandReport&);
  static const FilePrimitives primitives{static_cast<Primitive>(CopyFileChecked),
                                         static_cast<Primitive>(MoveFileChecked)};
  return primitives;
}

void CopyMove(Transfer transfer, const Selection& selection, ProgressGauge& gauge,
              Relister& relister, const FilePrimitives& primitives, CommandReport& report,
              Replacing replacing) {
  const std::string source_dir(base::SplitSpec(selection.source_caption).directory);
  const std::string target_dir(base::SplitSpec(selection.target_caption).directory);
  // A caption without a directory would make the paths relative to wherever the program runs.
  if (source_dir.empty() || target_dir.empty()) {
    report.Tell(BoxKind::kInformation, "Two directories not open.");
    return;
  }
  // The same folder under another path (a link to it) is the same directory too: a move
  // onto itself would only be refused file by file.
  const CommandFolder source(source_dir, selection.source_folder);
  const CommandFolder target(target_dir, selection.target_folder);
  if (source_dir == target_dir || source.SameFolderAs(target)) {
    report.Tell(BoxKind::kInformation, "Can't copy or move to same directory");
    return;
  }
  const std::vector<PlannedFile> plan = PlanFiles(selection.table);
  if (plan.empty()) {
    report.Tell(BoxKind::kInformation, "Nothing check marked");
    return;
  }
  std::string question(VerbOf(transfer));
  question.append(" ").append(std::to_string(plan.size())).append(" check marked file(s) from\r");
  question.append(source_dir).append("\r to\r").append(target_dir);
  if (report.Ask(question) != BoxAnswer::kOk) return;

  const FilePrimitives::Primitive& primitive =
      transfer == Transfer::kCopy ? primitives.copy : primitives.move;
  FailureTally tally(report);
  // False where the command stops, its reason already told.
  auto transfer_row = [&](const PlannedFile& file) {
    if (!FolderStillListed(source, report) || !FolderStillListed(target, report)) return false;
    if (replacing == Replacing::kKeepNewer && file.target_listed &&
        selection.table.NewerSide(file.row) == core::Side::kTarget) {
      // Judged on the listing: a target changed since then is refused below as always.
      tally.Skipped(file.source_name);
      return true;
    }
    const RowFile from = source.Reach(file.source_name, file.source_listed);
    RowFile to = target.Reach(file.target_name, file.target_listed);
    if (!ReportBlockedWay(from, to, file, report)) return false;
    const Verdict verdict = JudgeTransfer(transfer, file, source.Look(from), target.Look(to));
    if (!ReportRefusal(verdict, from.ref, to.ref, report)) return false;
    if (verdict.refusal == Refusal::kNone) {
      // The target's missing folders are made only for a file that is to go there.
      if (to.WayMissing()) to = target.Reach(file.target_name, file.target_listed, &from.modes);
      MadeFolders made(target.fd(), file.target_name, to.made_at);
      if (!ReportBlockedWay(from, to, file, report)) return false;
      if (to.ref.folder_error) {
        ShowCopyBox(report, from.ref.path, to.ref.path, to.ref.folder_error);
        return false;
      }
      if (!primitive(from.ref, to.ref, file.placement, report)) return false;
      made.Placed();
      tally.Done();
    }
    return true;
  };
  RunMarkedRows(gauge, relister, static_cast<int>(plan.size()), [&] {
    for (size_t i = 0; i < plan.size(); ++i) {
      if (!transfer_row(plan[i])) {
        tally.Stopped(plan.size() - i - 1);
        break;
      }
      Advance(gauge);
    }
    tally.Summarize(transfer == Transfer::kCopy ? "Copied" : "Moved",
                    transfer == Transfer::kCopy ? "not copied" : "not moved", plan.size(),
                    "the target file being newer");
  });
}

void DeleteMarked(const Selection& selection, ProgressGauge& gauge, Relister& relister,
                  CommandReport& report, Removal removal) {
  const std::string dir(base::SplitSpec(selection.source_caption).directory);
  const std::vector<PlannedFile> plan = PlanFiles(selection.table);
  if (plan.empty()) {
    report.Tell(BoxKind::kInformation, "Nothing check marked");
    return;
  }
  // Without a directory the names would be deleted wherever the program happens to run.
  if (dir.empty()) {
    report.Tell(BoxKind::kInformation, "Source directory not open.");
    return;
  }
  if (removal == Removal::kTrash) {
    const CommandFolder folder(dir, selection.source_folder);
    // Known before the question: a file system without a trash gets nothing removed.
    platform::Trash trash = platform::OpenTrashFor(folder.fd(), dir);
    if (trash.error) {
      report.Tell(BoxKind::kError, "There is no usable Trash for " + dir + ": " +
                                       platform::SystemErrorText(trash.error.value()) +
                                       "\rNothing was moved.");
      return;
    }
    if (report.Ask("Move " + std::to_string(plan.size()) + " check marked file(s) from " + dir +
                   " to the Trash?") != BoxAnswer::kOk) {
      return;
    }
    FailureTally tally(report);
    RunMarkedRows(gauge, relister, static_cast<int>(plan.size()), [&] {
      for (const PlannedFile& file : plan) {
        if (!FolderStillListed(folder, report)) break;
        if (!DeletePlanned(file, folder, tally, &trash)) break;
        Advance(gauge);
      }
      tally.Summarize("Moved to the Trash", "not moved", plan.size());
    });
    return;
  }
  std::string question = "Delete " + std::to_string(plan.size()) + " check marked file(s) from\r";
  question.append(dir);
  if (report.Ask(question) != BoxAnswer::kOk) return;

  const CommandFolder folder(dir, selection.source_folder);
  FailureTally tally(report);
  RunMarkedRows(gauge, relister, static_cast<int>(plan.size()), [&] {
    for (const PlannedFile& file : plan) {
      if (!FolderStillListed(folder, report)) break;
      if (!DeletePlanned(file, folder, tally, nullptr)) break;
      Advance(gauge);
    }
    tally.Summarize("Deleted", "not deleted", plan.size());
  });
}

namespace {

// A report that keeps the last text a primitive gave, for the outcome of its file.
class KeptReport : public CommandReport {
 public:
  BoxAnswer Ask(std::string_view) override { return BoxAnswer::kOk; }
  void Tell(BoxKind, std::string_view text) override { text_.assign(text); }
  BoxAnswer AskRepeated(std::string_view) override { return BoxAnswer::kCancel; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

constexpr std::string_view kChangedReason = "changed since it was listed";

// Whether the folder can be read now: opened again by itself, its first names read.
std::error_code ReadableNow(const CommandFolder& folder) {
  if (folder.fd() < 0) return folder.error();
  const int fd = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::error_code(errno, std::generic_category());
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int error = errno;
    ::close(fd);
    return std::error_code(error, std::generic_category());
  }
  errno = 0;
  const bool read = ::readdir(dir) != nullptr || errno == 0;
  const int error = errno;
  ::closedir(dir);
  return read ? std::error_code() : std::error_code(error, std::generic_category());
}

// Why the run may not start or go on with the folder; "" when it may.
std::string FolderProblem(const CommandFolder& folder) {
  if (!folder.StillListed()) return ChangedText(folder.path());
  if (const std::error_code error = ReadableNow(folder)) {
    return "The folder " + folder.path() + " cannot be read: " + ErrorReason(error) +
           "; nothing more was done";
  }
  return {};
}

// The free bytes of the folder's file system for this user, if they can be known.
std::optional<uint64_t> FreeBytes(const CommandFolder& folder) {
  struct statvfs st;
  if (folder.fd() < 0 || ::fstatvfs(folder.fd(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

SyncOutcome Skipped(std::string reason) { return {SyncOutcome::Kind::kSkipped, std::move(reason)}; }

// The outcome of a refusal of the checks every transfer makes, or nothing where it may go.
std::optional<SyncOutcome> RefusalOutcome(const Verdict& verdict) {
  switch (verdict.refusal) {
    case Refusal::kNone:
      return std::nullopt;
    case Refusal::kReadOnlyTarget:
    case Refusal::kReadOnlySource:
      return Skipped("read-only");
    case Refusal::kSourceChanged:
    case Refusal::kTargetChanged:
    case Refusal::kTargetNameTaken:
      return Skipped(std::string(kChangedReason));
    case Refusal::kSameFile:
      return Skipped("source and target are one file");
    case Refusal::kFault:
      // Gone since the listing, perhaps by an earlier run of the same plan: nothing to do.
      if (verdict.error == std::errc::no_such_file_or_directory) return Skipped("no longer there");
      return SyncOutcome{SyncOutcome::Kind::kFailed, ErrorReason(verdict.error)};
  }
  return std::nullopt;
}

SyncOutcome CopyItem(const SyncItem& item, const CommandFolder& from_folder,
                     const CommandFolder& to_folder, const FilePrimitives::Primitive& copy) {
  const PlannedFile& file = item.file;
  const RowFile from = from_folder.Reach(file.source_name, file.source_listed);
  RowFile to = to_folder.Reach(file.target_name, file.target_listed);
  if (from.WayBlocked() || (to.WayBlocked() && file.target_listed)) {
    return Skipped(std::string(kChangedReason));
  }
  const Verdict verdict =
      JudgeTransfer(Transfer::kCopy, file, from_folder.Look(from), to_folder.Look(to));
  if (std::optional<SyncOutcome> refused = RefusalOutcome(verdict)) return *refused;
  if (to.WayMissing()) to = to_folder.Reach(file.target_name, file.target_listed, &from.modes);
  MadeFolders made(to_folder.fd(), file.target_name, to.made_at);
  if (to.WayBlocked()) return {SyncOutcome::Kind::kFailed, to.failed_folder + " is not a folder"};
  if (to.ref.folder_error) {
    return {SyncOutcome::Kind::kFailed, ErrorReason(to.ref.folder_error)};
  }
  KeptReport report;
  if (!copy(from.ref, to.ref, file.placement, report)) {
    if (report.text() == ChangedText(from.ref.path) || report.text() == ChangedText(to.ref.path)) {
      return Skipped(std::string(kChangedReason));
    }
    return {SyncOutcome::Kind::kFailed, report.text()};
  }
  made.Placed();
  return {SyncOutcome::Kind::kDone, {}};
}

SyncOutcome DeleteItem(const SyncItem& item, const CommandFolder& folder, platform::Trash* trash) {
  const PlannedFile& file = item.file;
  const RowFile row = folder.Reach(file.source_name, file.source_listed);
  if (row.WayBlocked()) return Skipped(std::string(kChangedReason));
  const Verdict verdict = JudgeDelete(file, folder.Look(row));
  if (std::optional<SyncOutcome> refused = RefusalOutcome(verdict)) return *refused;
  const std::error_code error =
      trash
          ? platform::MoveListedFileToTrash(*trash, row.ref.At(), row.ref.path, file.source_listed)
          : platform::RemoveListedFile(row.ref.At(), file.source_listed);
  if (!error) return {SyncOutcome::Kind::kDone, {}};
  if (error == platform::MakeError(platform::FileRefusal::kSourceChanged)) {
    return Skipped(std::string(kChangedReason));
  }
  return {SyncOutcome::Kind::kFailed, ErrorReason(error)};
}

}  // namespace

SyncResult CarryOutSync(const std::vector<SyncItem>& plan, const SyncFolders& folders,
                        const SyncRun& run) {
  SyncResult result;
  result.outcomes.resize(plan.size());
  const CommandFolder source(folders.source_dir, folders.source_folder);
  const CommandFolder target(folders.target_dir, folders.target_folder);
  const CommandFolder* sides[2] = {&source, &target};
  auto folder_of = [&sides](core::Side side) { return sides[side == core::Side::kSource ? 0 : 1]; };
  if (source.SameFolderAs(target)) {
    result.stopped = "Can't copy or move to same directory";
    return result;
  }
  for (const CommandFolder* folder : sides) {
    result.stopped = FolderProblem(*folder);
    if (!result.stopped.empty()) return result;
  }
  // Refused at once, not half-way: the bytes to be written into a side against its free space.
  const SyncCounts counts = CountPlan(plan);
  for (size_t i = 0; i < 2; ++i) {
    const std::optional<uint64_t> free = FreeBytes(*sides[i]);
    if (free && counts.bytes_into[i] > *free) {
      result.stopped = "Not enough free space in " + sides[i]->path() + ": " +
                       std::to_string(counts.bytes_into[i]) + " bytes to write, " +
                       std::to_string(*free) + " free; nothing was done";
      return result;
    }
  }
  const FilePrimitives::Primitive& copy = run.copy ? run.copy : RealPrimitives().copy;
  auto go_on = [&](const SyncItem& item) {
    if (run.before && !run.before(item, result.bytes_written)) result.cancelled = true;
    return !result.cancelled;
  };
  for (size_t i = 0; i < plan.size(); ++i) {
    const SyncItem& item = plan[i];
    if (item.action == SyncAction::kSkip || item.action == SyncAction::kConflict) {
      result.outcomes[i] = Skipped(item.reason);
    }
    if (item.action != SyncAction::kCopyNew && item.action != SyncAction::kReplace) continue;
    if (!go_on(item)) return result;
    const core::Side to =
        item.side == core::Side::kSource ? core::Side::kTarget : core::Side::kSource;
    result.outcomes[i] = CopyItem(item, *folder_of(item.side), *folder_of(to), copy);
    if (result.outcomes[i].kind == SyncOutcome::Kind::kDone) result.bytes_written += item.bytes;
  }
  // A folder that cannot be read now may have hidden files from the listing: nothing is
  // deleted on the word of a listing that can no longer be checked.
  platform::Trash trashes[2];
  bool trash_opened[2] = {false, false};
  bool checked = false;
  for (size_t i = 0; i < plan.size(); ++i) {
    const SyncItem& item = plan[i];
    if (item.action != SyncAction::kDelete) continue;
    if (!checked) {
      for (const CommandFolder* folder : sides) {
        result.stopped = FolderProblem(*folder);
        if (!result.stopped.empty()) return result;
      }
      checked = true;
    }
    if (!go_on(item)) return result;
    const size_t side = item.side == core::Side::kSource ? 0 : 1;
    platform::Trash* trash = nullptr;
    if (run.removal == Removal::kTrash) {
      if (!trash_opened[side]) {
        trashes[side] = platform::OpenTrashFor(sides[side]->fd(), sides[side]->path());
        trash_opened[side] = true;
      }
      if (trashes[side].error) {
        result.outcomes[i] = {SyncOutcome::Kind::kFailed,
                              "no usable Trash: " + ErrorReason(trashes[side].error)};
        continue;
      }
      trash = &trashes[side];
    }
    result.outcomes[i] = DeleteItem(item, *sides[side], trash);
  }
  return result;
}

std::unordered_set<std::string> LeftAlone(const std::vector<SyncItem>& plan,
                                          const SyncResult& result) {
  std::unordered_set<std::string> names;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].conflict_copy) names.insert(plan[i].file.source_name);
    if (result.outcomes[i].kind == SyncOutcome::Kind::kDone) continue;
    names.insert(plan[i].file.source_name);
    names.insert(plan[i].file.target_name);
  }
  return names;
}

}  // namespace dirtwin::fileops
