// The plan of a synchronisation: from the rows of a comparison and the rule in force, what is
// to be copied, replaced, deleted, skipped or left as a conflict, each action with the files its
// row showed. Pure: it reads no disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/comparison.h"
#include "core/side.h"
#include "fileops/transfer_plan.h"

namespace dirtwin::fileops {

// Update: copies the newer and the source-only files. Mirror: Update, and deletes the files
// only the target has. Two Way: each side's changes go to the other.
enum class SyncVariant { kUpdate, kMirror, kTwoWay };

// "update", "mirror", "two-way"; false for anything else.
bool ParseSyncVariant(std::string_view text, SyncVariant& variant);

enum class SyncAction { kCopyNew, kReplace, kDelete, kSkip, kConflict };

// One action of a plan. For a copy, file.source_* is the file on the side read from and
// file.target_* the one on the other side (or the name to create); for a delete, file.source_*
// is the file to delete. For a skip or a conflict, the reason says why it is left alone.
struct SyncItem {
  SyncAction action = SyncAction::kSkip;
  core::Side side = core::Side::kSource;  // read from (a copy), deleted on (a delete)
  PlannedFile file;
  uint64_t bytes = 0;  // written by a copy
  std::string reason;
  // A copy that keeps the other side's version of a conflict beside the file, under a name of
  // its own: the conflict itself is still to be settled.
  bool conflict_copy = false;
};

// The files of both sides as the last synchronisation of the pair left them, each side's by
// its name below its folder. Only size and time matter: they tell a changed file.
struct PairState {
  struct Known {
    uint64_t size = 0;
    int64_t mtime_sec = 0;
    uint32_t mtime_nsec = 0;
    bool operator==(const Known&) const = default;
  };
  std::unordered_map<std::string, Known> sides[2];
};

struct SyncOptions {
  // Two Way: a file changed on both sides is kept as both, each side getting the other's
  // version as "name (conflict DATE).ext", where a date (YYYY-MM-DD) is given; else left alone.
  std::string keep_both_date;
};

// The plan for the comparison's rows (matched in All Files mode, so every file has its row),
// judged under its rule. Two Way uses the state where one is given; without it, it copies the
// newer and one-sided files both ways and never deletes.
std::vector<SyncItem> PlanSync(const core::Comparison& comparison, SyncVariant variant,
                               const PairState* state = nullptr, const SyncOptions& options = {});

// "a/b.txt" as its conflict copy of the date: "a/b (conflict 2027-01-05).txt".
std::string ConflictName(std::string_view name, std::string_view date);

// The plan's totals, for the preview and the summary.
struct SyncCounts {
  size_t copy_new = 0, replace = 0, remove = 0, skip = 0, conflict = 0;
  uint64_t bytes = 0;  // to be written
  // Bytes to be written into each side, for its free space.
  uint64_t bytes_into[2] = {0, 0};
};
SyncCounts CountPlan(const std::vector<SyncItem>& plan);

// One line of a plan: the action, the side written ('>' the target, '<' the source), the name
// and, for a skip or conflict, the reason: "replace  >  docs/a.txt".
std::string PlanLine(const SyncItem& item);

}  // namespace dirtwin::fileops
