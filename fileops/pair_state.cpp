/*
 * Keeps a pair of folders' state on disk as one snapshot file per side, and reads the two back as
 * a single state. Saving filters each side's list, writes it to a temporary file and renames that
 * into place; loading accepts the state only when both files are present, readable and name the
 * folder asked for. Both directions derive the file names from the two folder strings, so a load
 * finds a save only with the same spelling in the same order.
 */
#include "fileops/pair_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "core/snapshot.h"
#include "platform/content_hash.h"
#include "platform/system_error.h"
#include "platform/write_all.h"

namespace dirtwin::fileops {
namespace {

// These words are part of the stored file names: with other words, states already saved would no
// longer be found.
std::string SideName(core::Side side) { return side == core::Side::kSource ? "source" : "target"; }

// Makes the folder and the folders above it, private to the user where they are new.
bool MakeFolders(const std::string& path) {
  // The search starts past the leading '/', so "/home/u/x" makes "/home", "/home/u" and, once no
  // slash is left, the whole path.
  for (size_t slash = 1; slash != std::string::npos;) {
    slash = path.find('/', slash + 1);
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  // EEXIST is also what mkdir gives for a plain file of that name, so the last part is checked to
  // be a folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes one side's file beside its place, flushed, then renames it there: a reader finds the
// old state or the new one, never a part.
std::string WriteSide(const std::string& path, std::string_view folder, std::string_view mask,
                      bool show_hidden, bool recursive, const core::EntryList& list,
                      const std::unordered_set<std::string>& left_out) {
  std::vector<core::FileEntry> entries;
  entries.reserve(list.Count());
  for (const core::FileEntry& entry : list.Entries()) {
    if (left_out.empty() || !left_out.contains(std::string(entry.name()))) entries.push_back(entry);
  }
  // The process id keeps two running processes off each other's temporary file; lying in the same
  // folder, it can be renamed without crossing file systems.
  const std::string temporary = path + ".new-" + std::to_string(::getpid());
  base::UniqueFd fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) return "cannot write " + temporary + ": " + platform::SystemErrorText(errno);
  std::string problem = core::WriteListedSnapshot(
      folder, mask, show_hidden, recursive, entries, nullptr, [&fd](std::string_view text) {
        return platform::WriteAll(fd.get(), text.data(), text.size());
      });
  // Flushed before the rename, or a crash could leave the final name on incomplete contents.
  if (problem.empty() && ::fsync(fd.get()) != 0) {
    problem = "cannot write " + temporary + ": " + platform::SystemErrorText(errno);
  }
  fd.Reset();
  if (problem.empty() && ::rename(temporary.c_str(), path.c_str()) != 0) {
    problem = "cannot write " + path + ": " + platform::SystemErrorText(errno);
  }
  // The rename is the last step that can fail, so on any problem the earlier file at path still
  // stands and only the temporary goes.
  if (!problem.empty()) ::unlink(temporary.c_str());
  return problem;
}

}  // namespace

std::string PairStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // A relative value counts as unset, and HOME is tried next.
  if (state && state[0] == '/') return std::string(state) + "/dirtwin32";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/dirtwin32";
  return {};
}

std::string PairStatePath(std::string_view source_folder, std::string_view target_folder,
                          core::Side side) {
  const std::string folder = PairStateFolder();
  if (folder.empty()) return {};
  std::string pair(source_folder);
  pair.push_back('\0');  // no path holds one: the pair's two folders stay apart
  pair.append(target_folder);
  return folder + "/pair-" + platform::HashBytes(pair).Hex() + "." + SideName(side) + ".jsonl";
}

LoadedPairState LoadPairState(std::string_view source_folder, std::string_view target_folder) {
  LoadedPairState loaded;
  PairState state;
  int present = 0;
  std::string problem;
  for (const core::Side side : {core::Side::kSource, core::Side::kTarget}) {
    const std::string path = PairStatePath(source_folder, target_folder, side);
    if (path.empty() || ::access(path.c_str(), F_OK) != 0) continue;
    ++present;
    // The first problem found is the one reported.
    if (!problem.empty()) continue;
    const core::Listing listing = core::ReadSnapshot(path, true);
    const std::string_view folder = side == core::Side::kSource ? source_folder : target_folder;
    if (!listing.problem.empty()) {
      problem = listing.problem;
    } else if (!listing.snapshot || listing.snapshot->folder != folder) {
      problem = "it is of another folder";
    } else {
      // Slot 0 is the source and 1 the target, as the planner indexes them.
      auto& known = state.sides[side == core::Side::kSource ? 0 : 1];
      for (const core::FileEntry& entry : listing.entries.entries) {
        const platform::FileIdentity id = entry.identity();
        known[std::string(entry.name())] = {id.size, id.mtime_sec, id.mtime_nsec};
      }
    }
  }
  // A pair never stored gives neither state nor warning.
  if (present == 0) return loaded;
  // Half a state would mislead the planner: with the target's half gone, a file deleted there
  // would look new on the source and be copied back.
  if (present == 1 && problem.empty()) problem = "one of its two files is missing";
  if (!problem.empty()) {
    loaded.warning = "the stored state of this pair is ignored (" + problem + ")";
    return loaded;
  }
  loaded.state = std::move(state);
  return loaded;
}

std::string SavePairState(std::string_view source_folder, std::string_view target_folder,
                          std::string_view mask, bool show_hidden, bool recursive,
                          const core::EntryList& source, const core::EntryList& target,
                          const std::unordered_set<std::string>& left_out) {
  const std::string folder = PairStateFolder();
  if (folder.empty()) return "no folder for the pair's state: HOME is not set";
  if (!MakeFolders(folder))
    return "cannot make " + folder + ": " + platform::SystemErrorText(errno);
  for (const core::Side side : {core::Side::kSource, core::Side::kTarget}) {
    const bool is_source = side == core::Side::kSource;
    std::string problem = WriteSide(PairStatePath(source_folder, target_folder, side),
                                    is_source ? source_folder : target_folder, mask, show_hidden,
                                    recursive, is_source ? source : target, left_out);
    if (!problem.empty()) return problem;
  }
  return {};
}

}  // namespace dirtwin::fileops
