// Makes a pair of large directories of realistic file names for the benchmarks:
//   make_tree SOURCE_DIR TARGET_DIR COUNT [SHARED_PERCENT=90] [CHANGED_PERCENT=10]
// Each directory gets COUNT files; SHARED_PERCENT of the source names also exist in the target
// (some in another letter case), and CHANGED_PERCENT of those carry another modification time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "generated_files.h"

namespace {

using dirtwin::bench::kExtensions;
using dirtwin::bench::kWords;
using dirtwin::bench::MakeFile;

// Fills two directories with generated files that agree in part, drawing names, sizes, times and
// all choices from one generator with a fixed seed. The same arguments therefore give the same
// names, sizes and times, while one more or one fewer draw changes everything after it. The index
// built into each name keeps the names within a directory distinct, whatever words are drawn.
std::string MakeName(std::mt19937_64& random, size_t index) {
  std::string name = kWords[random() % std::size(kWords)];
  switch (random() % 4) {
    case 0:
      name += "_" + std::to_string(20100101 + random() % 150000) + "_" + std::to_string(index);
      break;
    case 1:
      name += " " + std::string(kWords[random() % std::size(kWords)]) + " (" +
              std::to_string(index) + ")";
      break;
    case 2:
      name += "-" + std::to_string(index) + "-v" + std::to_string(random() % 9);
      break;
    default:
      name += std::to_string(index);
  }
  return name + kExtensions[random() % std::size(kExtensions)];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_tree SOURCE_DIR TARGET_DIR COUNT [SHARED%%] [CHANGED%%]\n");
    return 2;
  }
  std::string source = argv[1], target = argv[2];
  size_t count = std::strtoul(argv[3], nullptr, 10);
  unsigned shared = argc > 4 ? std::atoi(argv[4]) : 90;
  unsigned changed = argc > 5 ? std::atoi(argv[5]) : 10;
  // Directories that exist are kept with their contents, so exactly COUNT files result only if
  // they start out empty.
  std::filesystem::create_directories(source);
  std::filesystem::create_directories(target);
  std::mt19937_64 random(42);
  const time_t base = 1420070400;  // 2015
  for (size_t i = 0; i < count; ++i) {
    std::string name = MakeName(random, i);
    off_t size = static_cast<off_t>(random() % 5000000);
    time_t mtime = base + static_cast<time_t>(random() % 315360000);
    if (!MakeFile(source + "/" + name, size, mtime)) {
      std::perror(name.c_str());
      return 1;
    }
    std::string target_name = name;
    // With 90, the remainders 0 to 89 share the name; 0 shares none and 100 all.
    if (random() % 100 < shared) {
      if (random() % 20 == 0) {
        // Works byte by byte in the default C locale, so just ASCII letters change: Résumé7.txt
        // becomes RéSUMé7.TXT.
        for (char& c : target_name)
          c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      // Later by 3600 to 103599 seconds, so never by zero.
      if (random() % 100 < changed) mtime += 3600 + static_cast<time_t>(random() % 100000);
    } else {
      // Source indexes end at count - 1, so these start beyond them: with COUNT 1000, i = 5 gives
      // 1005.
      target_name = "t-" + MakeName(random, count + i);
    }
    if (!MakeFile(target + "/" + target_name, size, mtime)) {
      std::perror(target_name.c_str());
      return 1;
    }
  }
  return 0;
}
