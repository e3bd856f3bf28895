/*
 * Records the state of a file from a stat and later decides whether another stat still shows the
 * same file or folder. Callers ask KeepsInodeNumbers about an open descriptor and hand its answer
 * to Matches, where it settles whether device and inode count.
 */
#include "platform/file_identity.h"

#include <sys/vfs.h>

namespace dirtwin::platform {
namespace {

// f_type values of file systems whose inode numbers are made up per cached inode.
constexpr long kMsdosMagic = 0x4d44;
constexpr long kExfatMagic = 0x2011BAB0;
constexpr long kFuseMagic = 0x65735546;
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;
constexpr long kSmbMagic = 0x517B;

}  // namespace

FileIdentity FileIdentity::Of(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
          static_cast<uint32_t>(st.st_mtim.tv_nsec)};
}

bool FileIdentity::Matches(const FileIdentity& now, bool inodes_kept) const {
  if (inodes_kept && (now.device != device || now.inode != inode)) return false;
  // Mode and change time are left out, so a rename or chmod between two looks still matches, while
  // an mtime one nanosecond off does not.
  return now.size == size && now.mtime_sec == mtime_sec && now.mtime_nsec == mtime_nsec;
}

bool FileIdentity::Matches(const struct stat& st, bool inodes_kept) const {
  return S_ISREG(st.st_mode) && Matches(Of(st), inodes_kept);
}

bool FileIdentity::SameFolder(const struct stat& st) const {
  return S_ISDIR(st.st_mode) && static_cast<uint64_t>(st.st_dev) == device &&
         static_cast<uint64_t>(st.st_ino) == inode;
}

bool KeepsInodeNumbers(int fd) {
  struct statfs fs;
  // A failed query picks the stricter answer: Matches then compares device and inode too, so doubt
  // leads to a refusal rather than a looser match.
  if (::fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<long>(fs.f_type)) {
    case kMsdosMagic:
    case kExfatMagic:
    case kFuseMagic:
    case kCifsMagic:
    case kSmb2Magic:
    case kSmbMagic:
      return false;
    default:
      return true;
  }
}

}  // namespace dirtwin::platform
