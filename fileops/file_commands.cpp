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

// The two files a marked row acts on, and whether the target may be replaced.
struct RowFiles {
  std::string source;
  std::string target;
  platform::Placement placement;
};

// A pair row names its target by the target cell's own entry, which may differ from the source
// name in letter case or Unicode normalization: that file is replaced, never joined by a second
// one beside it. A one-sided row creates the file under the source's name.
RowFiles FilesOfRow(const core::ComparisonTable& table, int row, const std::string& source_dir,
                    const std::string& target_dir) {
  const std::string_view name = table.EntryNameAt(core::kSourceFileCol, row);
  RowFiles files{source_dir + std::string(name), target_dir, platform::Placement::kCreate};
  if (table.HoldsFile(core::kTargetFileCol, row)) {
    files.target.append(table.EntryNameAt(core::kTargetFileCol, row));
    files.placement = platform::Placement::kReplace;
  } else {
    files.target.append(name);
  }
  return files;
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

}  // namespace

const FilePrimitives& RealPrimitives() {
  static const FilePrimitives primitives{CopyFileChecked, MoveFileChecked};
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
  if (source_dir == target_dir) {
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
      const RowFiles files = FilesOfRow(table, row, source_dir, target_dir);
      const bool blocked = TestFileAttr(files.target, platform::kAttrReadOnly) ||
                           (moving && TestFileAttr(files.source, platform::kAttrReadOnly));
      if (blocked) {
        ShowMessageBox(BoxKind::kInformation, "Can not Copy or Move ReadOnly file " + files.source +
                                                  " to " + files.target);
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

  RunMarkedRows(gauge, relister, marked, [&] {
    for (int row = 0; row < table.RowCount(); ++row) {
      if (!table.IsMarkedRow(row)) continue;
      const std::string path = dir + std::string(table.EntryNameAt(core::kSourceFileCol, row));
      const bool deleted =
          !TestFileAttr(path, platform::kAttrReadOnly) && !platform::DeleteFileName(path);
      if (!deleted) ShowMessageBox(BoxKind::kInformation, "Could not delete " + path);
      Advance(gauge);
      if (--marked == 0) return;
    }
  });
}

}  // namespace dirtwin::fileops
