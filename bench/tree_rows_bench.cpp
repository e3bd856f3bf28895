// The folder rows of two large trees: the rows built after a match, and Expand All and
// Collapse All over them, each timed several times (the best and the median printed).
//   tree_rows_bench SOURCE_DIR TARGET_DIR [ROUNDS=7]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/comparison.h"
#include "core/tree_rows.h"

using dirtwin::core::Comparison;
using dirtwin::core::MatchMode;
using dirtwin::core::ReadListing;
using dirtwin::core::Side;
using dirtwin::core::TreeRows;

namespace {

// Times step, each round after prepare (not timed).
void Time(
    const char* what, int rounds, const std::function<void()>& step,
    const std::function<void()>& prepare = [] {}) {
  std::vector<double> seconds;
  for (int r = 0; r < rounds; ++r) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    step();
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("%-14s best %.4f s  median %.4f s\n", what, seconds.front(),
              seconds[seconds.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tree_rows_bench SOURCE_DIR TARGET_DIR [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
  Comparison comparison;
  comparison.AddListing(Side::kSource,
                        ReadListing(std::string(argv[1]) + "/*.*", nullptr, false, true, true));
  comparison.AddListing(Side::kTarget,
                        ReadListing(std::string(argv[2]) + "/*.*", nullptr, false, true, true));
  comparison.Match(MatchMode::kAllFiles);
  TreeRows rows;
  Time("build", rounds, [&] { rows.Build(comparison); });
  std::printf("%zu rows, %zu folders, %zu different\n", rows.Count(), rows.Folders().size(),
              rows.DifferentRows());
  // Each from the other state, as the menu's commands are used.
  Time(
      "collapse all", rounds, [&] { rows.CollapseAll(); }, [&] { rows.ExpandAll(); });
  Time(
      "expand all", rounds, [&] { rows.ExpandAll(); }, [&] { rows.CollapseAll(); });
  std::printf("collapsed rows %zu\n", (rows.CollapseAll(), rows.Count()));
  return 0;
}
