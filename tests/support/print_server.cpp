/*
 * Runs a cupsd of the test's own and collects what is printed to it as PDF files. The constructor
 * takes the socket from CUPS_SERVER, so that variable must be set before; it then lays out the
 * server's folder with its configuration, a PPD and a backend script, starts the scheduler and
 * polls the socket until it answers. Where a checked step fails, it leaves a reason in
 * skip_reason_ and returns early. The backend moves each finished document into the jobs folder,
 * where WaitForJobs finds it.
 */
#include "tests/support/print_server.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/child_process.h"

namespace dirtwin::testing {
namespace {

namespace fs = std::filesystem;

// The first of the paths that exists, or "".
std::string FirstExisting(std::initializer_list<const char*> paths) {
  for (const char* path : paths) {
    if (::access(path, F_OK) == 0) return path;
  }
  return "";
}

// The stream is closed before it is tested, so an error that shows only when the last bytes are
// flushed counts as well. The mode is set with chmod, which the umask does not narrow.
bool Write(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return out && ::chmod(path.c_str(), mode) == 0;
}

// The backend of the printer: each job's document into the folder its device names, put there
// whole under its final name.
constexpr char kBackend[] = R"SH(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct dirtwin-test "Unknown" "Dirtwin32 test printer"'; exit 0; fi
folder=${DEVICE_URI#dirtwin-test:}
part="$folder/.job-$1.part"
if [ -n "$6" ]; then cat "$6"; else cat; fi > "$part" || exit 1
mv "$part" "$folder/job-$1.pdf"
)SH";

// A PDF printer: the document goes to the backend as it is, with no filter in between.
constexpr char kPpd[] = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "DIRTWIN.PPD"
*Manufacturer: "Dirtwin32"
*Product: "(Dirtwin32 test printer)"
*ModelName: "Dirtwin32 test printer"
*ShortNickName: "Dirtwin32 test printer"
*NickName: "Dirtwin32 test printer"
*PSVersion: "(3010) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 18 577 824"
*ImageableArea Letter/US Letter: "18 18 594 774"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/US Letter: "612 792"
)PPD";

}  // namespace

TestPrintServer::TestPrintServer() {
  const char* server = std::getenv("CUPS_SERVER");
  socket_ = server ? server : "";
  // CUPS_SERVER may also name a host; only an absolute path is a socket, and anything else could
  // lead to a real print server.
  if (socket_.empty() || socket_[0] != '/') {
    skip_reason_ = "the printing system is not pointed at a socket of the tests' own";
    return;
  }
  // Must come before the start: with another server on the socket, Answers would be true at once
  // and the jobs would go to that server.
  if (Answers()) {
    skip_reason_ = "a print server already listens on " + socket_;
    return;
  }
  const std::string cupsd = FirstExisting({"/usr/sbin/cupsd", "/usr/bin/cupsd"});
  const std::string server_bin = FirstExisting({"/usr/lib/cups", "/usr/libexec/cups"});
  if (cupsd.empty() || server_bin.empty()) {
    skip_reason_ = "no cupsd here (scripts/setup-deps.sh installs cups-daemon in CI)";
    return;
  }

  // The scheduler runs the backend as an unprivileged user when it runs as root: that user must
  // reach the folders it writes to.
  const std::string d = dir_.path();
  ::chmod(d.c_str(), 0755);
  // Parents stand before the folders inside them, as "bin" before "bin/backend".
  for (const char* sub : {"root", "root/ppd", "spool", "cache", "state", "log", "bin",
                          "bin/backend", "tmp", "jobs"}) {
    dir_.Dir(sub);
  }
  ::chmod((d + "/tmp").c_str(), 01777);
  ::chmod((d + "/jobs").c_str(), 01777);
  // The host's filters and helpers, with the one backend of this server beside them.
  for (const char* sub : {"filter", "daemon", "cgi-bin", "notifier", "monitor", "driver"}) {
    // Errors are dropped, and a link is made even where its target does not exist, so a helper
    // folder the host lacks does not stop the setup.
    std::error_code ec;
    fs::create_symlink(server_bin + "/" + sub, d + "/bin/" + sub, ec);
  }
  // CUPS finds both files by name: the backend by the scheme of the DeviceURI below, the PPD by
  // the name of the printer. With mode 0755, open to all users, the backend runs as the
  // unprivileged user and not as root.
  bool written = Write(d + "/bin/backend/dirtwin-test", kBackend, 0755) &&
                 Write(d + "/root/ppd/" + kPrinter + ".ppd", kPpd);
  // The socket is the only Listen line, so no network port is opened, and clients can print
  // without logging in.
  written = written && Write(d + "/root/cupsd.conf",
                             "Listen " + socket_ +
                                 "\n"
                                 "LogLevel info\n"
                                 "Browsing No\n"
                                 "WebInterface No\n"
                                 "DefaultAuthType None\n"
                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Policy default>\n  <Limit All>\n    Order allow,deny\n"
                                 "    Allow all\n  </Limit>\n</Policy>\n");
  // Every path of the server in this folder, the printcap file included.
  written =
      written && Write(d + "/root/cups-files.conf",
                       "ServerRoot " + d + "/root\nRequestRoot " + d + "/spool\nTempDir " + d +
                           "/tmp\nCacheDir " + d + "/cache\nStateDir " + d + "/state\nErrorLog " +
                           d + "/log/error_log\nAccessLog " + d + "/log/access_log\nPageLog " + d +
                           "/log/page_log\nPrintcap " + d + "/state/printcap\nServerBin " + d +
                           "/bin\nDataDir /usr/share/cups\n");
  // In the DeviceURI, "dirtwin-test" picks the backend and the rest is the folder: the script
  // strips the scheme and writes into what remains, the jobs folder.
  written =
      written && Write(d + "/root/printers.conf",
                       std::string("<DefaultPrinter ") + kPrinter + ">\nInfo " + kPrinterInfo +
                           "\nLocation " + kPrinterLocation + "\nDeviceURI dirtwin-test:" + d +
                           "/jobs\nState Idle\nAccepting Yes\nShared No\n"
                           "</DefaultPrinter>\n",
                       0600);
  if (!written) {
    skip_reason_ = "cannot write the print server's configuration in " + d;
    return;
  }

  // The -f option keeps cupsd in the foreground. Without it the started process would hand over to
  // a background one and end, and server_ would then watch and signal the wrong process.
  server_ = std::make_unique<Child>(std::vector<std::string>{
      cupsd, "-f", "-c", d + "/root/cupsd.conf", "-s", d + "/root/cups-files.conf"});
  if (!server_->start_error().empty()) {
    skip_reason_ = server_->start_error();
    return;
  }
  // A started cupsd does not listen yet, so the constructor returns without a skip reason only
  // once a connection succeeds.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!Answers()) {
    // Serves as the pause between two tries as well: it takes 20 ms while cupsd runs, but returns
    // at once when it has ended, so a server that cannot start is reported without waiting out the
    // 30 seconds.
    if (server_->WaitFor(20ms)) {
      skip_reason_ = "cupsd cannot run here: " + server_->Err() + LogTail();
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      skip_reason_ = "cupsd did not answer on " + socket_ + LogTail();
      return;
    }
  }
}

// SIGTERM lets cupsd shut down in order. One that still runs after 20 seconds is killed when
// server_ is destroyed. There is no server_ when the constructor gave up before the start.
TestPrintServer::~TestPrintServer() {
  if (!server_) return;
  server_->Signal(SIGTERM);
  server_->WaitFor(20s);
}

// Tries a real connection, because a socket file alone proves nothing: one left by a server that
// has ended refuses the connection.
bool TestPrintServer::Answers() const {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the field holds, so the zeroed address keeps its terminating
  // null.
  std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

std::string TestPrintServer::LogTail() const {
  std::string log = ReadWholeFile(dir_ / "log/error_log");
  // Only the last 2000 bytes, where the reason for a failed start is most likely to be, go into
  // the message.
  if (log.size() > 2000) log = log.substr(log.size() - 2000);
  return log.empty() ? "" : "\n" + log;
}

// Reads the folder again about every 20 ms until it holds at least count jobs or the limit has
// passed. The result can be shorter than count after a timeout, or longer when more jobs arrived,
// so callers must check its size.
std::vector<std::string> TestPrintServer::WaitForJobs(size_t count,
                                                      std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::string> jobs;
  for (;;) {
    std::vector<std::pair<long, std::string>> numbered;
    for (const std::string& name : DirectoryNames(dir_ / "jobs")) {
      // A document still being written is named like ".job-7.part" and does not match; the
      // backend's rename makes it appear complete.
      if (name.starts_with("job-") && name.ends_with(".pdf")) {
        // Skips the four characters of "job-", and atol stops at the dot: "job-12.pdf" gives 12.
        // Sorting by number puts job 9 before job 10, which sorting by name would not.
        numbered.emplace_back(std::atol(name.c_str() + 4), dir_ / ("jobs/" + name));
      }
    }
    std::sort(numbered.begin(), numbered.end());
    jobs.clear();
    for (auto& [number, path] : numbered) jobs.push_back(path);
    if (jobs.size() >= count || std::chrono::steady_clock::now() > deadline) return jobs;
    ::usleep(20000);
  }
}

}  // namespace dirtwin::testing
