// The directory search: the entries of one directory spec with their attributes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/file_identity.h"

namespace dirtwin::platform {

// Attribute bits of a search result, as the listing filters them.
inline constexpr uint32_t kAttrReadOnly = 0x01;   // owner write bit clear
inline constexpr uint32_t kAttrHidden = 0x02;     // a hidden name (base::IsHiddenName)
inline constexpr uint32_t kAttrSystem = 0x04;     // not a regular file after following links
inline constexpr uint32_t kAttrVolume = 0x08;     // never set on Linux
inline constexpr uint32_t kAttrDirectory = 0x10;  // a directory, or a link to one
inline constexpr uint32_t kAttrArchive = 0x20;    // set on every regular file
// With kAttrSystem: the stat failed for another reason than there being nothing behind the
// name, so what the entry is cannot be told.
inline constexpr uint32_t kAttrUnexamined = 0x40;

// One entry of a directory search. Size and time are meaningful only for regular files:
// directories, and hidden entries that were not asked for, are reported without being stat'ed.
struct SearchResult {
  std::string name;  // exactly the bytes the file system gave
  uint32_t attributes = 0;
  uint64_t size = 0;
  int64_t mtime_sec = 0;
  long mtime_nsec = 0;
  // The file the name led to, so a command can tell it from one put there later.
  uint64_t device = 0;
  uint64_t inode = 0;
};

// What a search is asked to examine.
struct SearchOptions {
  // Hidden names are stat'ed and described like every other (kAttrHidden beside what they
  // are); without it they are reported by their name alone, kAttrHidden and nothing else.
  bool show_hidden = false;
};

// Lists the entries of spec's directory whose names match spec's mask, "." and ".." left out.
// Symbolic links are followed. Returns an error when the directory cannot be opened (or the
// spec has no '/'), and also when it could not be read completely: a read that failed part
// way (out keeps what was read so far), or a stat that failed for another reason than the
// name having nothing behind it (that entry is kept as a system entry, kAttrUnexamined). A
// name that vanished since it was read, or a dangling link, is no error.
// The stat calls are spread over a few threads; the result is in directory order either way.
std::error_code SearchDirectory(std::string_view spec, std::vector<SearchResult>& out,
                                SearchOptions options = {});

// What another thread may ask of a search while it runs: how many names it has read so far,
// and to stop (it then returns ECANCELED soon, with what it handed on so far).
struct SearchControl {
  std::atomic<size_t> names_read = 0;
  std::atomic<bool> cancel = false;
};

// Where a search hands on its results.
class SearchSink {
 public:
  virtual ~SearchSink() = default;
  // The number of entries found, once, before any chunk.
  virtual void Found(size_t count) = 0;
  // One chunk of results (they may be moved out), the index of its first entry in directory
  // order and the worker (below MaxWorkers()) that hands it on.
  virtual void Take(std::vector<SearchResult>& chunk, size_t first, size_t worker) = 0;
  // The folder the search opened (its device and inode), once, before Found.
  virtual void Opened(const FileIdentity& folder) { (void)folder; }
};

// The same search, its results handed on in chunks as their stat calls finish, from a few
// threads at once and in no particular order; returns when every chunk has been handed on.
// A large ext4 directory with a hash index is read by a few threads at once, each its own
// range of the hash order; any other is read in one pass while its names are examined.
std::error_code SearchDirectory(std::string_view spec, SearchSink& sink,
                                SearchControl* control = nullptr, SearchOptions options = {});

// How a search reads a directory, for the tests and benches that check the reading by ranges.
struct ReadPlan {
  // Ranges even in a small directory, where its file system has them.
  bool force_ranges = false;
  // Where the ranges after the first begin: the high half of ext4's directory cookie (the name's
  // hash shifted down by one), ascending. Empty: one range for each thread, spread evenly.
  std::vector<uint32_t> range_starts;
};

// The search by a plan; by_ranges (when given) tells whether the directory was read by ranges.
std::error_code SearchDirectory(std::string_view spec, SearchSink& sink, SearchControl* control,
                                const ReadPlan& plan, bool* by_ranges, SearchOptions options = {});

}  // namespace dirtwin::platform
