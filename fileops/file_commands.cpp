#include "fileops/file_commands.h"

#include <string>

#include "base/path_parts.h"
#include "fileops/fmx_utils.h"
#include "platform/file_services.h"
#include "platform/message_box.h"

namespace dirtwin::fileops {
namespace {

using platform::BoxAnswer;
using platform::BoxKind;
using platform::ShowMessageBox;

int CountMarkedRows(const core::ComparisonTable& table) {
  int count = 0;
  for (int row = 0; row < table.RowCount(); ++row) {
    if (table.IsMarkedRow(row)) ++count;
  }
  return count;
}

void ResetGauge(ProgressGauge& gauge) {
  gauge.SetProgress(0);
  gauge.SetVisible(false);
}

void Advance(ProgressGauge& gauge) { gauge.SetProgress(gauge.Progress() + 1); }

// A side's folder, opened once for the length of a command: every step on its files goes
// relative to it, so a folder renamed or swapped for a link meanwhile gets nothing meant for
// the one that was listed.
class CommandFolder {
 public:
  CommandFolder(std::string path, const std::optional<platform::FileIdentity>& listed)
      : path_(std::move(path)), opened_(platform::OpenFolder(path_)) {
    if (listed) {
      expected_ = *listed;
    } else if (opened_.fd.valid()) {
      expected_ = opened_.identity;
    }
  }

  const std::string& path() const { return path_; }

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

  // A file of the folder; listed is the entry its row shows, if any.
  FileRef File(std::string_view name, const core::FileEntry* listed) const {
    FileRef file{opened_.fd.get(), opened_.error, std::string(name), path_ + std::string(name),
                 std::nullopt};
    if (listed) file.listed = listed->identity();
    return file;
  }

 private:
  static bool Same(const platform::FileIdentity& a, const platform::FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
  }

  std::string path_;
  platform::OpenedFolder opened_;
  std::optional<platform::FileIdentity> expected_;
};

// The two files a marked row acts on, and whether the target may be replaced.
struct RowFiles {
  FileRef source;
  FileRef target;
  platform::Placement placement;
};

// A pair row names its target by the target cell's own entry, which may differ from the source
// name in letter case or Unicode normalization: that file is replaced, never joined by a second
// one beside it. A one-sided row creates the file under the source's name.
RowFiles FilesOfRow(const core::ComparisonTable& table, int row, const CommandFolder& source,
                    const CommandFolder& target) {
  const core::FileEntry& source_entry = *table.File(core::Side::kSource, row);
  const std::string_view name = source_entry.name();
  if (const core::FileEntry* target_entry = table.File(core::Side::kTarget, row)) {
    return {source.File(name, &source_entry), target.File(target_entry->name(), target_entry),
            platform::Placement::kReplace};
  }
  return {source.File(name, &source_entry), target.File(name, nullptr),
          platform::Placement::kCreate};
}

// Ends a command whose folder is no longer the one listed, with a box naming it.
bool FolderStillListed(const CommandFolder& folder) {
  if (folder.StillListed()) return true;
  ShowChangedBox(folder.path());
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

enum class Deletion { kDeleted, kChanged, kFailed };

// Deletes the file a row shows, and nothing that has taken its name since: judged first by a
// look, then again on the very file the removal takes away.
Deletion DeleteRowFile(const FileRef& file) {
  if (file.folder_error || !file.listed || TestFileAttr(file.At(), platform::kAttrReadOnly)) {
    return Deletion::kFailed;
  }
  const std::error_code changed = platform::MakeError(platform::FileRefusal::kSourceChanged);
  std::error_code error =
      platform::CheckListed(file.At(), *file.listed, platform::FileRefusal::kSourceChanged);
  if (error != changed) error = platform::RemoveListedFile(file.At(), *file.listed);
  if (!error) return Deletion::kDeleted;
  return error == changed ? Deletion::kChanged : Deletion::kFailed;
}

}  // namespace

Selection SelectionOf(const core::Comparison& comparison, std::string source_caption,
                      std::string target_caption) {
  return {std::move(source_caption), std::move(target_caption), comparison.Table(),
          comparison.List(core::Side::kSource).Folder(),
          comparison.List(core::Side::kTarget).Folder()};
}

const FilePrimitives& RealPrimitives() {
  using Primitive = bool (*)(const FileRef&, const FileRef&, platform::Placement);
  static const FilePrimitives primitives{static_cast<Primitive>(CopyFileChecked),
                                         static_cast<Primitive>(MoveFileChecked)};
  return primitives;
}

void CopyMove(std::string_view verb, const Selection& selection, ProgressGauge& gauge,
              Relister& relister, const FilePrimitives& primitives) {
  const std::string source_dir(base::SplitSpec(selection.source_caption).directory);
  const std::string target_dir(base::SplitSpec(selection.target_caption).directory);
  // A caption without a directory would make the paths relative to wherever the program runs.
  if (source_dir.empty() || target_dir.empty()) {
    ShowMessageBox(BoxKind::kInformation, "Two directories not open.");
    return;
  }
  // The same folder under another path (a link to it) is the same directory too: a move
  // onto itself would only be refused file by file.
  const CommandFolder source(source_dir, selection.source_folder);
  const CommandFolder target(target_dir, selection.target_folder);
  if (source_dir == target_dir || source.SameFolderAs(target)) {
    ShowMessageBox(BoxKind::kInformation, "Can't copy or move to same directory");
    return;
  }
  const core::ComparisonTable& table = selection.table;
  int marked = CountMarkedRows(table);
  if (marked == 0) {
    ShowMessageBox(BoxKind::kInformation, "Nothing check marked");
    return;
  }
  std::string question(verb);
  question.append(" ").append(std::to_string(marked)).append(" check marked file(s) from\r");
  question.append(source_dir).append("\r to\r").append(target_dir);
  if (ShowMessageBox(BoxKind::kConfirmation, question) != BoxAnswer::kOk) return;

  const bool copying = verb == "Copy";
  const bool moving = verb == "Move";
  RunMarkedRows(gauge, relister, marked, [&] {
    for (int row = 0; row < table.RowCount(); ++row) {
      if (!table.IsMarkedRow(row)) continue;
      if (!FolderStillListed(source) || !FolderStillListed(target)) return;
      const RowFiles files = FilesOfRow(table, row, source, target);
      const bool blocked = TestFileAttr(files.target.At(), platform::kAttrReadOnly) ||
                           (moving && TestFileAttr(files.source.At(), platform::kAttrReadOnly));
      if (blocked) {
        ShowMessageBox(BoxKind::kInformation, "Can not Copy or Move ReadOnly file " +
                                                  files.source.path + " to " + files.target.path);
      } else {
        const FilePrimitives::Primitive& primitive = copying ? primitives.copy : primitives.move;
        if (!primitive(files.source, files.target, files.placement)) return;
      }
      Advance(gauge);
      if (--marked == 0) return;
    }
  });
}

void CopySelectedClick(const Selection& selection, ProgressGauge& gauge, Relister& relister) {
  CopyMove("Copy", selection, gauge, relister);
}

void MoveSelectedClick(const Selection& selection, ProgressGauge& gauge, Relister& relister) {
  CopyMove("Move", selection, gauge, relister);
}

void DeleteSelectedClick(const Selection& selection, ProgressGauge& gauge, Relister& relister) {
  const std::string dir(base::SplitSpec(selection.source_caption).directory);
  const core::ComparisonTable& table = selection.table;
  int marked = CountMarkedRows(table);
  if (marked == 0) {
    ShowMessageBox(BoxKind::kInformation, "Nothing check marked");
    return;
  }
  // Without a directory the names would be deleted wherever the program happens to run.
  if (dir.empty()) {
    ShowMessageBox(BoxKind::kInformation, "Source directory not open.");
    return;
  }
  std::string question = "Delete " + std::to_string(marked) + " check marked file(s) from\r";
  question.append(dir);
  if (ShowMessageBox(BoxKind::kConfirmation, question) != BoxAnswer::kOk) return;

  const CommandFolder folder(dir, selection.source_folder);
  RunMarkedRows(gauge, relister, marked, [&] {
    for (int row = 0; row < table.RowCount(); ++row) {
      if (!table.IsMarkedRow(row)) continue;
      if (!FolderStillListed(folder)) return;
      const core::FileEntry& entry = *table.File(core::Side::kSource, row);
      const FileRef file = folder.File(entry.name(), &entry);
      switch (DeleteRowFile(file)) {
        case Deletion::kDeleted:
          break;
        case Deletion::kChanged:
          ShowChangedBox(file.path);
          break;
        case Deletion::kFailed:
          ShowMessageBox(BoxKind::kInformation, "Could not delete " + file.path);
          break;
      }
      Advance(gauge);
      if (--marked == 0) return;
    }
  });
}

}  // namespace dirtwin::fileops
