#include "platform/content_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "base/unique_fd.h"
#include "platform/file_reading.h"

namespace dirtwin::platform {
namespace {

// A block that stays in the core's own cache between the read that fills it and the hash.
constexpr size_t kBlock = size_t{1} << 17;

ContentHash FromXxh(XXH128_hash_t h) { return {h.high64, h.low64}; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Upper-case digits are refused, so FromHex takes only the form that Hex writes.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string ContentHash::Hex() const {
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(high),
                static_cast<unsigned long long>(low));
  return text;
}

bool ContentHash::FromHex(std::string_view text, ContentHash& hash) {
  if (text.size() != 32) return false;
  uint64_t halves[2] = {0, 0};
  for (size_t i = 0; i < 32; ++i) {
    const int value = HexValue(text[i]);
    if (value < 0) return false;
    // Digits 0 to 15 fill the high half, 16 to 31 the low; "1f" gives 1, then 1 * 16 + 15 = 31.
    halves[i / 16] = halves[i / 16] << 4 | static_cast<uint64_t>(value);
  }
  // Set only here, so refused text leaves the caller's hash as it was.
  hash = {halves[0], halves[1]};
  return true;
}

ContentHash HashBytes(std::string_view bytes) {
  return FromXxh(XXH3_128bits(bytes.data(), bytes.size()));
}

struct FileHasher::State {
  XXH3_state_t* xxh = XXH3_createState();
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kBlock);
  // Whether the last device asked of lies on a file system the kernel makes up.
  std::optional<uint64_t> device;
  bool kernel = false;
  ~State() { XXH3_freeState(xxh); }

  bool OnKernelFileSystem(int fd, uint64_t of_device) {
    if (device != of_device) {
      device = of_device;
      kernel = platform::OnKernelFileSystem(fd);
    }
    return kernel;
  }
};

FileHasher::FileHasher() : state_(std::make_unique<State>()) {}
FileHasher::~FileHasher() = default;

FileHash FileHasher::HashListed(int dir_fd, const std::string& name, const FileIdentity& listed,
                                bool inodes_kept, const std::atomic<bool>* cancel,
                                std::atomic<uint64_t>* bytes_done) {
  FileHash result;
  auto failed = [&result](int error) {
    result.kind = FileHash::Kind::kFailed;
    result.error = error;
    return result;
  };
  // Non-blocking, so a FIFO that took the name since the listing is never waited on.
  base::UniqueFd fd(::openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return failed(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) {
    result.kind = FileHash::Kind::kNotRegular;
    return result;
  }
  // A file the kernel makes up as it is read has no size or time to hold to: its bytes, read
  // to their end, are what it holds.
  const bool kernel = state_->OnKernelFileSystem(fd.get(), static_cast<uint64_t>(st.st_dev));
  if (!kernel && !listed.Matches(st, inodes_kept)) {
    result.kind = FileHash::Kind::kChanged;
    return result;
  }
  const ReadStamp opened = ReadStamp::Of(st);
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  XXH3_128bits_reset(state_->xxh);
  uint64_t total = 0;
  for (;;) {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      result.kind = FileHash::Kind::kCancelled;
      return result;
    }
    const ssize_t n = ::read(fd.get(), state_->buffer.get(), kBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) break;
    XXH3_128bits_update(state_->xxh, state_->buffer.get(), static_cast<size_t>(n));
    total += static_cast<uint64_t>(n);
    if (bytes_done) bytes_done->fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
  }
  // A file written to while read no longer holds what was hashed, even with its time put
  // back; nor does a name that another file took meanwhile.
  if (!kernel &&
      (total != listed.size || !StillAsStamped(fd.get(), dir_fd, name.c_str(), opened))) {
    result.kind = FileHash::Kind::kChanged;
    return result;
  }
  result.kind = FileHash::Kind::kHashed;
  result.hash = FromXxh(XXH3_128bits_digest(state_->xxh));
  result.size = total;
  return result;
}

}  // namespace dirtwin::platform
