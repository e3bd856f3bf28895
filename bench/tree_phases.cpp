// Where the time of a tree comparison goes: both trees read at once (walk, format and sort),
// each added to its list, then matched; the median of each phase over several runs.
//   tree_phases SOURCE_DIR TARGET_DIR [RUNS=10]
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include "core/comparison.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Sorts its own copy, so the caller's order stays. Needs at least one value; an even count gives
// the upper middle one: 10 runs take index 5, the sixth smallest.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tree_phases SOURCE_DIR TARGET_DIR [RUNS=10]\n");
    return 2;
  }
  std::setlocale(LC_ALL, "");  // as the program does
  const std::string source = std::string(argv[1]) + "/*.*";
  const std::string target = std::string(argv[2]) + "/*.*";
  const int runs = argc > 3 ? std::atoi(argv[3]) : 10;
  using dirtwin::core::Side;
  std::vector<double> read, add, match, total;
  size_t entries = 0, rows = 0;
  for (int run = 0; run < runs; ++run) {
    // New for each run, so that no run adds to or matches against the lists of the one before.
    dirtwin::core::Comparison comparison;
    const Clock::time_point start = Clock::now();
    // The async policy forces a second thread; the default one may put the call off until get(),
    // and the two trees would then be read in turn.
    std::future<dirtwin::core::Listing> other = std::async(std::launch::async, [&] {
      return dirtwin::core::ReadListing(target, nullptr, false, true);
    });
    dirtwin::core::Listing first = dirtwin::core::ReadListing(source, nullptr, false, true);
    // Waits for the other thread, so the read phase lasts as long as the slower of the two sides.
    dirtwin::core::Listing second = other.get();
    const Clock::time_point read_end = Clock::now();
    comparison.AddListing(Side::kSource, std::move(first));
    comparison.AddListing(Side::kTarget, std::move(second));
    const Clock::time_point add_end = Clock::now();
    comparison.Match(dirtwin::core::MatchMode::kDifferentFiles);
    const Clock::time_point match_end = Clock::now();
    read.push_back(Ms(start, read_end));
    add.push_back(Ms(read_end, add_end));
    match.push_back(Ms(add_end, match_end));
    // Kept as its own series because the median phases may come from different runs and need not
    // add up to the median total.
    total.push_back(Ms(start, match_end));
    // Overwritten in each run, so the counts printed are those of the last one.
    entries = comparison.List(Side::kSource).Count() + comparison.List(Side::kTarget).Count();
    rows = static_cast<size_t>(comparison.Table().RowCount());
  }
  std::printf("%zu entries, %zu rows; median of %d runs, ms:\n", entries, rows, runs);
  std::printf("read both %8.2f\nadd both  %8.2f\nmatch     %8.2f\ntotal     %8.2f\n", Median(read),
              Median(add), Median(match), Median(total));
  return 0;
}
