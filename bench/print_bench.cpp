// The listing file and the printed listing against a floor: the listing text made in memory and
// written in one call. A table of N rows like a real comparison, two of three rows pairs:
//   print_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QPrinter>
#include <cstdlib>
#include <deque>
#include <string>

#include "core/comparison_table.h"
#include "listing/listing_file.h"
#include "listing/listing_lines.h"
#include "listing_print/printer_output.h"
#include "platform/dos_time.h"
#include "tests/support/table_builder.h"

namespace {

// Only handed to the listing calls as strings; the rows come from MakeTable, not from these
// folders.
const std::string kSource = "/home/user/projects/source/*.*";
const std::string kTarget = "/home/user/projects/target/*.*";

std::string OutputPath(const char* name) {
  // An empty TMPDIR counts as unset; otherwise the path would become "/" + name, a file in the
  // root directory.
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
}

// An entry for the tables to point at; entries live as long as the program.
const dirtwin::core::FileEntry* Entry(const std::string& name, uint32_t stamp) {
  static dirtwin::core::TextStore bytes;
  // A deque, because emplace_back leaves references to its existing elements valid. A vector would
  // move the entries as it grows and leave earlier rows pointing at freed memory. Each MakeTable
  // call adds to it and nothing is removed.
  static std::deque<dirtwin::core::FileEntry> entries;
  dirtwin::core::FileEntry& entry = entries.emplace_back();
  dirtwin::core::FileFacts facts;
  facts.identity.size = 12345;
  bytes.Store(name, {}, stamp, facts, entry);
  return &entry;
}

// Row i has only a first entry when i % 3 is 0, so 100000 rows hold 66666 pairs. In a pair the
// second stamp is always stamp + 1: for i = 1 both stamps are equal, for i = 2 the first is one
// higher.
dirtwin::core::ComparisonTable MakeTable(int rows) {
  dirtwin::core::ComparisonTable table;
  for (int i = 0; i < rows; ++i) {
    // Every fourth name long enough to wrap.
    std::string name = "document " + std::to_string(i) + (i % 4 ? ".txt" : std::string(40, 'x'));
    const uint32_t stamp = dirtwin::platform::PackDosDateTime(1998, 3, 5, 14, 7, 0);
    dirtwin::testing::AppendRow(table, Entry(name, stamp + i % 3),
                                i % 3 ? Entry(name, stamp + 1) : nullptr);
  }
  dirtwin::testing::LowerRowCount(table);
  return table;
}

// The table is built before the loop, so only making the text, opening, writing and closing are
// timed.
void BM_FloorTextInOneWrite(benchmark::State& state) {
  const auto table = MakeTable(static_cast<int>(state.range(0)));
  const std::string path = OutputPath("dirtwin-print-bench-floor.txt");
  for (auto _ : state) {
    const std::string text = dirtwin::listing::ListingText(kSource, kTarget, table);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // A short write counts as a failure too, since nothing here writes the remainder. The cast
    // keeps the comparison signed, so a result of -1 is seen as a mismatch.
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      state.SkipWithError("write failed");
    }
    ::close(fd);
    state.counters["bytes"] = static_cast<double>(text.size());
  }
  ::unlink(path.c_str());
}

void BM_ListingFile(benchmark::State& state) {
  const auto table = MakeTable(static_cast<int>(state.range(0)));
  const std::string path = OutputPath("dirtwin-print-bench.txt");
  for (auto _ : state) {
    // Made anew in each iteration, so setting up and closing the output are part of the measured
    // time.
    dirtwin::listing::ListingFile file(path);
    dirtwin::listing::WriteListing(file, kSource, kTarget, table, false);
    file.Close();
  }
  ::unlink(path.c_str());
}

void BM_PrinterToPdf(benchmark::State& state) {
  const auto table = MakeTable(static_cast<int>(state.range(0)));
  const std::string path = OutputPath("dirtwin-print-bench.pdf");
  // Printer and font are prepared once, outside the timing; each iteration puts a new
  // PrinterOutput on the same printer.
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  QFont font(QStringLiteral("Courier New"));
  font.setFixedPitch(true);
  font.setBold(true);
  font.setPointSize(9);
  for (auto _ : state) {
    dirtwin::listing::PrinterOutput out(printer);
    out.SetFont(font);
    dirtwin::listing::WriteListing(out, kSource, kTarget, table, true);
    out.Close();
    // Overwritten each time, so the last iteration's page count is reported.
    state.counters["pages"] = out.Page();
  }
  ::unlink(path.c_str());
}

// Both text benchmarks use the same row count, so their times compare directly; the PDF runs use
// fewer rows and compare only per row.
BENCHMARK(BM_FloorTextInOneWrite)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingFile)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrinterToPdf)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Reads the platform variable as it is constructed, so the variable is set first, and QPrinter
  // needs the application to exist before the benchmarks run.
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
