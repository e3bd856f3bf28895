/*
 * Fills NameFacts from either of two system calls, so that callers see the same fields whichever
 * one answered.
 */
#include "platform/name_stat.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <cerrno>

namespace dirtwin::platform {

bool NothingThere(int error) {
  // Other errors, such as EACCES, give false: a file may be there but out of reach.
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

NameFacts FactsOf(const struct stat& st) {
  return {st.st_mode,
          static_cast<uint64_t>(st.st_size),
          static_cast<int64_t>(st.st_mtim.tv_sec),
          static_cast<uint32_t>(st.st_mtim.tv_nsec),
          static_cast<uint64_t>(st.st_dev),
          static_cast<uint64_t>(st.st_ino)};
}

int StatFollowing(int dir_fd, const char* name, NameFacts& out) {
  constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_INO;
  struct statx stx;
  if (::statx(dir_fd, name, AT_STATX_DONT_SYNC, kWanted, &stx) == 0) {
    // A successful statx may still leave fields out; unless every wanted bit is set, control falls
    // through to fstatat.
    if ((stx.stx_mask & kWanted) == kWanted) {
      // makedev joins the split device number into the form st_dev has, so devices from both calls
      // compare.
      out = {stx.stx_mode,
             stx.stx_size,
             stx.stx_mtime.tv_sec,
             stx.stx_mtime.tv_nsec,
             makedev(stx.stx_dev_major, stx.stx_dev_minor),
             stx.stx_ino};
      return 0;
    }
  } else if (const int error = errno; error != ENOSYS && error != EPERM) {
    return error;
  }
  struct stat st;
  if (::fstatat(dir_fd, name, &st, 0) != 0) return errno;
  out = FactsOf(st);
  return 0;
}

}  // namespace dirtwin::platform
