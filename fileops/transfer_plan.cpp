#include "fileops/transfer_plan.h"

#include <cerrno>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/name_collator.h"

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

// The folder part of a relative name: "" for a name without folders.
std::string_view FolderOf(std::string_view name) {
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}

// The folder and its folders above it, deepest first: "a/b/c", "a/b", "a".
std::vector<std::string_view> FolderAndAbove(std::string_view folder) {
  std::vector<std::string_view> prefixes;
  while (!folder.empty()) {
    prefixes.push_back(folder);
    folder = FolderOf(folder);
  }
  return prefixes;
}

// The name rule's key of a folder path, folder by folder: ICU keys hold no zero byte, so one
// separates the folders.
std::string FolderKey(const platform::NameCollator& collator, std::string_view folder) {
  std::string key;
  for (size_t start = 0;;) {
    const size_t slash = folder.find('/', start);
    collator.AppendSortKey(folder.substr(start, slash - start), key);
    if (slash == std::string_view::npos) return key;
    key.push_back('\0');
    start = slash + 1;
  }
}

// Where the folders of one-sided rows lie on the target: a source folder that pairs with a
// target folder of another spelling (letter case, normalization) has its new files put into
// that folder, not into a second one beside it. Learnt from the pair rows first, whose target
// cells show it, then from any target file's folders by the name rule. The files go into the
// side into; their sources lie on the other.
void PlaceInFoldersOf(const core::ComparisonTable& table, core::Side into,
                      std::vector<PlannedFile>& files) {
  const core::Side from = into == core::Side::kTarget ? core::Side::kSource : core::Side::kTarget;
  std::unordered_map<std::string, std::string> paired;  // source folder -> target folder
  for (const PlannedFile& file : files) {
    if (file.target_listed) continue;
    for (std::string_view folder : FolderAndAbove(FolderOf(file.source_name))) {
      paired.emplace(folder, std::string());
    }
  }
  if (paired.empty()) return;
  std::unordered_map<std::string, std::string> by_key;  // key of a source folder -> its place
  std::unique_ptr<platform::NameCollator> collator;
  for (auto& [folder, place] : paired) {
    if (!collator) {
      collator = std::make_unique<platform::NameCollator>(platform::DefaultCollator().Clone());
    }
    by_key.emplace(FolderKey(*collator, folder), std::string());
  }
  // The rows of one folder come together: each folder is looked at once, not once a file.
  std::string last_keyed, last_paired;
  std::string target_name, source_name;  // scratch for names in pieces
  for (int row = 0; row < table.RowCount(); ++row) {
    const core::FileEntry* target = table.File(into, row);
    if (!target) continue;
    const std::string_view target_folder = FolderOf(target->name().Joined(target_name));
    if (target_folder.empty()) continue;
    const std::vector<std::string_view> target_levels = FolderAndAbove(target_folder);
    const core::FileEntry* source = table.File(from, row);
    const std::string_view source_folder =
        source ? FolderOf(source->name().Joined(source_name)) : "";
    if (!source_folder.empty() && source_folder != last_paired) {
      last_paired.assign(source_folder);
      const std::vector<std::string_view> source_levels = FolderAndAbove(source_folder);
      // A pair's paths pair folder by folder, so they have as many.
      for (size_t i = 0; source_levels.size() == target_levels.size() && i < source_levels.size();
           ++i) {
        const auto found = paired.find(std::string(source_levels[i]));
        if (found != paired.end() && found->second.empty()) found->second.assign(target_levels[i]);
      }
    }
    if (target_folder == last_keyed) continue;
    last_keyed.assign(target_folder);
    for (std::string_view level : target_levels) {
      const auto found = by_key.find(FolderKey(*collator, level));
      if (found != by_key.end() && found->second.empty()) found->second.assign(level);
    }
  }
  for (PlannedFile& file : files) {
    if (file.target_listed) continue;
    for (std::string_view folder : FolderAndAbove(FolderOf(file.source_name))) {
      std::string place = paired[std::string(folder)];
      if (place.empty()) place = by_key[FolderKey(*collator, folder)];
      if (place.empty()) continue;
      file.target_name = place + file.source_name.substr(folder.size());
      break;
    }
  }
}

}  // namespace

void PlaceInPairedFolders(const core::ComparisonTable& table, core::Side into,
                          std::vector<PlannedFile>& files) {
  PlaceInFoldersOf(table, into, files);
}

std::string_view VerbOf(Transfer transfer) { return transfer == Transfer::kCopy ? "Copy" : "Move"; }

std::vector<PlannedFile> PlanFiles(const core::ComparisonTable& table) {
  std::vector<PlannedFile> files;
  for (int row = 0; row < table.RowCount(); ++row) {
    if (!table.IsMarkedRow(row)) continue;
    const core::FileEntry& source = *table.File(core::Side::kSource, row);
    PlannedFile& file = files.emplace_back();
    file.row = row;
    file.source_name = std::string(source.name());
    file.source_listed = source.identity();
    if (const core::FileEntry* target = table.File(core::Side::kTarget, row)) {
      file.target_name = std::string(target->name());
      file.target_listed = target->identity();
      file.placement = platform::Placement::kReplace;
    } else {
      file.target_name = file.source_name;
    }
  }
  PlaceInFoldersOf(table, core::Side::kTarget, files);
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
