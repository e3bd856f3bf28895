// Test fixture: a real temporary directory with files of chosen names, sizes, modes and times.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dirtwin::testing {

class TempTree {
 public:
  // Makes a fresh directory under base (default: $TMPDIR or /tmp).
  explicit TempTree(const std::string& base = "");
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The directory, without a trailing '/'.
  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string operator/(std::string_view relative) const;
  // The directory spec "path/mask".
  std::string Spec(std::string_view mask = "*.*") const { return path_ + "/" + std::string(mask); }

  // Writes a file with the given contents; returns its full path.
  std::string File(std::string_view name, std::string_view contents = "");
  // Sets the modification (and access) time: seconds since the epoch plus nanoseconds.
  void SetTime(std::string_view name, int64_t seconds, long nanoseconds = 0) const;
  void SetMode(std::string_view name, mode_t mode) const;
  std::string Dir(std::string_view name);
  std::string Fifo(std::string_view name);
  std::string Symlink(std::string_view name, std::string_view target);
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;

 private:
  std::string path_;
};

// Sets TZ for its lifetime, restoring the old value afterwards.
// Sets an environment variable (or removes it, for nullptr) for its lifetime, restoring the old
// value afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_old_;
};

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();

 private:
  std::optional<ScopedEnv> tz_;
};

// A chain of `levels` folders named component below base, each made through its parent's
// descriptor, so the chain may be deeper and longer than any path; returns the descriptor of
// the last one (the caller closes it). TempTree removes such chains too.
int MakeFolderChain(const std::string& base, const std::string& component, int levels);
// Writes a small file in the folder of the descriptor.
void WriteFileAt(int dir_fd, const std::string& name, std::string_view contents = "abc");
// Removes everything below the folder of the descriptor, through descriptors.
void EmptyFolderAt(int dir_fd);

// The names in a directory, "." and ".." left out, sorted.
std::vector<std::string> DirectoryNames(const std::string& dir);

// The whole contents of a file (empty when it cannot be read).
std::string ReadWholeFile(const std::string& path);

// Seconds since the epoch of a local time under the current TZ.
int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second);

}  // namespace dirtwin::testing
