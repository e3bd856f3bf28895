#include "platform/parallel.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace dirtwin::platform {
namespace {
constexpr size_t kMaxWorkers = 8;
}  // namespace

size_t MaxWorkers() { return kMaxWorkers; }

size_t WorkerCount(size_t count, size_t min_chunk) {
  // A few threads are enough: the stat calls of one directory stop scaling beyond them.
  size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  size_t by_size = min_chunk ? count / min_chunk : count;
  return std::max<size_t>(1, std::min({hardware, by_size, kMaxWorkers}));
}

void ParallelRanges(size_t count, size_t min_chunk,
                    const std::function<void(size_t, size_t, size_t)>& job) {
  size_t workers = WorkerCount(count, min_chunk);
  if (workers <= 1) {
    if (count > 0) job(0, count, 0);
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  size_t per = (count + workers - 1) / workers;
  for (size_t w = 1; w < workers; ++w) {
    size_t begin = std::min(count, w * per);
    size_t end = std::min(count, begin + per);
    threads.emplace_back([&job, begin, end, w] { job(begin, end, w); });
  }
  job(0, std::min(count, per), 0);
  for (auto& t : threads) t.join();
}

}  // namespace dirtwin::platform
