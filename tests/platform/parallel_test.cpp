// Ranges run on the kept threads: every index once, from any thread, within a range, and in a
// forked child that has none of the threads.
#include "platform/parallel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

namespace dirtwin::platform {
namespace {

// Runs a call and checks that its ranges cover [0, count) once each, and range 0 ran here.
void ExpectEachIndexOnce(size_t count, size_t min_chunk) {
  std::vector<std::atomic<int>> seen(count);
  std::atomic<bool> first_range_here{count == 0};
  const std::thread::id caller = std::this_thread::get_id();
  ParallelRanges(count, min_chunk, [&](size_t begin, size_t end, size_t range) {
    ASSERT_LE(begin, end);
    ASSERT_LE(end, count);
    if (range == 0 && begin == 0) first_range_here = std::this_thread::get_id() == caller;
    for (size_t i = begin; i < end; ++i) seen[i]++;
  });
  for (size_t i = 0; i < count; ++i) ASSERT_EQ(seen[i].load(), 1) << i << " of " << count;
  EXPECT_TRUE(first_range_here) << count;
}

TEST(ParallelRangesTest, EveryIndexOnceWhateverTheSize) {
  const std::pair<size_t, size_t> cases[] = {{0, 1},    {1, 1},       {2, 1},     {7, 1},
                                             {8, 1},    {9, 1},       {100, 30},  {1000, 1},
                                             {4097, 0}, {65536, 512}, {100003, 1}};
  for (int round = 0; round < 50; ++round) {
    for (const auto& [count, min_chunk] : cases) ExpectEachIndexOnce(count, min_chunk);
  }
}

TEST(ParallelRangesTest, CallsFromManyThreadsAndFromWithinARangeAllFinish) {
  std::vector<std::thread> callers;
  std::atomic<size_t> total{0};
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int round = 0; round < 40; ++round) {
        // Each outer range makes a call of its own while the others hold the threads.
        ParallelRanges(8, 1, [&](size_t begin, size_t end, size_t) {
          for (size_t i = begin; i < end; ++i) {
            ParallelRanges(1000, 1, [&](size_t b, size_t e, size_t) { total += e - b; });
          }
        });
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(total.load(), 4u * 40u * 8u * 1000u);
}

// Forked right after a call, while the threads may still hold the pool's lock.
TEST(ParallelRangesTest, AForkedChildFinishesWithoutTheThreads) {
  for (int round = 0; round < 40; ++round) {
    ExpectEachIndexOnce(1000, 1);  // the parent's threads are started and just done
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::atomic<size_t> done{0};
      ParallelRanges(1000, 1, [&](size_t begin, size_t end, size_t) { done += end - begin; });
      _exit(done == 1000 ? 0 : 1);
    }
    // Its end, or a minute without one: a child that hangs on the pool's lock never ends.
    int status = 0;
    const base::UniqueFd ending(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    ASSERT_TRUE(ending.valid());
    pollfd end{ending.get(), POLLIN, 0};
    if (::poll(&end, 1, 60000) != 1) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "the child's call never finished, round " << round;
    }
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
}  // namespace dirtwin::platform
