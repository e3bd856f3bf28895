#include "platform/file_reading.h"

#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>

// The page-cache state of a file range (Linux 6.5), where the C library's headers are older:
// its number is the same on these architectures.
#if !defined(__NR_cachestat) && \
    (defined(__x86_64__) || defined(__aarch64__) || defined(__i386__) || defined(__riscv))
#define __NR_cachestat 451
#endif

namespace dirtwin::platform {
namespace {

struct CachestatRange {
  uint64_t off;
  uint64_t len;
};

struct Cachestat {
  uint64_t nr_cache;
  uint64_t nr_dirty;
  uint64_t nr_writeback;
  uint64_t nr_evicted;
  uint64_t nr_recently_evicted;
};

// Cleared once the kernel has refused the call (too old, or a filter forbids it).
std::atomic<bool> cachestat_works{true};

uint64_t PageSize() {
  static const uint64_t size = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// The pages of [offset, offset + length), counted as the kernel rounds the range.
uint64_t PagesOf(uint64_t offset, uint64_t length) {
  const uint64_t page = PageSize();
  return (offset + length - 1) / page - offset / page + 1;
}

}  // namespace

bool OnRotatingDisk(uint64_t device) {
  const unsigned major_number = major(static_cast<dev_t>(device));
  const unsigned minor_number = minor(static_cast<dev_t>(device));
  for (const char* queue : {"queue/rotational", "../queue/rotational"}) {
    char path[96];
    std::snprintf(path, sizeof path, "/sys/dev/block/%u:%u/%s", major_number, minor_number, queue);
    std::ifstream file(path);
    int value = 0;
    if (file >> value) return value == 1;
  }
  return false;
}

bool InPageCacheByMapping(int fd, uint64_t offset, uint64_t length) {
  if (length == 0) return true;
  const uint64_t page = PageSize();
  const uint64_t start = offset / page * page;
  const size_t span = static_cast<size_t>(offset + length - start);
  // Mapping starts no reading: nothing is touched, only the residency of its pages asked.
  void* map = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(start));
  if (map == MAP_FAILED) return false;
  bool cached = true;
  unsigned char resident[256];
  const size_t pages = static_cast<size_t>(PagesOf(offset, length));
  for (size_t done = 0; cached && done < pages; done += sizeof resident) {
    const size_t count = std::min(sizeof resident, pages - done);
    char* at = static_cast<char*>(map) + done * page;
    const size_t bytes = std::min(count * page, span - done * page);
    if (::mincore(at, bytes, resident) != 0) {
      cached = false;
      break;
    }
    for (size_t i = 0; i < count; ++i) cached = cached && (resident[i] & 1) != 0;
  }
  ::munmap(map, span);
  return cached;
}

bool InPageCache(int fd, uint64_t offset, uint64_t length) {
  if (length == 0) return true;
#ifdef __NR_cachestat
  if (cachestat_works.load(std::memory_order_relaxed)) {
    CachestatRange range{offset, length};
    Cachestat state{};
    if (::syscall(__NR_cachestat, fd, &range, &state, 0) == 0) {
      return state.nr_cache >= PagesOf(offset, length);
    }
    // Too old a kernel, or a filter that forbids the call: the mapping answers from now on.
    if (errno == ENOSYS || errno == EPERM) cachestat_works = false;
  }
#endif
  return InPageCacheByMapping(fd, offset, length);
}

ssize_t ReadBlock(int fd, char* buffer, size_t size, off_t offset, BlockRead how) {
  const bool cached_only = how == BlockRead::kCachedOnly;
  if (cached_only && !InPageCache(fd, static_cast<uint64_t>(offset), size)) {
    errno = EAGAIN;
    return -1;
  }
  bool no_wait = cached_only;
  size_t got = 0;
  while (got < size) {
    const off_t at = offset + static_cast<off_t>(got);
    ssize_t n;
    if (no_wait) {
      iovec part{buffer + got, size - got};
      n = ::preadv2(fd, &part, 1, at, RWF_NOWAIT);
      // A file system that cannot promise it: the range was just found cached, so a plain read
      // takes it from there.
      if (n < 0 && errno == EOPNOTSUPP) {
        no_wait = false;
        continue;
      }
    } else {
      n = ::pread(fd, buffer + got, size - got, at);
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) {
      if (!cached_only) break;
      errno = EAGAIN;
      return -1;
    }
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

ReadStamp ReadStamp::Of(const struct stat& st) {
  return {FileIdentity::Of(st), static_cast<int64_t>(st.st_ctim.tv_sec),
          static_cast<uint32_t>(st.st_ctim.tv_nsec)};
}

bool StillAsStamped(int fd, int dir_fd, const char* name, const ReadStamp& stamp) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !(ReadStamp::Of(st) == stamp)) return false;
  // Renamed over while read: what was read is no longer what the name holds.
  if (::fstatat(dir_fd, name, &st, 0) != 0) return false;
  return static_cast<uint64_t>(st.st_dev) == stamp.identity.device &&
         static_cast<uint64_t>(st.st_ino) == stamp.identity.inode;
}

bool OnKernelFileSystem(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
    case 0x62656570:  // configfs, which the headers do not name
      return true;
    default:
      return false;
  }
}

}  // namespace dirtwin::platform
