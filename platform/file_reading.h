// Reading files in blocks without making a disk seek more than it must: whether a device is a
// rotating disk, whether part of a file is in the page cache (asked without reading it), and
// reads that take only what is cached, never waiting on the disk.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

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

}  // namespace dirtwin::platform
