#include "tests/support/hermetic_environment.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace dirtwin::testing {
namespace {

// Removes the folder when the process that made it ends (not a forked child that exits).
class HermeticFolder {
 public:
  ~HermeticFolder() {
    if (path.empty() || ::getpid() != owner) return;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
  pid_t owner = 0;
};

HermeticFolder& Folder() {
  static HermeticFolder folder;
  return folder;
}

std::string MakeFolder(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "cannot make %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(1);
  }
  return path;
}

void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

}  // namespace

const std::string& HermeticRoot() { return Folder().path; }

void MakeHermeticEnvironment() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  // The print server's socket lies in it, and a socket's path has a small limit.
  if (base.size() + 40 > sizeof(sockaddr_un::sun_path)) base = "/tmp";
  std::string root = base + "/dirtwin-test-env-XXXXXX";
  if (::mkdtemp(root.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a folder for the tests in %s: %s\n", base.c_str(),
                 std::strerror(errno));
    std::exit(1);
  }
  Folder().path = root;
  Folder().owner = ::getpid();

  // Settings (ours and Qt's own file dialog's), data with the trash, caches, state, the
  // desktop and the other user folders: all under a home of this process's own.
  const std::string home = MakeFolder(root + "/home", 0700);
  Set("HOME", home);
  Set("XDG_CONFIG_HOME", MakeFolder(home + "/.config", 0700));
  MakeFolder(home + "/.local", 0700);
  Set("XDG_DATA_HOME", MakeFolder(home + "/.local/share", 0700));
  Set("XDG_STATE_HOME", MakeFolder(home + "/.local/state", 0700));
  Set("XDG_CACHE_HOME", MakeFolder(home + "/.cache", 0700));
  Set("XDG_RUNTIME_DIR", MakeFolder(root + "/runtime", 0700));

  // The printing system asks a server on this socket, where none listens: no printer of the
  // host is seen, none is printed to. Its own configuration folder is empty, so no client.conf
  // or lpoptions of the host names a server or a default printer, and neither may a variable.
  Set("CUPS_SERVER", root + "/cups.sock");
  Set("CUPS_SERVERROOT", MakeFolder(root + "/cups", 0755));
  ::unsetenv("PRINTER");
  ::unsetenv("LPDEST");
}

}  // namespace dirtwin::testing
