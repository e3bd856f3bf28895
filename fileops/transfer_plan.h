// The planning of the file commands: which marked rows they act on, the files of each, and
// whether a file may be acted on, judged from what its names hold. Pure: it reads no disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/comparison_table.h"
#include "platform/file_identity.h"
#include "platform/file_services.h"

namespace dirtwin::fileops {

enum class Transfer { kCopy, kMove };

// The verb that begins the confirmation: "Copy" or "Move".
std::string_view VerbOf(Transfer transfer);

using platform::NameLook;

// A marked row's files, as the table shows them.
struct PlannedFile {
  int row = 0;
  std::string source_name;
  // A pair row's target is the target cell's own file, which may differ from the source name in
  // letter case or normalization; a one-sided row creates the file under the source's name,
  // within the target's own spelling of the folders its source folders pair with.
  std::string target_name;
  platform::Placement placement = platform::Placement::kCreate;
  platform::FileIdentity source_listed;
  std::optional<platform::FileIdentity> target_listed;
};

// The marked rows in table order.
std::vector<PlannedFile> PlanFiles(const core::ComparisonTable& table);

// Puts the files of one-sided rows that go into the side `into` (their sources on the other
// side) into that side's own spelling of the folders their folders pair with, as PlanFiles does.
void PlaceInPairedFolders(const core::ComparisonTable& table, core::Side into,
                          std::vector<PlannedFile>& files);

// Why a planned file is not acted on, if it is not.
enum class Refusal {
  kNone,
  kReadOnlyTarget,   // skipped: the target is read-only
  kReadOnlySource,   // skipped: a move's source is read-only
  kSourceChanged,    // the source name holds another file than the row showed
  kTargetChanged,    // the target the row showed has been replaced by another file
  kTargetNameTaken,  // a one-sided row's name has been taken since the listing
  kSameFile,         // source and target are one file
  kFault,            // a name could not be examined, or the source is gone (error says why)
};
struct Verdict {
  Refusal refusal = Refusal::kNone;
  std::error_code error;  // for kFault and kTargetNameTaken: the reason a copy would give
};

// Judges a copy or move of the planned file by what its two names hold now.
Verdict JudgeTransfer(Transfer transfer, const PlannedFile& file, const NameLook& source,
                      const NameLook& target);
// Judges a delete of the planned file's source.
Verdict JudgeDelete(const PlannedFile& file, const NameLook& source);

}  // namespace dirtwin::fileops
