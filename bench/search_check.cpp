// The directory search against a plain readdir on large directories, too slow for the test
// suite (a million names on ext4, millions on tmpfs): the same names in the same order, each
// once, and how the directory was read.
//   search_check DIR...
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dir_search.h"

namespace {

using dirtwin::platform::SearchResult;

// Each chunk put at its place, every place filled once.
class Places : public dirtwin::platform::SearchSink {
 public:
  void Found(size_t count) override {
    names_.resize(count);
    filled_.assign(count, 0);
  }
  void Take(std::vector<SearchResult>& chunk, size_t first, size_t) override {
    for (size_t k = 0; k < chunk.size(); ++k) {
      names_[first + k] = std::move(chunk[k].name);
      ++filled_[first + k];
    }
  }
  bool EachOnce() const {
    for (char n : filled_) {
      if (n != 1) return false;
    }
    return true;
  }
  const std::vector<std::string>& Names() const { return names_; }

 private:
  std::vector<std::string> names_;
  std::vector<char> filled_;
};

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  for (int a = 1; a < argc; ++a) {
    const std::string dir = argv[a];
    Places places;
    bool by_ranges = false;
    const auto start = std::chrono::steady_clock::now();
    const std::error_code error = dirtwin::platform::SearchDirectory(
        dir + "/*.*", places, nullptr, dirtwin::platform::ReadPlan{}, &by_ranges);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::vector<std::string> plain;
    if (DIR* stream = ::opendir(dir.c_str())) {
      while (dirent* d = ::readdir(stream)) {
        const std::string name = d->d_name;
        if (name != "." && name != "..") plain.push_back(name);
      }
      ::closedir(stream);
    }
    const bool same = !error && places.EachOnce() && places.Names() == plain;
    std::printf("%s: %zu names, %s, %.0f ms: %s\n", dir.c_str(), places.Names().size(),
                by_ranges ? "by hash ranges" : "in one pass", ms,
                same ? "as readdir" : "DIFFERS from readdir");
    if (!same) status = 1;
  }
  return status;
}
