// Reading only what the page cache holds, on a real file whose pages are dropped from the cache
// and read back: both ways of asking agree with what was read, and a read of the cache only
// never starts reading the rest from the disk.
#include "platform/file_reading.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/unique_fd.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::platform {
namespace {

constexpr size_t kSize = size_t{1} << 20;

class FileReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string bytes(kSize, '\0');
    for (size_t i = 0; i < kSize; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    fd_ = base::UniqueFd(::open(tree_.File("data", bytes).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd_.valid());
    // Written back first: pages still to be written stay in the cache.
    ASSERT_EQ(::fdatasync(fd_.get()), 0);
    Drop(0, kSize);
    if (InPageCacheByMapping(fd_.get(), 0, kSize)) {
      GTEST_SKIP() << "the file system of " << tree_.path()
                   << " keeps its pages in memory (tmpfs?): nothing can be dropped from its cache";
    }
  }
  void Drop(off_t offset, off_t length) {
    ASSERT_EQ(::posix_fadvise(fd_.get(), offset, length, POSIX_FADV_DONTNEED), 0);
  }
  // Both ways of asking, which must agree.
  bool Cached(uint64_t offset, uint64_t length) {
    const bool by_mapping = InPageCacheByMapping(fd_.get(), offset, length);
    EXPECT_EQ(InPageCache(fd_.get(), offset, length), by_mapping) << offset << "+" << length;
    return by_mapping;
  }
  void ReadAll() {
    std::string buffer(kSize, '\0');
    ASSERT_EQ(ReadBlock(fd_.get(), buffer.data(), kSize, 0, BlockRead::kWaiting),
              static_cast<ssize_t>(kSize));
  }

  testing::TempTree tree_;
  base::UniqueFd fd_;
  std::string buffer_ = std::string(kSize, '\0');
};

TEST_F(FileReadingTest, TheCacheIsAskedWithoutReading) {
  EXPECT_FALSE(Cached(0, kSize));
  EXPECT_FALSE(Cached(4096, 100));
  ReadAll();
  EXPECT_TRUE(Cached(0, kSize));
  EXPECT_TRUE(Cached(5000, 70000));  // pages cut at both ends
  EXPECT_TRUE(Cached(0, 0));

  // The second half dropped again: the first is still there, the second and the whole not.
  Drop(kSize / 2, kSize / 2);
  EXPECT_TRUE(Cached(0, kSize / 2));
  EXPECT_FALSE(Cached(kSize / 2, 4096));
  EXPECT_FALSE(Cached(0, kSize));
  // Past the end of the file nothing is cached.
  EXPECT_FALSE(Cached(kSize - 10, 20));
}

TEST_F(FileReadingTest, ACachedOnlyReadNeverWaitsOnTheDisk) {
  errno = 0;
  EXPECT_EQ(ReadBlock(fd_.get(), buffer_.data(), 65536, 0, BlockRead::kCachedOnly), -1);
  EXPECT_EQ(errno, EAGAIN);
  // No read-ahead started either: the file is still not in the cache after the attempt. (A
  // read-ahead puts its pages in the cache as it starts, before the disk answers, so one would
  // show here at once.)
  EXPECT_FALSE(Cached(0, 4096));
  EXPECT_FALSE(Cached(0, kSize));

  ReadAll();
  std::string cached(65536, '\0');
  ASSERT_EQ(ReadBlock(fd_.get(), cached.data(), cached.size(), 4096, BlockRead::kCachedOnly),
            65536);
  std::string waited(65536, '\0');
  ASSERT_EQ(ReadBlock(fd_.get(), waited.data(), waited.size(), 4096, BlockRead::kWaiting), 65536);
  EXPECT_EQ(cached, waited);

  // A block that runs past the end: the waiting read gives what there is, a read of the cache
  // only leaves it to that one.
  EXPECT_EQ(ReadBlock(fd_.get(), buffer_.data(), 8192, kSize - 4096, BlockRead::kWaiting), 4096);
  errno = 0;
  EXPECT_EQ(ReadBlock(fd_.get(), buffer_.data(), 8192, kSize - 4096, BlockRead::kCachedOnly), -1);
  EXPECT_EQ(errno, EAGAIN);
}

}  // namespace
}  // namespace dirtwin::platform
