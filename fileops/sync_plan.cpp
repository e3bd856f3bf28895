#include "fileops/sync_plan.h"

#include <algorithm>
#include <utility>

#include "base/name_rules.h"

namespace dirtwin::fileops {
namespace {

using core::FileEntry;
using core::Side;

Side Other(Side side) { return side == Side::kSource ? Side::kTarget : Side::kSource; }
size_t Index(Side side) { return side == Side::kSource ? 0 : 1; }

PairState::Known KnownOf(const FileEntry& entry) {
  const platform::FileIdentity id = entry.identity();
  return {id.size, id.mtime_sec, id.mtime_nsec};
}

// The plan's items, each made from the row's own entries.
class Planner {
 public:
  explicit Planner(const core::Comparison& comparison) : comparison_(comparison) {}

  // A copy of the file on side from over (or beside) what the row shows on the other side.
  void Copy(int row, Side from) {
    const FileEntry* read = comparison_.Table().File(from, row);
    const FileEntry* over = comparison_.Table().File(Other(from), row);
    SyncItem& item = Add(over ? SyncAction::kReplace : SyncAction::kCopyNew, from, row, *read);
    item.bytes = read->size();
    if (over) {
      item.file.target_name = std::string(over->name());
      item.file.target_listed = over->identity();
      item.file.placement = platform::Placement::kReplace;
    } else {
      item.file.placement = platform::Placement::kCreate;
      new_files_[Index(Other(from))].push_back(items_.size() - 1);
    }
  }

  // Each side's version of a conflict put beside the other's, under its conflict name.
  void KeepBoth(int row, const std::string& date) {
    for (const Side from : {Side::kSource, Side::kTarget}) {
      const FileEntry* read = File(from, row);
      const FileEntry* beside = File(Other(from), row);
      SyncItem& item = Add(SyncAction::kCopyNew, from, row, *read);
      item.bytes = read->size();
      item.conflict_copy = true;
      item.file.target_name = ConflictName(std::string(beside->name()), date);
      item.file.placement = platform::Placement::kCreate;
    }
  }

  void Delete(int row, Side on) { Add(SyncAction::kDelete, on, row, *File(on, row)); }

  void Leave(int row, SyncAction action, std::string reason) {
    const Side side = File(Side::kSource, row) ? Side::kSource : Side::kTarget;
    Add(action, side, row, *File(side, row)).reason = std::move(reason);
  }

  const FileEntry* File(Side side, int row) const { return comparison_.Table().File(side, row); }

  // The items, the new files placed in the folders their side already spells.
  std::vector<SyncItem> Finish() {
    for (const Side into : {Side::kTarget, Side::kSource}) {
      std::vector<size_t>& indexes = new_files_[Index(into)];
      if (indexes.empty()) continue;
      std::vector<PlannedFile> files;
      files.reserve(indexes.size());
      for (size_t i : indexes) files.push_back(items_[i].file);
      PlaceInPairedFolders(comparison_.Table(), into, files);
      for (size_t k = 0; k < indexes.size(); ++k) items_[indexes[k]].file = std::move(files[k]);
    }
    return std::move(items_);
  }

 private:
  SyncItem& Add(SyncAction action, Side side, int row, const FileEntry& entry) {
    SyncItem& item = items_.emplace_back();
    item.action = action;
    item.side = side;
    item.file.row = row;
    item.file.source_name = std::string(entry.name());
    item.file.target_name = item.file.source_name;
    item.file.source_listed = entry.identity();
    return item;
  }

  const core::Comparison& comparison_;
  std::vector<SyncItem> items_;
  std::vector<size_t> new_files_[2];  // of the items that create a file, by the side written
};

// A pair that differs, by the newer file; one way (Update, Mirror) a newer target is left.
void PlanPairByTime(Planner& plan, const core::Comparison& comparison, int row, bool both_ways) {
  const std::optional<Side> newer = comparison.NewerSide(row);
  if (newer == Side::kSource || (newer && both_ways)) {
    plan.Copy(row, *newer);
  } else if (newer) {
    plan.Leave(row, SyncAction::kSkip, "the target is newer");
  } else {
    plan.Leave(row, SyncAction::kSkip, "the files differ, but neither is newer");
  }
}

// Two Way with the state of the last synchronisation: which side changed tells the way.
void PlanWithState(Planner& plan, const core::Comparison& comparison, const PairState& state,
                   const SyncOptions& options, int row) {
  const FileEntry* files[2] = {plan.File(Side::kSource, row), plan.File(Side::kTarget, row)};
  bool changed[2] = {false, false};
  bool known[2] = {false, false};  // the side had the file at the last synchronisation
  for (const Side side : {Side::kSource, Side::kTarget}) {
    const size_t i = Index(side);
    // A file is known by its name on either side: a pair spells it twice, perhaps differently.
    const FileEntry* named = files[i] ? files[i] : files[1 - i];
    const auto found = state.sides[i].find(std::string(named->name()));
    known[i] = found != state.sides[i].end();
    changed[i] = files[i] ? !known[i] || !(found->second == KnownOf(*files[i])) : known[i];
  }
  if (files[0] && files[1]) {
    if (comparison.Verdict(*files[0], *files[1]).same) return;
    if (changed[0] && changed[1] && !options.keep_both_date.empty()) {
      plan.KeepBoth(row, options.keep_both_date);
    } else if (changed[0] && changed[1]) {
      plan.Leave(row, SyncAction::kConflict, "changed on both sides");
    } else if (changed[0] != changed[1]) {
      plan.Copy(row, changed[0] ? Side::kSource : Side::kTarget);
    } else {
      PlanPairByTime(plan, comparison, row, true);  // left as it was by an earlier run
    }
    return;
  }
  const Side present = files[0] ? Side::kSource : Side::kTarget;
  const size_t i = Index(present);
  if (!known[1 - i]) {
    plan.Copy(row, present);  // new on this side
  } else if (!changed[i]) {
    plan.Delete(row, present);  // deleted on the other side
  } else {
    plan.Leave(row, SyncAction::kConflict, "changed on one side, deleted on the other");
  }
}

}  // namespace

bool ParseSyncVariant(std::string_view text, SyncVariant& variant) {
  static constexpr std::pair<std::string_view, SyncVariant> kVariants[] = {
      {"update", SyncVariant::kUpdate},
      {"mirror", SyncVariant::kMirror},
      {"two-way", SyncVariant::kTwoWay}};
  for (const auto& [name, value] : kVariants) {
    if (text == name) {
      variant = value;
      return true;
    }
  }
  return false;
}

std::vector<SyncItem> PlanSync(const core::Comparison& comparison, SyncVariant variant,
                               const PairState* state, const SyncOptions& options) {
  Planner plan(comparison);
  const core::ComparisonTable& table = comparison.Table();
  for (int row = 0; row < table.RowCount(); ++row) {
    const FileEntry* source = table.File(Side::kSource, row);
    const FileEntry* target = table.File(Side::kTarget, row);
    if (!source && !target) continue;
    if (variant == SyncVariant::kTwoWay && state) {
      PlanWithState(plan, comparison, *state, options, row);
      continue;
    }
    const bool both_ways = variant == SyncVariant::kTwoWay;
    if (source && target) {
      if (!comparison.Verdict(*source, *target).same) {
        PlanPairByTime(plan, comparison, row, both_ways);
      }
    } else if (source) {
      plan.Copy(row, Side::kSource);
    } else if (both_ways) {
      plan.Copy(row, Side::kTarget);
    } else if (variant == SyncVariant::kMirror) {
      plan.Delete(row, Side::kTarget);
    }
  }
  return plan.Finish();
}

std::string ConflictName(std::string_view name, std::string_view date) {
  const size_t slash = name.rfind('/');
  const size_t own = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = name.rfind('.');
  // A name that only begins with a dot (".profile") has no extension.
  if (dot == std::string_view::npos || dot <= own) dot = name.size();
  std::string conflict(name.substr(0, dot));
  conflict.append(" (conflict ").append(date).append(")").append(name.substr(dot));
  return conflict;
}

SyncCounts CountPlan(const std::vector<SyncItem>& plan) {
  SyncCounts counts;
  for (const SyncItem& item : plan) {
    switch (item.action) {
      case SyncAction::kCopyNew:
        ++counts.copy_new;
        break;
      case SyncAction::kReplace:
        ++counts.replace;
        break;
      case SyncAction::kDelete:
        ++counts.remove;
        break;
      case SyncAction::kSkip:
        ++counts.skip;
        break;
      case SyncAction::kConflict:
        ++counts.conflict;
        break;
    }
    counts.bytes += item.bytes;
    counts.bytes_into[Index(Other(item.side))] += item.bytes;
  }
  return counts;
}

std::string PlanLine(const SyncItem& item) {
  static constexpr std::string_view kWords[] = {"new      ", "replace  ", "delete   ", "skip     ",
                                                "conflict "};
  std::string line(kWords[static_cast<size_t>(item.action)]);
  // The side written: a copy writes the other side, a delete its own.
  const Side written = item.action == SyncAction::kDelete ? item.side : Other(item.side);
  const bool writes = item.action != SyncAction::kSkip && item.action != SyncAction::kConflict;
  line.append(!writes ? "   " : written == Side::kTarget ? ">  " : "<  ");
  // A control character shown as the listing shows it, so a name never breaks the plan's line.
  std::string scratch;
  line.append(base::VisibleName(item.conflict_copy ? item.file.target_name : item.file.source_name,
                                scratch));
  if (!item.reason.empty()) {
    // A failure's reason is a box's text, its lines parted by '\r': here they share one.
    std::string reason = item.reason;
    std::replace(reason.begin(), reason.end(), '\r', ' ');
    line.append(" (").append(base::VisibleName(reason, scratch)).append(")");
  }
  return line;
}

}  // namespace dirtwin::fileops
