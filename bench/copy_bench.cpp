// Copy speed against cp on the same file system, timed in the same run:
//   one large file: the copy primitive vs `cp --preserve=timestamps`;
//   many small files: the whole Copy command (confirmation answered, relisting included)
//   vs `cp -p` of the same files, or `rsync -a` into an empty folder with --peer rsync.
// Usage: copy_bench [--dir DIR] [--file-mib N] [--files N] [--file-kib N] [--rounds N]
//                   [--small-bytes MIN-MAX] [--peer cp|rsync]
// 0 for --file-mib or --files leaves that part out; --small-bytes gives the small files sizes
// spread between MIN and MAX bytes in place of --file-kib.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/comparison.h"
#include "fileops/file_commands.h"
#include "fileops/file_primitives.h"
#include "fileops/relister.h"
#include "platform/message_box.h"

// Handed to posix_spawnp so that cp and rsync run with this program's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Both sides listed again after the command, as the window lists them.
class BenchRelister : public dirtwin::fileops::Relister {
 public:
  // Holds the comparison by reference, so the comparison must outlive it; main declares it first
  // in each round.
  BenchRelister(dirtwin::core::Comparison& comparison, std::string source, std::string target)
      : comparison_(comparison), source_(std::move(source)), target_(std::move(target)) {}
  void ListBothSides() override {
    comparison_.ListBothSides(source_, target_);
    comparison_.Match(comparison_.Mode());
  }

 private:
  dirtwin::core::Comparison& comparison_;
  std::string source_, target_;
};
using Clock = std::chrono::steady_clock;

// The steady clock is not moved when the system time is set, so a difference is never negative.
double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Exits at once with status 2, so main's last step, which removes the temporary folder, is not
// reached.
void Die(const std::string& what) {
  std::fprintf(stderr, "copy_bench: %s\n", what.c_str());
  std::exit(2);
}

// Runs a program by its argument list (no shell); dies unless it exits 0.
void Run(const std::vector<std::string>& args) {
  // The pointers lead into the strings of args, which stay alive until the call returns; the null
  // at the end closes the list.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    Die("spawn " + args[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die(args[0] + " failed");
}

void WriteFile(const std::string& path, size_t size, unsigned seed) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) Die("create " + path);
  // Filled once, on the first call, and the same in every run, so the files' contents repeat from
  // run to run.
  static const std::vector<char> pattern = [] {
    std::vector<char> b(1 << 20);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 2654435761u) >> 11);
    return b;
  }();
  std::vector<char> block(pattern.begin(), pattern.begin() + std::min(size, pattern.size()));
  size_t left = size;
  while (left > 0) {
    size_t n = std::min(left, block.size());
    // The first byte changes with each block, so blocks that follow one another differ. A size of
    // 0 gives an empty block, but then the loop does not run and block[0] is not touched.
    block[0] = static_cast<char>(seed++);
    if (std::fwrite(block.data(), 1, n, f) != n) Die("write " + path);
    left -= n;
  }
  // Buffered bytes may be written only here, so a full disk can first show as a failed fclose.
  if (std::fclose(f) != 0) Die("close " + path);
}

// Takes a copy to sort. Of an even count it gives the upper middle value: with 4 times, the third.
// The list must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Has waiting writes put to disk before the clock starts, so that one copy does not pay for the
// work before it. It does not empty the page cache.
void Settle() { ::sync(); }

// The gauge of a window nobody looks at.
class NullGauge : public dirtwin::fileops::ProgressGauge {
 public:
  void SetMaxValue(int64_t max_value) override { max_ = max_value; }
  int64_t Progress() const override { return progress_; }
  void SetProgress(int64_t progress) override {
    // Until SetMaxValue is called max_ is 0, so any progress is held at 0.
    progress_ = std::clamp<int64_t>(progress, 0, max_);
  }
  void SetVisible(bool) override {}

 private:
  int64_t max_ = 0;
  int64_t progress_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  size_t file_mib = 1024;
  int files = 10000;
  size_t file_kib = 4;
  int rounds = 5;
  size_t small_min = 0, small_max = 0;  // 0: every small file file_kib KiB
  std::string peer = "cp";
  // Every flag takes a value, hence the steps of two.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--dir") {
      base = argv[i + 1];
    } else if (flag == "--file-mib") {
      file_mib = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (flag == "--files") {
      files = std::atoi(argv[i + 1]);
    } else if (flag == "--file-kib") {
      file_kib = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (flag == "--rounds") {
      // At least one round, since Median reads an element of the list the rounds fill.
      rounds = std::max(1, std::atoi(argv[i + 1]));
    } else if (flag == "--small-bytes") {
      char* end = nullptr;
      small_min = std::strtoull(argv[i + 1], &end, 10);
      // strtoull stops at the first byte that is no digit, which for "100-5000" is the '-'; the
      // second number starts right after it.
      if (*end != '-') Die("--small-bytes MIN-MAX");
      small_max = std::strtoull(end + 1, nullptr, 10);
      // A minimum of 0 is refused because 0 means that --file-kib applies. A maximum below the
      // minimum would spoil the modulo that spreads the sizes.
      if (small_min == 0 || small_max < small_min) Die("--small-bytes MIN-MAX");
    } else if (flag == "--peer") {
      peer = argv[i + 1];
      if (peer != "cp" && peer != "rsync") Die("--peer cp|rsync");
    } else {
      Die("unknown flag " + flag);
    }
  }
  std::string templ = base + "/copy-bench-XXXXXX";
  // mkdtemp writes the real name over the X's in place, so templ names the new folder afterwards.
  if (!mkdtemp(templ.data())) Die("mkdtemp in " + base);
  const fs::path root = templ;
  // Stands in for the user: a confirmation is accepted, and a box of another kind ends the run, so
  // a copy that reports trouble is never timed as a good one.
  dirtwin::platform::SetMessageBoxHandler([](const dirtwin::platform::BoxRequest& box) {
    if (box.kind != dirtwin::platform::BoxKind::kConfirmation) Die("box: " + box.text);
    return dirtwin::platform::BoxAnswer::kOk;
  });
  std::printf("file system of %s, %d rounds, medians\n", root.c_str(), rounds);

  // One large file.
  if (file_mib > 0) {
    const std::string src = (root / "large.bin").string();
    const std::string by_cp = (root / "large.cp").string();
    const std::string by_us = (root / "large.us").string();
    const size_t size = file_mib << 20;
    WriteFile(src, size, 1);
    std::vector<double> cp_times, our_times;
    // Both copies run in each round, so a change in the machine's load tends to touch both. Old
    // targets are removed and synced before the clock starts, so each copy creates a new file.
    for (int r = 0; r < rounds; ++r) {
      fs::remove(by_cp);
      Settle();
      auto start = Clock::now();
      // The time includes starting the cp process and waiting for its end.
      Run({"cp", "--preserve=timestamps", src, by_cp});
      cp_times.push_back(Seconds(start));
      fs::remove(by_us);
      Settle();
      start = Clock::now();
      if (!dirtwin::fileops::CopyFileChecked(src, by_us)) Die("copy failed");
      our_times.push_back(Seconds(start));
    }
    // Throughput is size over time, so the ratio of ours to cp's is cp / us: 1.00 s for cp and
    // 1.25 s for us give 0.80. Higher is better here.
    const double cp = Median(cp_times), us = Median(our_times);
    const double mib = static_cast<double>(size) / (1 << 20);
    std::printf(
        "%zu MiB file: cp --preserve=timestamps %.3f s (%.0f MiB/s), CopyFileChecked %.3f s "
        "(%.0f MiB/s); throughput ratio %.2f (want >= 0.90)\n",
        file_mib, cp, mib / cp, us, mib / us, cp / us);
    fs::remove(src);
    fs::remove(by_cp);
    fs::remove(by_us);
  }

  // Many small files.
  if (files > 0) {
    const fs::path src = root / "src";
    const fs::path dst_cp = root / "dst_cp";
    const fs::path dst_us = root / "dst_us";
    fs::create_directory(src);
    std::vector<std::string> cp_args = {"cp", "-p"};
    for (int i = 0; i < files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "file%05d.dat", i);
      // With 100-199 the span is 100: file 0 gets 100 bytes, file 1 gets 100 + 7919 % 100 = 119,
      // file 2 gets 138. The sizes are the same in every run.
      const size_t size =
          small_min > 0 ? small_min + (static_cast<size_t>(i) * 7919) % (small_max - small_min + 1)
                        : file_kib << 10;
      WriteFile((src / name).string(), size, static_cast<unsigned>(i));
      cp_args.push_back((src / name).string());
    }
    // With -t the target is named apart from the files, so it can stand last, where each round
    // sets it through back().
    cp_args.push_back("-t");
    cp_args.push_back("");  // the target, set per round
    std::vector<double> cp_times, our_times, relist_times;
    for (int r = 0; r < rounds; ++r) {
      fs::remove_all(dst_cp);
      fs::create_directory(dst_cp);
      cp_args.back() = dst_cp.string();
      Settle();
      auto start = Clock::now();
      if (peer == "rsync") {
        // The '/' after the source makes rsync copy what the folder holds, not the folder itself.
        Run({"rsync", "-a", src.string() + "/", dst_cp.string() + "/"});
      } else {
        Run(cp_args);
      }
      cp_times.push_back(Seconds(start));

      fs::remove_all(dst_us);
      fs::create_directory(dst_us);
      dirtwin::core::Comparison comparison;
      BenchRelister relister(comparison, src.string() + "/*.*", dst_us.string() + "/*.*");
      // This first listing is outside the timing; the command then works on entries already listed
      // and marked.
      relister.ListBothSides();
      dirtwin::core::ComparisonTable& table = comparison.Table();
      table.MarkAll(dirtwin::core::Side::kSource);
      NullGauge gauge;
      Settle();
      start = Clock::now();
      // SelectionOf is evaluated after the clock starts, so building the selection counts as part
      // of the command.
      dirtwin::fileops::CopyMove(dirtwin::fileops::Transfer::kCopy,
                                 dirtwin::fileops::SelectionOf(comparison, src.string() + "/*.*",
                                                               dst_us.string() + "/*.*"),
                                 gauge, relister);
      our_times.push_back(Seconds(start));
      // The target was empty when listed before, so this count can be right only if the command
      // has listed again through relister.
      if (comparison.List(dirtwin::core::Side::kTarget).Count() != static_cast<size_t>(files))
        Die("not all copied");
      // The relisting's share of the command, for the reader of the figures.
      start = Clock::now();
      // One more listing, timed alone; its time is printed but not taken off the command's.
      relister.ListBothSides();
      relist_times.push_back(Seconds(start));
    }
    // The ratio here is time, us / cp, the other way round from the large file: lower is better.
    const double cp = Median(cp_times), us = Median(our_times);
    std::printf("(of which listing both sides again: %.3f s)\n", Median(relist_times));
    const std::string sizes =
        small_min > 0 ? std::to_string(small_min) + "-" + std::to_string(small_max) + " bytes"
                      : std::to_string(file_kib) + " KiB";
    std::printf("%d files of %s: %s %.3f s, Copy command %.3f s; time ratio %.2f %s\n", files,
                sizes.c_str(), peer == "rsync" ? "rsync -a" : "cp -p", cp, us, us / cp,
                peer == "rsync" ? "(want <= 1.00)" : "(want <= 1.50)");
  }
  fs::remove_all(root);
  return 0;
}
