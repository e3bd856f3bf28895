// Listing, sorting and matching on large real directories made by make_tree:
//   listing_bench --source DIR --target DIR
#include <benchmark/benchmark.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <string>

#include "core/comparison.h"
#include "listing/listing_lines.h"
#include "platform/dir_search.h"
#include "platform/dos_time.h"
#include "platform/name_collator.h"

namespace {

// Times the stages between reading a directory and producing the listing text, one benchmark per
// stage. Where a stage needs earlier results, they are prepared before the timed loop and so stay
// out of its figure. The benchmark functions receive nothing but their State, so the two
// directories are globals, which main sets before it starts the run. Results are handed to
// DoNotOptimize where the compiler could otherwise drop the work.
std::string source_dir = "/tmp/dirtwin-bench/src-100000";
std::string target_dir = "/tmp/dirtwin-bench/dst-100000";

using dirtwin::core::Side;

// The side is cleared first, so a repeated call replaces the listing and does not add to it.
void List(dirtwin::core::Comparison& c, Side side, const std::string& dir) {
  c.ClearSide(side);
  c.AddListing(side, dirtwin::core::ReadListing(dir + "/*.*"));
}

void BM_SearchDirectory(benchmark::State& state) {
  for (auto _ : state) {
    // A new vector in each iteration, so the cost of growing it is part of the figure.
    std::vector<dirtwin::platform::SearchResult> results;
    dirtwin::platform::SearchDirectory(source_dir + "/*.*", results);
    benchmark::DoNotOptimize(results.data());
    state.counters["entries"] = static_cast<double>(results.size());
  }
}

void BM_LoadDirOneSide(benchmark::State& state) {
  dirtwin::core::Comparison c;
  for (auto _ : state) List(c, Side::kSource, source_dir);
  state.counters["entries"] = static_cast<double>(c.List(Side::kSource).Count());
}

// Sorting a listing's entries (reversed, so the sort has work to do) on all cores.
void BM_SortBatch(benchmark::State& state) {
  dirtwin::core::Comparison c;
  List(c, Side::kSource, source_dir);
  std::vector<dirtwin::core::FileEntry> entries = c.List(Side::kSource).Entries();
  std::reverse(entries.begin(), entries.end());
  for (auto _ : state) {
    // The sort works in place, so each iteration needs its own reversed copy; making that copy is
    // included in the time.
    std::vector<dirtwin::core::FileEntry> batch = entries;
    dirtwin::core::SortDistinctEntries(batch);
    benchmark::DoNotOptimize(batch.data());
  }
}

void BM_SortKeys(benchmark::State& state) {
  dirtwin::core::Comparison c;
  List(c, Side::kSource, source_dir);
  const auto& collator = dirtwin::platform::DefaultCollator();
  for (auto _ : state) {
    size_t total = 0;
    // Declared outside the loop over the entries, so the string passed to Joined can keep its
    // capacity from name to name.
    std::string joined;
    for (const auto& e : c.List(Side::kSource).Entries())
      total += collator.SortKey(e.name().Joined(joined)).size();
    benchmark::DoNotOptimize(total);
  }
}

// What the process's collator costs to make, its ASCII weights taken from ICU included.
void BM_CollatorStartup(benchmark::State& state) {
  // Benchmark arguments are integers, so the locale is chosen by index: 1 takes de_DE, 2 takes
  // sv_SE.
  const char* locale = state.range(0) == 0 ? "" : state.range(0) == 1 ? "de_DE" : "sv_SE";
  for (auto _ : state) {
    dirtwin::platform::NameCollator collator(locale);
    benchmark::DoNotOptimize(&collator);
  }
  state.SetLabel(*locale ? locale : "root");
}

// A million modification times over ten years to local DOS stamps, as one listing thread
// converts them (a fresh converter each time, its lookups of the days included).
void BM_LocalTimes(benchmark::State& state) {
  std::vector<int64_t> times(1000000);
  // A fixed start value gives the same times in every run, which keeps runs comparable.
  uint64_t random = 7;
  for (int64_t& t : times) {
    random = random * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short periods, so the upper 31 are used. The
    // remainder stays below 315360000 seconds, which is 3650 days of 86400.
    t = 1420070400 + static_cast<int64_t>((random >> 33) % 315360000);
  }
  for (auto _ : state) {
    dirtwin::platform::LocalTimeConverter converter;
    uint64_t sum = 0;
    for (int64_t t : times) sum += converter.ToDos(t);
    benchmark::DoNotOptimize(sum);
  }
}

void BM_Match(benchmark::State& state) {
  dirtwin::core::Comparison c;
  List(c, Side::kSource, source_dir);
  List(c, Side::kTarget, target_dir);
  // The argument is cast unchecked, so the values registered below, 0 to 2, have to be valid
  // modes.
  const auto mode = static_cast<dirtwin::core::MatchMode>(state.range(0));
  for (auto _ : state) c.Match(mode);
  state.counters["rows"] = c.Table().RowCount();
  // Read after the loop, so it describes the table of the last match. The cast keeps the fraction
  // of a byte.
  state.counters["table_bytes_per_row"] =
      static_cast<double>(c.Table().FootprintBytes()) / c.Table().RowCount();
}

void BM_ListingText(benchmark::State& state) {
  dirtwin::core::Comparison c;
  List(c, Side::kSource, source_dir);
  List(c, Side::kTarget, target_dir);
  // The text is made from the table, so the match has to come first; it is not timed.
  c.Match(dirtwin::core::MatchMode::kAllFiles);
  for (auto _ : state) {
    std::string text = dirtwin::listing::ListingText(source_dir, target_dir, c.Table());
    benchmark::DoNotOptimize(text.data());
  }
}

BENCHMARK(BM_SearchDirectory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDirOneSide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollatorStartup)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalTimes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Match)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // Steps by one, not by pairs, so the two flags may stand anywhere among the benchmark library's
  // own. If a flag is repeated, the last one counts.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--source") == 0) source_dir = argv[i + 1];
    if (std::strcmp(argv[i], "--target") == 0) target_dir = argv[i + 1];
  }
  // Takes the library's flags out of argv. The two directory flags remain there, and nothing here
  // reports them as unknown.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
