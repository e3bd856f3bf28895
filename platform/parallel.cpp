#include "platform/parallel.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace dirtwin::platform {
namespace {
constexpr size_t kMaxWorkers = 8;

// Threads kept for the process's life, which take ranges of the calls in progress: a listing
// makes dozens of calls, and starting threads for each cost more than a small call's work.
// A caller runs its first range itself, then takes whatever ranges no thread has taken, and
// waits only for ranges already running; so a call within a range always finishes, even with
// every thread busy. A forked child has none of the threads, and may have inherited the lock
// held: it runs its ranges alone, without the pool.
class RangePool {
 public:
  bool InThisProcess() const { return getpid() == owner_; }

  struct Call {
    const std::function<void(size_t, size_t, size_t)>* job;
    size_t count, per, ranges;
    size_t next = 1;     // the next range not taken; range 0 is the caller's
    size_t running = 0;  // ranges taken by pool threads and not yet done
  };

  void Run(Call& call) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (threads_.empty()) {
        for (size_t t = 1; t < WorkerCount(kMaxWorkers, 1); ++t) {
          threads_.emplace_back([this] { Serve(); });
        }
      }
      calls_.push_back(&call);
    }
    wake_.notify_all();
    RunRange(call, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    while (call.next < call.ranges) {
      const size_t range = call.next++;
      lock.unlock();
      RunRange(call, range);
      lock.lock();
    }
    Forget(call);
    done_.wait(lock, [&call] { return call.running == 0; });
  }

  static void RunRange(const Call& call, size_t range) {
    const size_t begin = std::min(call.count, range * call.per);
    const size_t end = std::min(call.count, begin + call.per);
    (*call.job)(begin, end, range);
  }

 private:
  // Off the list of calls with ranges to take; under the lock.
  void Forget(const Call& call) {
    const auto found = std::find(calls_.begin(), calls_.end(), &call);
    if (found != calls_.end()) calls_.erase(found);
  }

  [[noreturn]] void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !calls_.empty(); });
      Call& call = *calls_.front();
      if (call.next >= call.ranges) {
        Forget(call);
        continue;
      }
      const size_t range = call.next++;
      ++call.running;
      lock.unlock();
      RunRange(call, range);
      lock.lock();
      if (--call.running == 0) done_.notify_all();
    }
  }

  const pid_t owner_ = getpid();
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Call*> calls_;
  std::vector<std::thread> threads_;
};

// Never destroyed: its threads wait for work until the process ends, and a call made while
// static objects are destroyed still finds it.
RangePool& Pool() {
  static RangePool* pool = new RangePool;
  return *pool;
}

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
  const size_t workers = WorkerCount(count, min_chunk);
  if (workers <= 1) {
    if (count > 0) job(0, count, 0);
    return;
  }
  RangePool::Call call{&job, count, (count + workers - 1) / workers, workers};
  RangePool& pool = Pool();
  if (pool.InThisProcess()) {
    pool.Run(call);
    return;
  }
  for (size_t range = 0; range < workers; ++range) RangePool::RunRange(call, range);
}

}  // namespace dirtwin::platform
