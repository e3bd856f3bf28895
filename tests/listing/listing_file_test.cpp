#include "listing/listing_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::listing {
namespace {

using dirtwin::testing::ChildReport;
using dirtwin::testing::RunInChild;
using dirtwin::testing::TempTree;

// Runs body and returns the message of the InOutError it throws ("" when it throws none).
template <typename Body>
std::string ErrorOf(Body body) {
  try {
    body();
  } catch (const InOutError& e) {
    return e.what();
  }
  return "";
}

TEST(InOutErrorTest, NamesTheFailure) {
  const std::pair<int, const char*> cases[] = {
      {EACCES, "File access denied"}, {EPERM, "File access denied"}, {EROFS, "File access denied"},
      {ENOSPC, "Disk full"},          {EDQUOT, "Disk full"},         {EIO, "I/O error 5"},
      {ENOENT, "I/O error 2"},        {EISDIR, "I/O error 21"},
  };
  for (const auto& [error, message] : cases) {
    const InOutError e(error);
    EXPECT_STREQ(e.what(), message) << error;
    EXPECT_EQ(e.error_number(), error);
  }
}

TEST(ListingFileTest, WritesExactlyTheBytesGivenAcrossBufferBoundaries) {
  TempTree dir;
  std::string expected;
  {
    ListingFile file(dir / "listing.txt");
    // Many small writes, then one larger than any buffer, then more small ones.
    for (int i = 0; i < 20000; ++i) {
      const std::string piece = "row " + std::to_string(i) + "\t\xC3\xA9\r\n";
      file.Write(piece);
      expected += piece;
    }
    const std::string big(300000, 'x');
    file.Write(big);
    expected += big;
    file.Write("");
    file.Write("end\r\n");
    expected += "end\r\n";
    file.SetStyle(FontStyle::kBoldItalic);  // no effect on a text file
    file.Close();
  }
  EXPECT_EQ(dir.Read("listing.txt"), expected);
}

TEST(ListingFileTest, EmptiesAndRewritesAnExistingFile) {
  TempTree dir;
  dir.File("listing.txt", std::string(5000, 'o'));
  const std::string link = dir.Symlink("link.txt", dir / "listing.txt");
  {
    ListingFile file(link);
    file.Write("new\r\n");
    file.Close();
  }
  EXPECT_EQ(dir.Read("listing.txt"), "new\r\n");
}

TEST(ListingFileTest, RefusesAReadOnlyFileEvenForRootAndKeepsIt) {
  TempTree dir;
  dir.File("kept.txt", "old contents");
  dir.SetMode("kept.txt", 0444);
  dir.Symlink("link.txt", dir / "kept.txt");
  for (const char* name : {"kept.txt", "link.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf([&] { ListingFile file(dir / name); }), "File access denied");
    EXPECT_EQ(dir.Read("kept.txt"), "old contents");
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir / "kept.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST(ListingFileTest, ANewFileIsNotTakenForReadOnlyUnderAStrictUmask) {
  TempTree dir;
  const mode_t old = ::umask(0277);
  std::string error = ErrorOf([&] {
    ListingFile file(dir / "new.txt");
    file.Write("a");
    file.Close();
  });
  ::umask(old);
  EXPECT_EQ(error, "");
  EXPECT_EQ(dir.Read("new.txt"), "a");
}

TEST(ListingFileTest, ReportsWhatStopsTheOpen) {
  TempTree dir;
  dir.Dir("folder");
  dir.Fifo("fifo");
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {dir / "missing/listing.txt", "I/O error 2"},
      {dir / "folder", "I/O error 21"},
      {"", "I/O error 2"},
      // A FIFO nobody reads would block the window; it fails at once instead.
      {dir / "fifo", "I/O error 6"},
      {dir / (std::string(300, 'n') + ".txt"), "I/O error 36"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ErrorOf([&] { ListingFile file(c.path); }), c.message);
  }
  EXPECT_FALSE(dir.Exists("missing"));
}

TEST(ListingFileTest, AFifoWhoseReaderNeverReadsFailsInsteadOfBlocking) {
  TempTree dir;
  const std::string fifo = dir.Fifo("fifo");
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // A listing larger than the pipe holds; a blocking write would hang here, and the alarm turns
  // that into a failure.
  ::alarm(20);
  const std::string error = ErrorOf([&] {
    ListingFile file(fifo);
    for (int i = 0; i < 20000; ++i) file.Write(std::string(99, 'x') + "\r\n");
    file.Close();
  });
  ::alarm(0);
  ::close(reader);
  EXPECT_EQ(error, "I/O error " + std::to_string(EAGAIN));
}

TEST(ListingFileTest, AFifoWhoseReaderFallsBehindGetsTheWholeListing) {
  TempTree dir;
  const std::string fifo = dir.Fifo("fifo");
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const std::string line = std::string(99, 'x') + "\r\n";
  constexpr size_t kLines = 20000;
  std::atomic<size_t> received{0};
  std::thread drain([&] {
    // Reads nothing until the pipe is all but full (a pipe leaves part of its last page free),
    // so the writer surely meets a pipe that takes nothing for a moment; then everything, until
    // the writer closes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int queued = 0;
    while (::ioctl(reader, FIONREAD, &queued) == 0 && queued < capacity - 4096 &&
           std::chrono::steady_clock::now() < deadline) {
      ::sched_yield();
    }
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(reader, buffer, sizeof buffer);
      if (n > 0) {
        received += static_cast<size_t>(n);
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  });
  ::alarm(20);
  const std::string error = ErrorOf([&] {
    ListingFile file(fifo);
    for (size_t i = 0; i < kLines; ++i) file.Write(line);
    file.Close();
  });
  ::alarm(0);
  drain.join();
  ::close(reader);
  EXPECT_EQ(error, "");
  EXPECT_EQ(received.load(), kLines * line.size());
}

TEST(ListingFileTest, AFifoWhoseReaderLeftFailsAsABrokenPipe) {
  TempTree dir;
  const std::string fifo = dir.Fifo("fifo");
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // The window ignores the signal, so the write reports the broken pipe.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  const std::string error = ErrorOf([&] {
    ListingFile file(fifo);
    ::close(reader);
    file.Write("header\r\n");
    file.Close();
  });
  std::signal(SIGPIPE, previous);
  EXPECT_EQ(error, "I/O error " + std::to_string(EPIPE));
}

TEST(ListingFileTest, AFullDeviceFailsAtTheWriteOrCloseThatMeetsIt) {
  // A short listing fits the buffer and meets the full device when closed; a long one sooner.
  EXPECT_EQ(ErrorOf([] {
              ListingFile file("/dev/full");
              file.Write("header\r\n");
              file.Close();
            }),
            "Disk full");
  int writes = 0;
  EXPECT_EQ(ErrorOf([&] {
              ListingFile file("/dev/full");
              for (writes = 0; writes < 100000; ++writes) file.Write(std::string(100, 'x'));
            }),
            "Disk full");
  EXPECT_LT(writes, 1000);
}

TEST(ListingFileTest, AFailedWriteLeavesWhatReachedTheFile) {
  TempTree dir;
  const std::string path = dir / "listing.txt";
  constexpr rlim_t kLimit = 100000;
  // Line i: 99 times the i-th letter of the alphabet, round and round.
  const auto line = [](int i) { return std::string(99, static_cast<char>('a' + i % 26)) + "\n"; };
  // The file size limit applies to the child only.
  const ChildReport report = RunInChild([&](ChildReport& r) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, kLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return r.Skip("setrlimit(RLIMIT_FSIZE) refused");
    const std::string error = ErrorOf([&] {
      ListingFile file(path);
      for (int i = 0; i < 5000; ++i) file.Write(line(i));
      file.Close();
    });
    r.Expect(error == "I/O error 27", "the write past the limit was reported as \"" + error + "\"");
  });
  if (!report.skip_reason().empty()) GTEST_SKIP() << report.skip_reason();
  for (const std::string& failure : report.failures()) ADD_FAILURE() << failure;
  std::string expected;
  for (int i = 0; i < 5000 && expected.size() < kLimit; ++i) expected += line(i);
  expected.resize(kLimit);
  EXPECT_EQ(dir.Read("listing.txt"), expected);
}

TEST(ListingFileTest, LeftWithoutCloseKeepsWhatWasWritten) {
  TempTree dir;
  {
    ListingFile file(dir / "listing.txt");
    file.Write("written before another failure\r\n");
  }
  EXPECT_EQ(dir.Read("listing.txt"), "written before another failure\r\n");
}

}  // namespace
}  // namespace dirtwin::listing
