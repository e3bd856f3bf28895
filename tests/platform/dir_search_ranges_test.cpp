// The search of an ext4 directory by ranges of its hash order: the same names as a plain
// readdir, in its order, whatever the ranges, and no name twice while the directory changes.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/dir_search.h"
#include "platform/parallel.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::platform {
namespace {

using testing::TempTree;

// The names of a plain readdir, in its order, with the cookie each one begins at.
struct Plain {
  std::vector<std::string> names;
  std::vector<uint64_t> cookies;
};

Plain ReadPlain(const std::string& dir) {
  Plain plain;
  DIR* stream = ::opendir(dir.c_str());
  EXPECT_NE(stream, nullptr) << dir;
  if (!stream) return plain;
  uint64_t cookie = 0;
  while (dirent* d = ::readdir(stream)) {
    const std::string name = d->d_name;
    if (name != "." && name != "..") {
      plain.names.push_back(name);
      plain.cookies.push_back(cookie);
    }
    cookie = static_cast<uint64_t>(d->d_off);
  }
  ::closedir(stream);
  return plain;
}

// Takes the chunks as a listing does and checks the contract: the count once and first, every
// place filled exactly once, workers within bounds.
class CheckingSink : public SearchSink {
 public:
  void Found(size_t count) override {
    EXPECT_FALSE(found_) << "Found twice";
    found_ = true;
    names_.resize(count);
    filled_.assign(count, 0);
  }
  void Take(std::vector<SearchResult>& chunk, size_t first, size_t worker) override {
    EXPECT_TRUE(found_) << "a chunk before Found";
    EXPECT_LT(worker, MaxWorkers());
    ASSERT_LE(first + chunk.size(), names_.size());
    for (size_t k = 0; k < chunk.size(); ++k) {
      EXPECT_EQ(filled_[first + k]++, 0) << "place " << first + k << " filled twice";
      names_[first + k] = chunk[k].name;
    }
  }
  const std::vector<std::string>& Names() const { return names_; }

 private:
  bool found_ = false;
  std::vector<std::string> names_;
  std::vector<int> filled_;
};

// The names a search by the plan finds, in its order; whether it read by ranges.
std::vector<std::string> Search(const std::string& dir, const ReadPlan& plan, bool& by_ranges) {
  CheckingSink sink;
  EXPECT_FALSE(SearchDirectory(dir + "/*.*", sink, nullptr, plan, &by_ranges)) << dir;
  return sink.Names();
}

bool IsExt4(const std::string& dir) {
  struct statfs fs;
  return ::statfs(dir.c_str(), &fs) == 0 && fs.f_type == EXT4_SUPER_MAGIC;
}

bool HasIndex(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int flags = 0;
  const bool indexed =
      fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_INDEX_FL);
  if (fd >= 0) ::close(fd);
  return indexed;
}

void MakeFile(const std::string& path) {
  ASSERT_EQ(::mknod(path.c_str(), S_IFREG | 0644, 0), 0) << path;
}

// A directory of these names with a hash index even when they are few: it grew beyond one
// block before the names that made it grow were removed again.
void FillIndexed(const std::string& dir, const std::vector<std::string>& names) {
  for (int i = 0; !HasIndex(dir) && i < 100000; ++i) {
    MakeFile(dir + "/grow-" + std::to_string(i) + std::string(200, 'g'));
  }
  for (const std::string& name : names) MakeFile(dir + "/" + name);
  for (int i = 0; i < 100000; ++i) {
    const std::string grow = dir + "/grow-" + std::to_string(i) + std::string(200, 'g');
    if (::unlink(grow.c_str()) != 0) break;
  }
}

std::vector<std::string> Numbered(size_t count, const std::string& stem = "name-") {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) names.push_back(stem + std::to_string(i));
  return names;
}

// A directory on ext4 (where the tests run, $TMPDIR or /tmp); the test is skipped elsewhere.
#define NEEDS_EXT4(tree)                                                                   \
  if (!IsExt4((tree).path())) {                                                            \
    GTEST_SKIP() << (tree).path() << " is not on ext4: the reading by ranges is not used"; \
  }

// Evenly spread starts of `count` ranges.
std::vector<uint32_t> Spread(uint32_t count) {
  std::vector<uint32_t> starts;
  for (uint64_t r = 1; r < count; ++r) starts.push_back(static_cast<uint32_t>((r << 31) / count));
  return starts;
}

TEST(DirSearchRangesTest, RangesFindTheNamesOfReaddirInItsOrder) {
  for (size_t count : {size_t{1}, size_t{100}, size_t{10000}}) {
    TempTree tree;
    NEEDS_EXT4(tree);
    FillIndexed(tree.path(), Numbered(count));
    ASSERT_TRUE(HasIndex(tree.path())) << count;
    const Plain plain = ReadPlain(tree.path());
    ASSERT_EQ(plain.names.size(), count);
    // A thread's range each, many more ranges than threads, and ranges most of them empty.
    for (uint32_t ranges : {0u, 3u, 64u, 4096u}) {
      ReadPlan plan;
      plan.force_ranges = true;
      plan.range_starts = Spread(ranges);
      bool by_ranges = false;
      EXPECT_EQ(Search(tree.path(), plan, by_ranges), plain.names) << count << " in " << ranges;
      EXPECT_TRUE(by_ranges) << count;
    }
  }
}

TEST(DirSearchRangesTest, RangesCutAtTheNamesOwnCookies) {
  TempTree tree;
  NEEDS_EXT4(tree);
  FillIndexed(tree.path(), Numbered(3000));
  const Plain plain = ReadPlain(tree.path());
  // A range begins at a name, just after one, or holds exactly one name: every case of a first
  // name read that may or may not be the range's own.
  for (size_t every : {1u, 2u, 7u, 500u}) {
    ReadPlan plan;
    plan.force_ranges = true;
    for (size_t i = 1; i < plain.cookies.size(); i += every) {
      const uint32_t high = static_cast<uint32_t>(plain.cookies[i] >> 32);
      plan.range_starts.push_back(high);
      if (every > 1) plan.range_starts.push_back(high + 1);
    }
    bool by_ranges = false;
    EXPECT_EQ(Search(tree.path(), plan, by_ranges), plain.names) << "every " << every;
    EXPECT_TRUE(by_ranges);
  }
}

TEST(DirSearchRangesTest, LongestNamesAndTheMask) {
  TempTree tree;
  NEEDS_EXT4(tree);
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    std::string name = std::to_string(i) + (i % 3 ? ".txt" : ".doc");
    names.push_back(name + std::string(255 - name.size(), 'x'));
  }
  FillIndexed(tree.path(), names);
  const Plain plain = ReadPlain(tree.path());
  ReadPlan plan;
  plan.force_ranges = true;
  plan.range_starts = Spread(100);
  bool by_ranges = false;
  EXPECT_EQ(Search(tree.path(), plan, by_ranges), plain.names);
  EXPECT_TRUE(by_ranges);
  // A mask leaves out names in every range, the first read of a range too.
  std::vector<std::string> doc;
  for (const std::string& name : plain.names) {
    if (std::stoi(name) % 3 == 0) doc.push_back(name);
  }
  CheckingSink sink;
  ASSERT_FALSE(SearchDirectory(tree.Spec("*.doc*"), sink, nullptr, plan, &by_ranges));
  EXPECT_EQ(sink.Names(), doc);
}

// Hidden names asked for are examined in every range as in the read in one pass.
TEST(DirSearchRangesTest, HiddenNamesAskedForAreExaminedInEveryRange) {
  TempTree tree;
  NEEDS_EXT4(tree);
  std::vector<std::string> names = Numbered(2000);
  for (const std::string& name : Numbered(500, ".hidden-")) names.push_back(name);
  FillIndexed(tree.path(), names);
  for (size_t i = 0; i < 500; i += 7) {
    std::ofstream(tree / (".hidden-" + std::to_string(i)), std::ios::binary) << "12345";
  }
  ReadPlan plan;
  plan.force_ranges = true;
  plan.range_starts = Spread(16);
  class Collect : public SearchSink {
   public:
    void Found(size_t count) override { results.resize(count); }
    void Take(std::vector<SearchResult>& chunk, size_t first, size_t) override {
      std::move(chunk.begin(), chunk.end(), results.begin() + static_cast<ptrdiff_t>(first));
    }
    std::vector<SearchResult> results;
  } sink;
  bool by_ranges = false;
  ASSERT_FALSE(SearchDirectory(tree.Spec(), sink, nullptr, plan, &by_ranges,
                               SearchOptions{.show_hidden = true}));
  EXPECT_TRUE(by_ranges);
  ASSERT_EQ(sink.results.size(), 2500u);
  size_t hidden = 0;
  for (const SearchResult& r : sink.results) {
    if (r.name.front() != '.') {
      EXPECT_EQ(r.attributes, kAttrArchive) << r.name;
      continue;
    }
    ++hidden;
    EXPECT_EQ(r.attributes, kAttrArchive | kAttrHidden) << r.name;
    EXPECT_NE(r.inode, 0u) << r.name;
    EXPECT_EQ(r.size, std::stoul(r.name.substr(8)) % 7 == 0 ? 5u : 0u) << r.name;
  }
  EXPECT_EQ(hidden, 500u);
}

// A large directory is read by ranges by default; a small one, and one on another file system,
// in one pass: both give the names of readdir.
TEST(DirSearchRangesTest, WhichDirectoriesAreReadByRanges) {
  TempTree tree;
  NEEDS_EXT4(tree);
  const std::string large = tree.Dir("large"), small = tree.Dir("small");
  for (const std::string& name : Numbered(20000, "a-rather-long-file-name-")) {
    MakeFile(large + "/" + name);
  }
  FillIndexed(small, Numbered(50));
  for (const auto& [dir, ranged] :
       {std::pair{large, WorkerCount(SIZE_MAX, 1) > 1}, std::pair{small, false}}) {
    bool by_ranges = !ranged;
    EXPECT_EQ(Search(dir, ReadPlan{}, by_ranges), ReadPlain(dir).names) << dir;
    EXPECT_EQ(by_ranges, ranged) << dir;
  }
  TempTree shm("/dev/shm");
  for (const std::string& name : Numbered(20000)) MakeFile(shm / name);
  bool by_ranges = true;
  ReadPlan forced;
  forced.force_ranges = true;
  EXPECT_EQ(Search(shm.path(), forced, by_ranges), ReadPlain(shm.path()).names);
  EXPECT_FALSE(by_ranges) << "tmpfs has no hash order";
}

// While names are added, removed and renamed, every name there for the whole read is found
// exactly once, and no name twice.
TEST(DirSearchRangesTest, ADirectoryThatChangesDuringTheRead) {
  TempTree tree;
  NEEDS_EXT4(tree);
  const std::vector<std::string> stay = Numbered(20000, "stay-");
  FillIndexed(tree.path(), stay);
  std::atomic<bool> done = false;
  std::thread churn([&] {
    for (int round = 0; !done; ++round) {
      for (int i = 0; i < 200 && !done; ++i) {
        const std::string name =
            tree / ("come-" + std::to_string(round % 3) + "-" + std::to_string(i));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
        ::rename(name.c_str(), (name + "-renamed").c_str());
        if (i % 2) ::unlink((name + "-renamed").c_str());
      }
    }
  });
  for (int run = 0; run < 8; ++run) {
    for (uint32_t ranges : {8u, 200u}) {
      ReadPlan plan;
      plan.force_ranges = true;
      plan.range_starts = Spread(ranges);
      bool by_ranges = false;
      const std::vector<std::string> found = Search(tree.path(), plan, by_ranges);
      EXPECT_TRUE(by_ranges);
      std::map<std::string, int> times;
      for (const std::string& name : found) ++times[name];
      for (const auto& [name, n] : times) EXPECT_EQ(n, 1) << name << " listed " << n << " times";
      for (const std::string& name : stay) ASSERT_EQ(times.count(name), 1u) << name << " missed";
    }
  }
  done = true;
  churn.join();
}

// A directory put in the place of the one being read: each thread reads the one the search
// opened, so a listing is of one of them, never of both.
TEST(DirSearchRangesTest, ADirectoryReplacedDuringTheRead) {
  TempTree tree;
  NEEDS_EXT4(tree);
  const std::string dir = tree.Dir("dir"), other = tree.Dir("other");
  const std::vector<std::string> mine = Numbered(20000, "mine-"),
                                 theirs = Numbered(20000, "theirs-");
  FillIndexed(dir, mine);
  FillIndexed(other, theirs);
  const std::set<std::string> one(mine.begin(), mine.end()), two(theirs.begin(), theirs.end());
  std::atomic<bool> done = false;
  std::thread swap([&] {
    while (!done) ::renameat2(AT_FDCWD, dir.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
  });
  for (int run = 0; run < 30; ++run) {
    ReadPlan plan;
    plan.force_ranges = true;
    bool by_ranges = false;
    const std::vector<std::string> found = Search(dir, plan, by_ranges);
    const std::set<std::string> seen(found.begin(), found.end());
    EXPECT_EQ(seen.size(), found.size()) << "a name twice";
    EXPECT_TRUE(seen == one || seen == two) << found.size() << " names of both";
  }
  done = true;
  swap.join();
}

// ext4's legacy hash has no seed, so names of equal hash can be made: runs of them, each a range
// of its own or at a range's start, are listed once each. Needs an ext4 image mounted in a
// private mount namespace (root).
TEST(DirSearchRangesTest, HashCollisionsAtRangeBoundaries) {
  const testing::ChildResult child = testing::RunTestInChild("LegacyHashChild", true);
  const std::string output = child.out + child.err;
  if (output.find("[ RUN      ]") == std::string::npos) {
    GTEST_SKIP() << "no private mount namespace here (unshare -m): " << output;
  }
  if (output.find("SKIPPED") != std::string::npos) GTEST_SKIP() << output;
  EXPECT_EQ(child.exit_code, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// The legacy hash's high cookie half of an ASCII name.
uint32_t LegacyHigh(const std::string& name) {
  uint32_t hash0 = 0x12a3fe2d, hash1 = 0x37abe8f9;
  for (char c : name) {
    uint32_t hash = hash1 + (hash0 ^ static_cast<uint32_t>(static_cast<int>(c) * 7152373));
    if (hash & 0x80000000u) hash -= 0x7fffffff;
    hash1 = hash0;
    hash0 = hash;
  }
  return ((hash0 << 1) & ~1u) >> 1;
}

TEST(LegacyHashChild, RunsOfEqualHashes) {
  TempTree tree;
  const std::string image = tree / "ext4.img", mount_point = tree.Dir("mnt");
  {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
    ::close(fd);
  }
  for (const std::vector<std::string>& step :
       {std::vector<std::string>{"/sbin/mkfs.ext4", "-q", "-F", image},
        {"/sbin/tune2fs", "-E", "hash_alg=legacy", image},
        {"/bin/mount", "-o", "loop", image, mount_point}}) {
    const testing::ChildResult run = testing::RunChild(step);
    if (run.exit_code != 0) GTEST_SKIP() << step[0] << ": " << run.out << run.err;
  }
  // Names that share a hash, found among a million candidates.
  std::unordered_map<uint32_t, std::vector<std::string>> by_hash;
  for (int i = 0; i < (1 << 20); ++i) {
    const std::string name = "c" + std::to_string(i);
    by_hash[LegacyHigh(name)].push_back(name);
  }
  const std::string dir = mount_point + "/d";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ReadPlan plan;
  plan.force_ranges = true;
  std::vector<std::string> names = Numbered(3000);
  for (const auto& [high, run] : by_hash) {
    if (run.size() < 2) continue;
    names.insert(names.end(), run.begin(), run.end());
    plan.range_starts.push_back(high);  // a run in a range of its own, one cookie wide
    plan.range_starts.push_back(high + 1);
    if (plan.range_starts.size() > 400) break;
  }
  std::sort(plan.range_starts.begin(), plan.range_starts.end());
  FillIndexed(dir, names);
  ASSERT_TRUE(HasIndex(dir));
  const Plain plain = ReadPlain(dir);
  // The runs are there: names that begin at the same cookie.
  size_t equal = 0;
  for (size_t i = 1; i < plain.cookies.size(); ++i)
    equal += plain.cookies[i] == plain.cookies[i - 1];
  EXPECT_GT(equal, 100u) << "the legacy hash was not used";
  bool by_ranges = false;
  EXPECT_EQ(Search(dir, plan, by_ranges), plain.names);
  EXPECT_TRUE(by_ranges);
  // Each run at the end of a range instead, its next range beginning right after it.
  for (uint32_t& start : plan.range_starts) start += 1;
  EXPECT_EQ(Search(dir, plan, by_ranges), plain.names);
  testing::RunChild({"/bin/umount", mount_point});
}

}  // namespace
}  // namespace dirtwin::platform
