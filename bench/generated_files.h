// What the tree generators share: the words and extensions their names are made of, and the
// file each name gets (sparse, of a given size and time).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

namespace dirtwin::bench {

inline const char* kWords[] = {"report",  "Invoice",   "photo",   "IMG",   "backup",
                               "notes",   "Résumé",    "draft",   "final", "budget",
                               "meeting", "Projekt",   "summary", "data",  "scan",
                               "letter",  "Übersicht", "config",  "log",   "archive"};
inline const char* kExtensions[] = {".txt", ".pdf",    ".jpg", ".docx", ".xlsx", ".png", ".cpp",
                                    ".h",   ".tar.gz", ".md",  ".JPG",  ".csv",  ""};

inline bool MakeFile(const std::string& path, off_t size, time_t mtime) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, size) == 0;
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ok = ok && ::futimens(fd, times) == 0;
  return ::close(fd) == 0 && ok;
}

}  // namespace dirtwin::bench
