// Reading files in blocks without making a disk seek more than it must: whether a device is a
// rotating disk, whether part of a file is in the page cache (asked without reading it), and
// reads that take only what is cached, never waiting on the disk. Also what a reader checks
// around its read to know that what it read is one version of one file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/file_identity.h"

namespace dirtwin::platform {

// Whether the device (st_dev) is a rotating disk by its block queue (a partition's is its
// disk's). Devices of no block queue (tmpfs, network, FUSE) count as not rotating.
bool OnRotatingDisk(uint64_t device);

// Whether all of [offset, offset + length) of the file is in the page cache, asked without
// reading any of it or starting a read-ahead; false when that cannot be told. Asks the kernel
// for the range's cache state, or where it cannot (before Linux 6.5), maps the range and asks
// which of its pages are resident.
bool InPageCache(int fd, uint64_t offset, uint64_t length);
// The second way alone, the one kernels before 6.5 take.
bool InPageCacheByMapping(int fd, uint64_t offset, uint64_t length);

// How a file's block is read.
enum class BlockRead {
  kWaiting,     // from the disk where it must
  kCachedOnly,  // only what the page cache holds; never waits on the disk
};

// Reads up to size bytes at offset, retrying short reads; the count read, short only at the
// end of the file, or -1 with errno. With kCachedOnly, either all size bytes or -1 with EAGAIN
// where any of them is not in the cache, or lies past the end of the file: a waiting read
// then tells which. Such a read starts no read-ahead of what is not cached, so a rotating
// disk is left to a reader that takes its files in order.
ssize_t ReadBlock(int fd, char* buffer, size_t size, off_t offset, BlockRead how);

// What a reader notes of an open file before its read and checks after it: which file it is,
// its size and time, and its change time. Every write and every change of the times (a time
// put back included) sets the change time to the present, and nobody can set it back, so a
// file rewritten while read tells even with its time restored.
struct ReadStamp {
  FileIdentity identity;
  int64_t ctime_sec = 0;
  uint32_t ctime_nsec = 0;

  static ReadStamp Of(const struct stat& st);
  bool operator==(const ReadStamp&) const = default;
};

// Whether the open file is still as stamped and its name (relative to dir_fd, links followed)
// still leads to it: false when it changed, or another file took the name, or it is gone.
bool StillAsStamped(int fd, int dir_fd, const char* name, const ReadStamp& stamp);

// Whether the open file lies on a file system the kernel makes up as it is read (/proc, /sys
// and their kin): its size says nothing of its bytes (0, or a page for a few bytes), so only
// reading it to its end tells what it holds.
bool OnKernelFileSystem(int fd);

}  // namespace dirtwin::platform
