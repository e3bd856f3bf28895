#include "listing/listing_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dirtwin::listing {

namespace {

// Big enough that a long listing costs few system calls, small enough that a failure leaves the
// file holding nearly all that was written before it.
constexpr size_t kBufferSize = 64 * 1024;

// Opens an existing file for writing, or creates it; sets created when this call made it.
int OpenOrCreate(const std::string& path, bool& created) {
  constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  // O_NONBLOCK keeps a FIFO without reader from hanging the window; a regular file drops it
  // once open.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path.c_str(), kFlags | O_NONBLOCK);
    if (fd >= 0) {
      created = false;
      return fd;
    }
    if (errno != ENOENT) return -1;
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      created = true;
      return fd;
    }
    // Someone made the file between the two calls: open it as an existing one.
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// How long a FIFO or device may take nothing before the write fails: a reader that reads gets
// the whole listing, however slowly, and one that never reads cannot freeze the window.
constexpr int kStallLimitMs = 2000;

// Writes all of data. The descriptor of anything but a regular file is non-blocking: when it
// takes nothing, wait for it to take more, up to the stall limit.
bool WriteAllWaiting(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return false;
    pollfd ready{fd, POLLOUT, 0};
    const int count = ::poll(&ready, 1, kStallLimitMs);
    if (count < 0 && errno != EINTR) return false;
    if (count == 0) {
      errno = EAGAIN;
      return false;
    }
    // Writable, or an error or hang-up that the next write reports.
  }
  return true;
}

}  // namespace

std::string InOutErrorText(int error_number) {
  switch (error_number) {
    case EACCES:
    case EPERM:
    case EROFS:
      return "File access denied";
    case ENOSPC:
    case EDQUOT:
      return "Disk full";
    default:
      return "I/O error " + std::to_string(error_number);
  }
}

InOutError::InOutError(int error_number)
    : error_number_(error_number), message_(InOutErrorText(error_number)) {}

ListingFile::ListingFile(const std::string& path) {
  if (path.empty()) throw InOutError(ENOENT);
  bool created = false;
  fd_.Reset(OpenOrCreate(path, created));
  if (!fd_.valid()) throw InOutError(errno);
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) Fail(errno);
  // The owner write bit is the program's read-only mark; root must not write past it either.
  // Checked on the open file, so a link cannot swap the file after the check.
  if (!created && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) Fail(EACCES);
  // Anything but a regular file (a FIFO whose reader never reads, a device) stays non-blocking:
  // a write it takes nothing of for the stall limit fails instead of freezing the window.
  if (S_ISREG(st.st_mode)) {
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) Fail(errno);
  }
  if (S_ISREG(st.st_mode) && st.st_size != 0 && ::ftruncate(fd_.get(), 0) != 0) Fail(errno);
  buffer_.reserve(kBufferSize);
}

ListingFile::~ListingFile() {
  if (!fd_.valid()) return;
  // Left without Close (another failure ended the command): keep what was written so far, but
  // after a failure of this file nothing more is written.
  if (!failed_) {
    try {
      Flush();
    } catch (const InOutError&) {
    }
  }
}

void ListingFile::Fail(int error_number) {
  failed_ = true;
  buffer_.clear();
  fd_.Reset();
  throw InOutError(error_number);
}

void ListingFile::Write(std::string_view text) {
  if (!fd_.valid()) throw InOutError(EBADF);
  if (buffer_.size() + text.size() > kBufferSize) Flush();
  if (text.size() >= kBufferSize) {
    buffer_.assign(text);
    Flush();
    return;
  }
  buffer_.append(text);
}

void ListingFile::Flush() {
  if (!WriteAllWaiting(fd_.get(), buffer_.data(), buffer_.size())) Fail(errno);
  buffer_.clear();
}

void ListingFile::Close() {
  if (!fd_.valid()) throw InOutError(EBADF);
  Flush();
  const int fd = fd_.Release();
  // close() is not retried on EINTR: on Linux the descriptor is gone either way.
  if (::close(fd) != 0 && errno != EINTR) {
    failed_ = true;
    throw InOutError(errno);
  }
}

}  // namespace dirtwin::listing
