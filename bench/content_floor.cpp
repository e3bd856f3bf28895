// The floor of a comparison by content: both files of every name the two folders share read in
// 1 MiB blocks and compared with memcmp on 8 threads, nothing else (no listing, no sort).
// Prints how many pairs differ. Usage: content_floor SOURCE_DIR TARGET_DIR
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBlock = size_t{1} << 20;
constexpr int kThreads = 8;

// Whether the two files hold the same bytes; false also where either cannot be read.
bool SameBytes(const std::string& a, const std::string& b, char* buffer_a, char* buffer_b) {
  const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
  const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  while (same) {
    const ssize_t na = ::read(fa, buffer_a, kBlock);
    const ssize_t nb = ::read(fb, buffer_b, kBlock);
    if (na != nb || na < 0) same = false;
    if (na <= 0) break;
    if (std::memcmp(buffer_a, buffer_b, static_cast<size_t>(na)) != 0) same = false;
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: content_floor SOURCE_DIR TARGET_DIR\n");
    return 2;
  }
  const std::string source = argv[1], target = argv[2];
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(source.c_str())) {
    while (dirent* d = ::readdir(dir)) {
      if (d->d_name[0] != '.') names.emplace_back(d->d_name);
    }
    ::closedir(dir);
  }
  std::atomic<size_t> next = 0, differ = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      auto a = std::make_unique<char[]>(kBlock), b = std::make_unique<char[]>(kBlock);
      for (size_t i = next++; i < names.size(); i = next++) {
        if (!SameBytes(source + "/" + names[i], target + "/" + names[i], a.get(), b.get())) {
          ++differ;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::printf("%zu pairs, %zu differ\n", names.size(), differ.load());
  return 0;
}
