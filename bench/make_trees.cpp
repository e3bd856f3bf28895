// Makes a pair of large trees of realistic folder and file names for the benchmarks:
//   make_trees SOURCE_DIR TARGET_DIR FILES FOLDERS [SHARED_PERCENT=90] [CHANGED_PERCENT=10]
// Each tree gets FILES files spread over FOLDERS folders (the side's own folder among them),
// folders nested about four deep with up to 20 subfolders each. SHARED_PERCENT of the source
// paths also exist in the target (a few with a folder in another letter case), and
// CHANGED_PERCENT of those carry another modification time; the rest of the target's files
// have paths of their own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "generated_files.h"

namespace {

using dirtwin::bench::kExtensions;
using dirtwin::bench::kWords;
using dirtwin::bench::MakeFile;

constexpr size_t kFanOut = 20;

std::string FileName(std::mt19937_64& random, size_t index) {
  std::string name = kWords[random() % std::size(kWords)];
  switch (random() % 3) {
    case 0:
      name += "_" + std::to_string(20100101 + random() % 150000) + "_" + std::to_string(index);
      break;
    case 1:
      name += " (" + std::to_string(index) + ")";
      break;
    default:
      name += std::to_string(index);
  }
  return name + kExtensions[random() % std::size(kExtensions)];
}

std::string FolderName(std::mt19937_64& random, size_t index) {
  switch (random() % 3) {
    case 0:
      return std::to_string(2000 + random() % 25) + "-" + std::to_string(index);
    case 1:
      return std::string(kWords[random() % std::size(kWords)]) + " " + std::to_string(index);
    default:
      return std::string(kWords[random() % std::size(kWords)]) + std::to_string(index);
  }
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: make_trees SOURCE_DIR TARGET_DIR FILES FOLDERS [SHARED%%] [CHANGED%%]\n");
    return 2;
  }
  const std::string source = argv[1], target = argv[2];
  const size_t files = std::strtoul(argv[3], nullptr, 10);
  const size_t folders = std::max<size_t>(1, std::strtoul(argv[4], nullptr, 10));
  const unsigned shared = argc > 5 ? static_cast<unsigned>(std::atoi(argv[5])) : 90;
  const unsigned changed = argc > 6 ? static_cast<unsigned>(std::atoi(argv[6])) : 10;
  std::mt19937_64 random(42);

  // Folder k below folder (k - 1) / kFanOut: a full tree, about log20(FOLDERS) deep. Each
  // folder has its path on both sides; one in twenty is spelt in capitals on the target.
  std::vector<std::string> source_dirs{source}, target_dirs{target};
  for (size_t k = 1; k < folders; ++k) {
    const std::string name = FolderName(random, k);
    const size_t parent = (k - 1) / kFanOut;
    source_dirs.push_back(source_dirs[parent] + "/" + name);
    target_dirs.push_back(target_dirs[parent] + "/" + (random() % 20 == 0 ? Upper(name) : name));
  }
  for (const auto* dirs : {&source_dirs, &target_dirs}) {
    for (const std::string& dir : *dirs) std::filesystem::create_directories(dir);
  }

  const time_t base = 1420070400;  // 2015
  for (size_t i = 0; i < files; ++i) {
    const size_t folder = random() % folders;
    const std::string name = FileName(random, i);
    const off_t size = static_cast<off_t>(random() % 5000000);
    time_t mtime = base + static_cast<time_t>(random() % 315360000);
    const std::string path = source_dirs[folder] + "/" + name;
    if (!MakeFile(path, size, mtime)) {
      std::perror(path.c_str());
      return 1;
    }
    std::string target_path;
    if (random() % 100 < shared) {
      if (random() % 100 < changed) mtime += 3600 + static_cast<time_t>(random() % 100000);
      target_path = target_dirs[folder] + "/" + name;
    } else {
      target_path = target_dirs[random() % folders] + "/t-" + FileName(random, files + i);
    }
    if (!MakeFile(target_path, size, mtime)) {
      std::perror(target_path.c_str());
      return 1;
    }
  }
  return 0;
}
