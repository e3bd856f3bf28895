// Content comparison on real files, read on every core and by the page cache first and then in
// order: equal and differing bytes across blocks, empty files, sizes that differ (never read),
// files partly in the cache, files that changed or were replaced after the listing, and
// cancelling at once and in the middle: never "same" for what was not read to its end.
#include "core/content_comparison.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/file_reading.h"
#include "platform/locale_separators.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::core {
namespace {

class ContentComparisonTest : public ::testing::TestWithParam<ContentReading> {
 protected:
  void SetUp() override {
    std::setlocale(LC_ALL, "C");
    platform::ResetCurrentSeparators();
  }
  void Pair(const std::string& name, const std::string& a, const std::string& b) {
    source.File(name, a);
    target.File(name, b);
  }
  void List() {
    ComparisonRule rule;
    rule.by = CompareBy::kContent;
    comparison.SetRule(rule);
    for (Side side : {Side::kSource, Side::kTarget}) {
      comparison.ClearSide(side);
      comparison.AddListing(side, ReadListing((side == Side::kSource ? source : target).Spec()));
    }
  }
  std::vector<ContentFailure> Compare() {
    const ContentVerdicts verdicts =
        CompareContents(comparison, source.path(), target.path(), progress, GetParam());
    return TakeContents(comparison, verdicts);
  }
  std::string Verdict(std::string_view name) {
    for (const auto& [s, t] : comparison.Pairs()) {
      if (s->name() == name) return comparison.Verdict(*s, *t).text;
    }
    return "(no pair)";
  }

  testing::ScopedTimeZone tz{"UTC"};
  testing::TempTree source, target;
  Comparison comparison;
  ContentProgress progress;
};

INSTANTIATE_TEST_SUITE_P(Readings, ContentComparisonTest,
                         ::testing::Values(ContentReading::kEveryCore,
                                           ContentReading::kCacheThenInOrder),
                         [](const ::testing::TestParamInfo<ContentReading>& how) {
                           return how.param == ContentReading::kEveryCore ? "EveryCore"
                                                                          : "CacheThenInOrder";
                         });

// Drops a file from the page cache from offset on, once it is on the disk; false where its
// file system keeps its pages in memory.
bool DropFromCache(const std::string& path, off_t offset) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const off_t length = ::fstat(fd, &st) == 0 ? st.st_size - offset : 0;
  const bool dropped = length > 0 && ::fdatasync(fd) == 0 &&
                       ::posix_fadvise(fd, offset, length, POSIX_FADV_DONTNEED) == 0 &&
                       !platform::InPageCacheByMapping(fd, static_cast<uint64_t>(offset),
                                                       static_cast<uint64_t>(length));
  ::close(fd);
  return dropped;
}

TEST_P(ContentComparisonTest, VerdictsOfTheBytes) {
  const std::string big(3 * (1 << 20) + 17, 'q');
  std::string big_last = big;
  big_last.back() = 'r';
  Pair("same", "hello", "hello");
  Pair("big_same", big, big);
  Pair("big_last_byte", big, big_last);
  Pair("first_byte", "xbc", "abc");
  Pair("empty", "", "");
  Pair("sizes", "abc", "abcd");
  List();
  EXPECT_TRUE(Compare().empty());
  EXPECT_EQ(Verdict("same"), "same content");
  EXPECT_EQ(Verdict("big_same"), "same content");
  EXPECT_EQ(Verdict("big_last_byte"), "content differs");
  EXPECT_EQ(Verdict("first_byte"), "content differs");
  EXPECT_EQ(Verdict("empty"), "same content");
  EXPECT_EQ(Verdict("sizes"), "sizes differ");
  EXPECT_EQ(progress.pairs_total.load(), 5u);  // the pair of other sizes is not read
  comparison.Match(MatchMode::kDifferentFiles);
  EXPECT_EQ(comparison.CountRows(MatchMode::kDifferentFiles), 3u);
}

TEST_P(ContentComparisonTest, SparsePairsOfOtherSizesAreNeverRead) {
  for (auto [tree, size] :
       {std::pair{&source, off_t{20} << 30}, {&target, (off_t{20} << 30) + 1}}) {
    const std::string path = tree->File("huge");
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
  }
  List();
  EXPECT_TRUE(Compare().empty());
  EXPECT_EQ(progress.bytes_total.load(), 0u);
  EXPECT_EQ(progress.bytes_done.load(), 0u);
  EXPECT_EQ(Verdict("huge"), "sizes differ");
}

TEST_P(ContentComparisonTest, ChangedReplacedOrCancelledIsNeverSame) {
  Pair("truncated", "abcdef", "abcdef");
  Pair("grown", "abcdef", "abcdef");
  Pair("fifo", "abc", "abc");
  Pair("gone", "abc", "abc");
  Pair("replaced", "abc", "xyz");
  for (testing::TempTree* tree : {&source, &target}) tree->SetTime("replaced", 1600000000);
  List();
  // After the listing: one truncated, one grown, one name taken by a FIFO, one removed, one
  // taken by another file of the size and time listed, whose bytes are the other side's.
  ASSERT_EQ(::truncate((target / "truncated").c_str(), 3), 0);
  testing::TempTree elsewhere;
  elsewhere.File("replaced", "abc");
  elsewhere.SetTime("replaced", 1600000000);
  ASSERT_EQ(::rename((elsewhere / "replaced").c_str(), (target / "replaced").c_str()), 0);
  source.File("grown", "abcdefgh");
  ASSERT_EQ(::unlink((target / "fifo").c_str()), 0);
  target.Fifo("fifo");
  ASSERT_EQ(::unlink((source / "gone").c_str()), 0);
  const std::vector<ContentFailure> failures = Compare();
  EXPECT_EQ(Verdict("truncated"), "changed while compared");
  EXPECT_EQ(Verdict("grown"), "changed while compared");
  EXPECT_EQ(Verdict("replaced"), "changed while compared");
  EXPECT_EQ(Verdict("fifo"), "not compared: not a regular file");
  EXPECT_EQ(Verdict("gone"), "not compared: No such file or directory");
  EXPECT_EQ(failures,
            (std::vector<ContentFailure>{{target / "fifo", "not a regular file"},
                                         {source / "gone", "No such file or directory"}}));

  // Cancelled before a block is read: nothing is compared, and nothing is the same.
  Pair("a", "x", "x");
  List();
  progress.cancel = true;
  EXPECT_TRUE(Compare().empty());
  EXPECT_EQ(Verdict("a"), "not compared");
  for (const auto& [s, t] : comparison.Pairs()) EXPECT_FALSE(comparison.Verdict(*s, *t).same);
}

// Files the kernel makes up as they are read: /proc gives them the size 0 and /sys a page for a
// few bytes, so only their bytes, read to their end, can tell.
TEST_P(ContentComparisonTest, KernelFilesAreJudgedByTheBytesAReadGives) {
  testing::TempTree copies, faithful, unfaithful;
  copies.File("ostype");  // empty, as /proc lists its files
  // Copies of what a read gives, whose sizes are not the 0 bytes /proc lists.
  std::string ostype;
  if (std::ifstream in("/proc/sys/kernel/ostype"); in) std::getline(in, ostype);
  faithful.File("ostype", ostype + "\n");
  unfaithful.File("ostype", std::string(ostype.size(), 'x') + "\n");
  const struct {
    std::string source, target, name, verdict;
  } kCases[] = {
      {"/proc/self/", "/proc/1/", "comm", "content differs"},  // both listed at 0 bytes
      {"/proc/sys/kernel/", copies.path() + "/", "ostype", "content differs"},
      {"/proc/sys/kernel/", faithful.path() + "/", "ostype", "same content"},
      {faithful.path() + "/", "/proc/sys/kernel/", "ostype", "same content"},
      {"/proc/sys/kernel/", unfaithful.path() + "/", "ostype", "content differs"},
      {"/sys/devices/system/cpu/", "/sys/devices/system/cpu/", "online", "same content"},
  };
  for (const auto& c : kCases) {
    ComparisonRule rule;
    rule.by = CompareBy::kContent;
    Comparison kernel;
    kernel.SetRule(rule);
    kernel.AddListing(Side::kSource, ReadListing(c.source + c.name));
    kernel.AddListing(Side::kTarget, ReadListing(c.target + c.name));
    const auto pairs = kernel.Pairs();
    if (pairs.size() != 1 || ::access((c.target + c.name).c_str(), R_OK) != 0) {
      GTEST_SKIP() << c.source + c.name << " or " << c.target + c.name << " is not here to read";
    }
    EXPECT_TRUE(
        TakeContents(kernel, CompareContents(kernel, c.source, c.target, progress, GetParam()))
            .empty());
    EXPECT_EQ(kernel.Verdict(*pairs[0].first, *pairs[0].second).text, c.verdict) << c.name;
  }
}

// A link in a folder of the disk to a file the kernel makes up lists at the kernel's size 0; it
// is judged by its bytes as the file itself is, while an empty file of the disk keeps its size.
TEST_P(ContentComparisonTest, ALinkToAKernelFileIsJudgedByTheBytesAReadGives) {
  std::string ostype;
  if (std::ifstream in("/proc/sys/kernel/ostype"); in) std::getline(in, ostype);
  if (ostype.empty()) GTEST_SKIP() << "no /proc/sys/kernel/ostype here";
  const std::string link = "/proc/sys/kernel/ostype";
  ASSERT_EQ(::symlink(link.c_str(), (source.path() + "/same").c_str()), 0);
  target.File("same", ostype + "\n");
  ASSERT_EQ(::symlink(link.c_str(), (source.path() + "/differs").c_str()), 0);
  target.File("differs", std::string(ostype.size(), 'x') + "\n");
  ASSERT_EQ(::symlink(link.c_str(), (target.path() + "/linked_here").c_str()), 0);
  source.File("linked_here", ostype + "\n");
  Pair("empty", "", "bytes");
  List();
  EXPECT_TRUE(Compare().empty());
  EXPECT_EQ(Verdict("same"), "same content");
  EXPECT_EQ(Verdict("differs"), "content differs");
  EXPECT_EQ(Verdict("linked_here"), "same content");
  EXPECT_EQ(Verdict("empty"), "sizes differ");
}

TEST_P(ContentComparisonTest, FilesPartlyInTheCacheAreReadToTheirEnd) {
  // 3 MiB files in the cache up to 1 MiB, up to half a block, or not at all.
  const size_t size = size_t{3} << 20;
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  auto changed = [&](size_t at) {
    std::string copy = bytes;
    copy[at] = static_cast<char>(copy[at] ^ 1);
    return copy;
  };
  const std::pair<const char*, off_t> cached_up_to[] = {
      {"a_mib", off_t{1} << 20}, {"b_half_block", off_t{128} << 10}, {"c_none", 0}};
  auto drop = [&](const char* name, off_t from) {
    for (testing::TempTree* tree : {&source, &target}) {
      if (!DropFromCache(*tree / name, from)) return false;
    }
    return true;
  };
  for (const auto& [name, from] : cached_up_to) {
    Pair(name, bytes, bytes);
    if (!drop(name, from)) {
      GTEST_SKIP() << "the file system of " << source.path()
                   << " keeps its pages in memory (tmpfs?): nothing can be dropped from it";
    }
  }
  // Pairs that are the same: every byte read, and counted, exactly once.
  List();
  EXPECT_TRUE(Compare().empty());
  for (const auto& [name, from] : cached_up_to) EXPECT_EQ(Verdict(name), "same content") << name;
  EXPECT_EQ(progress.pairs_done.load(), 3u);
  EXPECT_EQ(progress.bytes_done.load(), progress.bytes_total.load());
  EXPECT_EQ(progress.bytes_total.load(), 3 * 2 * size);

  // Differences inside what is cached, just past it, and at the very end.
  Pair("d_past_cached", bytes, changed((size_t{1} << 20) + 5));
  Pair("e_in_cached", bytes, changed(1000));
  Pair("f_at_end", changed(size - 1), bytes);
  for (const char* name : {"d_past_cached", "e_in_cached", "f_at_end"}) {
    ASSERT_TRUE(drop(name, off_t{1} << 20));
  }
  for (const auto& [name, from] : cached_up_to) ASSERT_TRUE(drop(name, from));
  progress.bytes_done = 0;
  progress.pairs_done = 0;
  List();
  EXPECT_TRUE(Compare().empty());
  for (const auto& [name, from] : cached_up_to) EXPECT_EQ(Verdict(name), "same content") << name;
  for (const char* name : {"d_past_cached", "e_in_cached", "f_at_end"}) {
    EXPECT_EQ(Verdict(name), "content differs") << name;
  }
  EXPECT_EQ(progress.pairs_done.load(), 6u);
}

TEST_P(ContentComparisonTest, CancellingInTheMiddleStopsWithinABlock) {
  // A pair of 2 GiB of holes, which reads without a disk but takes a while.
  for (testing::TempTree* tree : {&source, &target}) {
    ASSERT_EQ(::truncate(tree->File("huge").c_str(), off_t{2} << 30), 0);
  }
  List();
  ContentVerdicts verdicts = PairsToCompare(comparison);
  ASSERT_EQ(verdicts.pairs.size(), 1u);
  uint64_t seen = 0;
  std::atomic<bool> finished{false};
  std::thread canceller([&] {
    while (progress.bytes_done.load() == 0 && !finished) std::this_thread::yield();
    progress.cancel = true;
    seen = progress.bytes_done.load();
  });
  ReadContents(verdicts, source.path(), target.path(), progress, GetParam());
  finished = true;
  canceller.join();
  TakeContents(comparison, verdicts);
  EXPECT_EQ(Verdict("huge"), "not compared");
  // Within one block of each file (the largest block a reader takes) of the cancel.
  EXPECT_LE(progress.bytes_done.load(), seen + 2 * (uint64_t{4} << 20));
  EXPECT_LT(progress.bytes_done.load(), progress.bytes_total.load());
  comparison.Match(MatchMode::kDifferentFiles);
  EXPECT_EQ(comparison.CountRows(MatchMode::kDifferentFiles), 1u);
}

// Faults while the files are read, made by a shim in this test program started again: a read
// that fails with EIO, at once or part way; a file cut short while it is read, also at a
// block's edge or to nothing; a file whose read part is rewritten with its time put back; and
// a name that another file takes while the old one is read. The file is all of one byte, so
// what a short read leaves in a buffer looks like the rest of it: only the reader's own checks
// can tell.
TEST_P(ContentComparisonTest, AReadErrorOrAChangeWhileReadIsNeverSame) {
  const std::string bytes(size_t{12} << 20, 'q');  // several blocks for any reader
  char real[PATH_MAX];
  ASSERT_NE(::realpath(target.path().c_str(), real), nullptr);
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::vector<std::string> shim = {
      "LD_PRELOAD=" DIRTWIN_EIO_SHIM,
      std::string("DIRTWIN_EIO_DIR=") + real,
      "ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0",
      "DIRTWIN_CONTENT_SOURCE=" + source.path(),
      "DIRTWIN_CONTENT_TARGET=" + target.path(),
      std::string("DIRTWIN_CONTENT_READING=") +
          (GetParam() == ContentReading::kEveryCore ? "every-core" : "cache-then-in-order")};
  // What happens to the target's file before its second read, when its first block is read.
  auto race = [&](const std::string& action, const std::string& how) {
    return std::vector<std::string>{"DIRTWIN_RACE_CALL=read", "DIRTWIN_RACE_AT=2",
                                    "DIRTWIN_RACE_ACTION=" + action,
                                    "DIRTWIN_RACE_PATH=" + (target / "big"), how};
  };
  // The same size and time, other bytes: only the change time or the name can tell.
  testing::TempTree elsewhere;
  const std::string other = elsewhere / "big";
  const std::string read_error = "not compared: Input/output error";
  const struct {
    std::vector<std::string> fault;
    std::string verdict;
  } kCases[] = {
      {{"DIRTWIN_EIO_READ=0"}, "same content"},  // the shim itself changes nothing
      {{"DIRTWIN_EIO_READ=1"}, read_error},
      {{"DIRTWIN_EIO_READ=2"}, read_error},
      {race("truncate", "DIRTWIN_RACE_SIZE=5000000"), "changed while compared"},
      {race("truncate", "DIRTWIN_RACE_SIZE=" + std::to_string(size_t{8} << 20)),
       "changed while compared"},
      {race("truncate", "DIRTWIN_RACE_SIZE=0"), "changed while compared"},
      {race("rewrite", "DIRTWIN_RACE_BYTES=rewritten"), "changed while compared"},
      {race("replace", "DIRTWIN_RACE_FROM=" + other), "changed while compared"},
  };
  for (const auto& c : kCases) {
    Pair("big", bytes, bytes);
    elsewhere.File("big", std::string(bytes.size(), 'r'));  // renamed away by a case
    for (const testing::TempTree* tree : {&source, &target, &elsewhere}) {
      tree->SetTime("big", 1600000000);
    }
    std::vector<std::string> environment = shim;
    environment.insert(environment.end(), c.fault.begin(), c.fault.end());
    environment.push_back("DIRTWIN_CONTENT_VERDICT=" + c.verdict);
    const testing::ChildResult run =
        testing::RunTestInChild("ContentReadChild", false, environment);
    EXPECT_EQ(run.exit_code, 0) << c.fault.front() << " " << c.fault.back() << "\n"
                                << run.out << run.err;
  }
}

// The child's part: the pair of the two folders compared under the shim, and its verdict.
TEST(ContentReadChild, TheVerdictIsTheOneExpected) {
  const char* source = std::getenv("DIRTWIN_CONTENT_SOURCE");
  const char* target = std::getenv("DIRTWIN_CONTENT_TARGET");
  const char* reading = std::getenv("DIRTWIN_CONTENT_READING");
  const char* expected = std::getenv("DIRTWIN_CONTENT_VERDICT");
  ASSERT_TRUE(source && target && reading && expected);
  Comparison comparison;
  ComparisonRule rule;
  rule.by = CompareBy::kContent;
  comparison.SetRule(rule);
  comparison.AddListing(Side::kSource, ReadListing(std::string(source) + "/*.*"));
  comparison.AddListing(Side::kTarget, ReadListing(std::string(target) + "/*.*"));
  ContentProgress progress;
  TakeContents(comparison, CompareContents(comparison, source, target, progress,
                                           std::string_view(reading) == "every-core"
                                               ? ContentReading::kEveryCore
                                               : ContentReading::kCacheThenInOrder));
  const auto pairs = comparison.Pairs();
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(comparison.Verdict(*pairs[0].first, *pairs[0].second).text, expected);
}

}  // namespace
}  // namespace dirtwin::core
