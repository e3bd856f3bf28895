// Comparing the bytes of the pairs of equal size, for the content rule: both files of a pair
// read in large blocks and compared, on every core for solid-state and in-memory storage and for
// what the page cache holds, by one reader for what a rotating disk must give. Nothing is ever
// "same" that was not read to its end, nor what changed while it was read.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/comparison.h"

namespace dirtwin::core {

// Progress a view may read while the comparison runs, and the request to stop, which takes
// effect within one block.
struct ContentProgress {
  std::atomic<uint64_t> bytes_done{0};
  std::atomic<size_t> pairs_done{0};
  std::atomic<bool> cancel{false};
  // Set before the reading starts.
  std::atomic<uint64_t> bytes_total{0};
  std::atomic<size_t> pairs_total{0};
};

// A file that could not be compared, by its path, and why (the system's reason).
struct ContentFailure {
  std::string path;
  std::string error;
  bool operator==(const ContentFailure&) const = default;
};

// What a content comparison found of each pair it read.
struct ContentVerdicts {
  struct Pair {
    const FileEntry* source;
    const FileEntry* target;
    ContentState state = ContentState::kNotCompared;
    // For kFailed: each file of the pair that could not be read, and why.
    std::vector<ContentFailure> failures;
  };
  std::vector<Pair> pairs;
};

// How the files are read: by the device they lie on (a rotating disk: the page cache on every
// core, the rest by one reader in the order of the files; otherwise every core), or one of the
// two ways wherever they lie, for tests and measures.
enum class ContentReading { kByDevice, kEveryCore, kCacheThenInOrder };

// The pairs a content comparison reads: those of equal size, each not compared yet, in name
// order. Pairs of different sizes differ without being read, except where a side's directory
// (when given) or an empty-listed file of it (a link) is on a file system the kernel makes up,
// whose listed sizes say nothing.
ContentVerdicts PairsToCompare(const Comparison& comparison, std::string_view source_dir = {},
                               std::string_view target_dir = {});
// Reads both files of each pair, from the two directories given (the folders of the
// comparison's sides), and sets each pair's state; reads the comparison only, so it may run
// off the thread that owns it while that one only reads it too. Pairs left when cancelled stay
// "not compared".
void ReadContents(ContentVerdicts& verdicts, std::string_view source_dir,
                  std::string_view target_dir, ContentProgress& progress,
                  ContentReading how = ContentReading::kByDevice);
// Both of the above.
ContentVerdicts CompareContents(const Comparison& comparison, std::string_view source_dir,
                                std::string_view target_dir, ContentProgress& progress,
                                ContentReading how = ContentReading::kByDevice);
// Keeps the verdicts in the comparison (its table is to be matched again after) and returns
// the files that could not be compared, each once, in the order of the pairs.
std::vector<ContentFailure> TakeContents(Comparison& comparison, const ContentVerdicts& verdicts);

}  // namespace dirtwin::core
