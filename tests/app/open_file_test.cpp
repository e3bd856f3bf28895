// Open hands a file to the desktop's application for it: the OpenURI portal where one answers
// on the session bus, else GIO's default application for the file's type. Run in a probe
// program against a bus of the test's own (a dbus-daemon with a stand-in portal) and desktop
// folders of its own, whose only application is a script that writes down its arguments. A
// name built to run a command in a shell must reach the application as that one name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QVariantMap>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::testing {
namespace {

// Runs a command of its own when a shell ever sees it quoted as a name.
constexpr char kHostileName[] = "a'$(touch PWNED)'b.py";

// The portal's OpenURI interface: records the file each call names.
class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")

 public:
  std::vector<std::string> files;  // the paths the descriptors lead to
  std::vector<bool> path_only;     // each descriptor opened with O_PATH
  std::vector<std::string> uris;

 public Q_SLOTS:
  QDBusObjectPath OpenFile(const QString&, const QDBusUnixFileDescriptor& fd, const QVariantMap&) {
    char link[4096];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd.fileDescriptor());
    const ssize_t n = ::readlink(proc.c_str(), link, sizeof link);
    files.emplace_back(link, n > 0 ? static_cast<size_t>(n) : 0);
    path_only.push_back((::fcntl(fd.fileDescriptor(), F_GETFL) & O_PATH) == O_PATH);
    return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1/t"));
  }
  QDBusObjectPath OpenURI(const QString&, const QString& uri, const QVariantMap&) {
    uris.push_back(uri.toStdString());
    return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/1/t"));
  }
};

void WriteFile(const std::string& path, const std::string& contents, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << contents;
  ::chmod(path.c_str(), mode);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The arguments the recorder was started with, each ended by a zero byte.
std::vector<std::string> Words(const std::string& record) {
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t end; (end = record.find('\0', start)) != std::string::npos; start = end + 1) {
    words.push_back(record.substr(start, end - start));
  }
  return words;
}

class OpenFileTest : public ::testing::Test {
 protected:
  OpenFileTest() {
    for (const char* folder : {"data", "data/applications", "system", "config", "run", "work"}) {
      root_.Dir(folder);
    }
    // The recorder: the desktop's only application, for text; it writes its arguments in one
    // rename, so a record seen is a whole one.
    const std::string recorder = root_.File("recorder.sh");
    WriteFile(recorder,
              "#!/bin/sh\n"
              "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.part\"\n"
              "mv \"$0.part\" \"$0.record\"\n",
              0755);
    WriteFile(root_ / "data/applications/recorder.desktop",
              "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder +
                  " %f\nMimeType=text/plain;text/x-python;\n");
    WriteFile(root_ / "config/mimeapps.list",
              "[Default Applications]\ntext/plain=recorder.desktop\n"
              "text/x-python=recorder.desktop\n");
  }

  std::string RecordPath() const { return root_ / "recorder.sh.record"; }

  // Starts a bus of the test's own, with no service that it could start on demand.
  void StartBus() {
    const std::string socket = root_ / "run/bus";
    bus_address_ = "unix:path=" + socket;
    const std::string config = root_ / "bus.conf";
    WriteFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>session</type><listen>" +
                  bus_address_ +
                  "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                  "<allow own=\"*\"/></policy></busconfig>\n");
    bus_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork"});
    ASSERT_EQ(bus_->start_error(), "");
    // Ready once it takes a connection.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      QDBusConnection connection =
          QDBusConnection::connectToBus(QString::fromStdString(bus_address_), Connection());
      if (connection.isConnected()) break;
      QDBusConnection::disconnectFromBus(Connection());
      ASSERT_TRUE(bus_->Running()) << "dbus-daemon ended: " << bus_->Err();
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "dbus-daemon never listened";
      std::this_thread::sleep_for(10ms);
    }
  }

  void ServePortal() {
    QDBusConnection connection(Connection());
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                          &portal_, QDBusConnection::ExportAllSlots));
  }

  void TearDown() override {
    QDBusConnection::disconnectFromBus(Connection());
    bus_.reset();
  }

  // Runs the probe on the path until it ends, answering the portal's calls meanwhile; its exit
  // status. Without a bus of the test's own the probe is given one where nobody listens.
  int Open(const std::string& path) {
    ChildOptions options;
    options.working_directory = root_ / "work";
    options.environment = {
        "XDG_DATA_HOME=" + root_ / "data",
        "XDG_DATA_DIRS=" + root_ / "system",
        "XDG_CONFIG_HOME=" + root_ / "config",
        "XDG_CONFIG_DIRS=" + root_ / "system",
        "DBUS_SESSION_BUS_ADDRESS=" +
            (bus_address_.empty() ? "unix:path=" + root_ / "run/nobody" : bus_address_),
        "DISPLAY",
        "WAYLAND_DISPLAY",
        "XDG_CURRENT_DESKTOP"};
    Child probe({DIRTWIN_OPEN_PROBE, path}, options);
    EXPECT_EQ(probe.start_error(), "");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!probe.WaitFor(10ms)) {
      QCoreApplication::processEvents();
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the probe did not end";
        return -1;
      }
    }
    EXPECT_EQ(probe.Err().find("usage"), std::string::npos) << probe.Err();
    return probe.exit_code();
  }

  // The recorder's arguments, once it has written them.
  std::vector<std::string> Recorded() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (::access(RecordPath().c_str(), F_OK) != 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the application was never started";
        return {};
      }
      std::this_thread::sleep_for(10ms);
    }
    return Words(ReadFile(RecordPath()));
  }

  // Nothing anywhere ran the command the name holds.
  void ExpectNoCommandRan() {
    for (const std::string& folder : {root_ / "work", files_.path(), root_.path()}) {
      EXPECT_NE(::access((folder + "/PWNED").c_str(), F_OK), 0) << "in " << folder;
    }
  }

  static QString Connection() { return QStringLiteral("fake-portal"); }
  TempTree root_, files_;
  std::string bus_address_;
  std::unique_ptr<Child> bus_;
  FakePortal portal_;
};

TEST_F(OpenFileTest, ThePortalGetsTheFileItselfWhereOneAnswers) {
  StartBus();
  ServePortal();
  const std::vector<std::string> names = {kHostileName, "two words\n\xff.txt"};
  for (const std::string& name : names) {
    const std::string path = files_.File(name, "print(1)\n");
    EXPECT_EQ(Open(path), 0) << name;
  }
  ASSERT_EQ(portal_.files.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(portal_.files[i], files_ / names[i]);
    EXPECT_TRUE(portal_.path_only[i]) << "the portal needs no right to read the file";
  }
  EXPECT_TRUE(portal_.uris.empty());
  ExpectNoCommandRan();
  EXPECT_NE(::access(RecordPath().c_str(), F_OK), 0) << "opened a second time, through GIO";
}

// No portal on the bus, or no bus at all: GIO's default application for the file's type, with
// the name as one argument of its own.
TEST_F(OpenFileTest, WithoutAPortalTheDefaultApplicationGetsTheNameAsOneArgument) {
  for (const bool with_bus : {true, false}) {
    SCOPED_TRACE(with_bus ? "a bus without a portal" : "no bus");
    if (with_bus) StartBus();
    ::unlink(RecordPath().c_str());
    const std::string path = files_.File(kHostileName, "print(1)\n");
    EXPECT_EQ(Open(path), 0);
    EXPECT_EQ(Recorded(), std::vector<std::string>{path});
    ExpectNoCommandRan();
    TearDown();
    bus_address_.clear();
  }
}

TEST_F(OpenFileTest, AFileNoApplicationTakesIsRefused) {
  // Bytes of no text type: the desktop knows no application for them.
  const std::string path = files_.File("data.bin", std::string("\x00\x01\x02\xff\xfe", 5));
  EXPECT_EQ(Open(path), 3);
  EXPECT_EQ(Open(files_ / "gone.txt"), 3);
  EXPECT_NE(::access(RecordPath().c_str(), F_OK), 0);
}

}  // namespace
}  // namespace dirtwin::testing

#include "open_file_test.moc"
