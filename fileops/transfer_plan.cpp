#include "fileops/transfer_plan.h"

#include <cerrno>

namespace dirtwin::fileops {
namespace {

std::error_code Errno(int error_number) {
  return std::error_code(error_number, std::generic_category());
}

// Whether what the name holds now is the file the listing saw there.
bool IsListedFile(const NameLook& look, const platform::FileIdentity& listed) {
  return look.kind == NameLook::Kind::kFile && listed.Matches(look.identity, look.inodes_kept);
}

bool SameFile(const NameLook& a, const NameLook& b) {
  return a.kind == NameLook::Kind::kFile && b.kind == NameLook::Kind::kFile &&
         a.identity.device == b.identity.device && a.identity.inode == b.identity.inode;
}

// The source as a copy or delete finds it.
std::optional<Verdict> JudgeSource(const PlannedFile& file, const NameLook& source) {
  if (source.error) return Verdict{Refusal::kFault, source.error};
  if (source.kind == NameLook::Kind::kNothing) return Verdict{Refusal::kFault, Errno(ENOENT)};
  if (!IsListedFile(source, file.source_listed)) return Verdict{Refusal::kSourceChanged, {}};
  return std::nullopt;
}

}  // namespace

std::string_view VerbOf(Transfer transfer) { return transfer == Transfer::kCopy ? "Copy" : "Move"; }

std::vector<PlannedFile> PlanFiles(const core::ComparisonTable& table) {
  std::vector<PlannedFile> files;
  for (int row = 0; row < table.RowCount(); ++row) {
    if (!table.IsMarkedRow(row)) continue;
    const core::FileEntry& source = *table.File(core::Side::kSource, row);
    PlannedFile& file = files.emplace_back();
    file.row = row;
    file.source_name.assign(source.name());
    file.source_listed = source.identity();
    if (const core::FileEntry* target = table.File(core::Side::kTarget, row)) {
      file.target_name.assign(target->name());
      file.target_listed = target->identity();
      file.placement = platform::Placement::kReplace;
    } else {
      file.target_name = file.source_name;
    }
  }
  return files;
}

Verdict JudgeTransfer(Transfer transfer, const PlannedFile& file, const NameLook& source,
                      const NameLook& target) {
  // The read-only rule comes first, as the row's own check: a blocked row is only skipped.
  if (target.read_only) return {Refusal::kReadOnlyTarget, {}};
  if (transfer == Transfer::kMove && source.read_only) return {Refusal::kReadOnlySource, {}};
  if (std::optional<Verdict> verdict = JudgeSource(file, source)) return *verdict;
  if (target.error) return {Refusal::kFault, target.error};
  if (SameFile(source, target)) return {Refusal::kSameFile, {}};
  if (file.target_listed) {
    // A target that has gone is simply created; one that is another file now is not replaced.
    if (target.kind != NameLook::Kind::kNothing && !IsListedFile(target, *file.target_listed)) {
      return {Refusal::kTargetChanged, {}};
    }
  } else if (target.kind != NameLook::Kind::kNothing) {
    return {Refusal::kTargetNameTaken, Errno(EEXIST)};
  }
  return {};
}

Verdict JudgeDelete(const PlannedFile& file, const NameLook& source) {
  if (source.read_only) return {Refusal::kReadOnlySource, {}};
  if (std::optional<Verdict> verdict = JudgeSource(file, source)) return *verdict;
  return {};
}

}  // namespace dirtwin::fileops
