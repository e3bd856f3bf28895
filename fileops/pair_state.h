// The stored state of a synchronised pair of folders: a snapshot of each side as the last
// synchronisation left it, in $XDG_STATE_HOME/dirtwin32/ (~/.local/state by default), under a
// name made from a hash of the two absolute folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/entry_list.h"
#include "core/side.h"
#include "fileops/sync_plan.h"

namespace dirtwin::fileops {

// The folder the states are kept in: "" when neither XDG_STATE_HOME (absolute) nor HOME is set.
std::string PairStateFolder();

// The file of one side of the pair's state (folders absolute, without a trailing '/').
std::string PairStatePath(std::string_view source_folder, std::string_view target_folder,
                          core::Side side);

// The pair's state, if one is stored and can be used. A state that is damaged, of another
// version or of other folders is not used, and warning says why.
struct LoadedPairState {
  std::optional<PairState> state;
  std::string warning;
};
LoadedPairState LoadPairState(std::string_view source_folder, std::string_view target_folder);

// Stores both sides' lists as the pair's state, each file put in place whole; "" or what went
// wrong. The names left out are kept as if neither side had them before: files the run left
// alone (a conflict, a skip) are judged afresh next time, never taken as in step.
std::string SavePairState(std::string_view source_folder, std::string_view target_folder,
                          std::string_view mask, bool show_hidden, bool recursive,
                          const core::EntryList& source, const core::EntryList& target,
                          const std::unordered_set<std::string>& left_out = {});

}  // namespace dirtwin::fileops
