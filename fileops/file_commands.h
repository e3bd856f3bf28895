// The Copy, Move and Delete commands over the marked rows, free of any window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/comparison.h"
#include "core/comparison_table.h"
#include "fileops/command_report.h"
#include "fileops/file_primitives.h"
#include "fileops/progress_gauge.h"
#include "fileops/relister.h"
#include "fileops/sync_plan.h"
#include "fileops/transfer_plan.h"
#include "platform/file_services.h"

namespace dirtwin::fileops {

// What a command acts on: the two side captions (directory specs), the comparison table, and
// the folders the sides were listed from, where they could be read.
struct Selection {
  std::string source_caption;
  std::string target_caption;
  const core::ComparisonTable& table;
  std::optional<platform::FileIdentity> source_folder;
  std::optional<platform::FileIdentity> target_folder;
};
// The selection of a comparison's table and listed folders under the two captions.
Selection SelectionOf(const core::Comparison& comparison, std::string source_caption,
                      std::string target_caption);

// The primitives a copy or move goes through (source, destination, whether the destination
// may be replaced); tests put a wrapper around the real ones.
struct FilePrimitives {
  using Primitive =
      std::function<bool(const FileRef&, const FileRef&, platform::Placement, CommandReport&)>;
  Primitive copy;
  Primitive move;
};
// CopyFileChecked and MoveFileChecked.
const FilePrimitives& RealPrimitives();

// Copies or moves the marked source files into the target directory after the guards and a
// confirmation, advancing the gauge, then lists both sides again. Each marked row is planned
// from the table, judged by what its names hold when the command comes to it, and only then
// handed to the primitive. A pair row replaces the target file its row shows (by that file's
// own name); a one-sided row only creates its file. The two folders are opened once and every
// step goes relative to them; a folder whose path no longer leads to the one listed ends the
// command with a box, and so does a file that is no longer the one its row showed. A row the
// read-only rule blocks is skipped with a box; any other refusal or failure stops the command.
// A row named by its path below the side ("sub/deep/c.txt") reaches its files a folder at a
// time, never through a symbolic link; the target folders missing on the way are made (with
// the source folders' modes) only for a file that is then put there, and taken away again
// where it could not be. A folder on the way that
// is a link or no folder now ends the command with a box naming it.
// With kKeepNewer, a pair row whose target file is the newer one, as the table's time rule
// judges the listing, is skipped and named in a closing summary; any other row goes as always.
enum class Replacing { kAny, kKeepNewer };
void CopyMove(Transfer transfer, const Selection& selection, ProgressGauge& gauge,
              Relister& relister, const FilePrimitives& primitives = RealPrimitives(),
              CommandReport& report = MessageBoxReport(), Replacing replacing = Replacing::kAny);

// Where Delete takes the files: away for good, or into the desktop's trash.
enum class Removal { kDelete, kTrash };

// Deletes the marked source files after a confirmation, reporting each one it cannot delete
// with the reason and carrying on, then lists both sides again. A cause that fails a second
// file asks whether to skip the rest like it or stop, and the command then ends with a
// summary. A name that holds another file than its row showed is kept, with a box, and so is a
// file whose way passes a folder that is a link or no folder now. Only files go, never a
// folder, also not one left empty. Into the trash, a folder whose file system has no usable
// trash gets one box and nothing is moved.
void DeleteMarked(const Selection& selection, ProgressGauge& gauge, Relister& relister,
                  CommandReport& report = MessageBoxReport(), Removal removal = Removal::kDelete);

// The two folders of a synchronisation and the folders the comparison listed there.
struct SyncFolders {
  std::string source_dir;  // each ending in '/'
  std::string target_dir;
  std::optional<platform::FileIdentity> source_folder;
  std::optional<platform::FileIdentity> target_folder;
};

// What became of one item of a plan.
struct SyncOutcome {
  enum class Kind { kNotTried, kDone, kSkipped, kFailed } kind = Kind::kNotTried;
  std::string reason;  // for a skip or a failure
};

struct SyncRun {
  Removal removal = Removal::kTrash;
  // Called before each item that acts, with the bytes written so far; false cancels the rest.
  std::function<bool(const SyncItem& item, uint64_t bytes_done)> before;
  // The copy every file goes through; tests put a wrapper around the real one.
  FilePrimitives::Primitive copy;
};

struct SyncResult {
  std::vector<SyncOutcome> outcomes;  // one an item of the plan
  std::string stopped;                // why the run stopped before its end, if it did
  bool cancelled = false;
  uint64_t bytes_written = 0;
};

// Carries out a plan: the copies first, then the deletes, each only on the files its row
// showed, by the primitives of Copy and Delete. A file that is no longer the one listed is
// skipped, "changed since it was listed", never overwritten or deleted. Nothing happens at all
// where a folder is no longer the one listed, cannot be read, or has too little free space for
// the bytes to be written into it; a folder that can no longer be read when the deletes come
// stops the run before any of them.
SyncResult CarryOutSync(const std::vector<SyncItem>& plan, const SyncFolders& folders,
                        const SyncRun& run = {});

// The names a run left alone (not done, or a conflict kept as both), on either side: the
// pair's state is stored without them, so they are judged afresh next time.
std::unordered_set<std::string> LeftAlone(const std::vector<SyncItem>& plan,
                                          const SyncResult& result);

}  // namespace dirtwin::fileops
