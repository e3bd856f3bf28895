// The program installed into a temporary prefix like a desktop application: its files, its
// version block, and a start offscreen through the link in bin/ that finds the help file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "about/version_text.h"
#include "app/help_file.h"
#include "dirtwin_version.h"
#include "platform/version_info.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::about {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RunChild;

// Installs the build into prefix; returns the install manifest that run wrote. The manifest
// is one file in the build folder, so installs from tests running at once take turns.
std::string Install(const std::string& prefix, bool strip) {
  std::vector<std::string> args = {DIRTWIN_CMAKE, "--install", DIRTWIN_BINARY_DIR, "--prefix",
                                   prefix};
  if (strip) args.push_back("--strip");
  const std::string lock_path = std::string(DIRTWIN_BINARY_DIR) + "/install_test.lock";
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  EXPECT_GE(lock, 0) << lock_path;
  if (lock >= 0) ::flock(lock, LOCK_EX);
  const auto r = RunChild(args);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string manifest =
      testing::ReadWholeFile(std::string(DIRTWIN_BINARY_DIR) + "/install_manifest.txt");
  if (lock >= 0) ::close(lock);
  return manifest;
}

TEST(InstallTest, InstalledProgramStartsAndFindsItsHelpFileAndVersion) {
  testing::TempTree root;
  const std::string prefix = root / "usr";
  const std::string manifest = Install(prefix, false);

  // The manifest names every file and link the install made, so they can all be removed.
  std::set<std::string> installed;
  for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
    if (entry.is_symlink() || !entry.is_directory()) {
      installed.insert(entry.path().string());
    }
  }
  std::set<std::string> listed;
  std::istringstream manifest_lines(manifest);
  for (std::string line; std::getline(manifest_lines, line);) {
    if (!line.empty()) listed.insert(line);
  }
  EXPECT_EQ(listed, installed);

  const fs::path link = prefix + "/bin/dirtwin32";
  const fs::path program = prefix + "/libexec/dirtwin32/dirtwin32";
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "../libexec/dirtwin32/dirtwin32");  // moves with the prefix
  ASSERT_TRUE(fs::is_regular_file(program));
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);

  // Its version block came along.
  EXPECT_EQ(VersionString(program.c_str(), kFileVersionQuery), build::kFileVersion);

  // The desktop entry and both icon sizes.
  const std::string entry =
      testing::ReadWholeFile(prefix + "/share/applications/dirtwin32.desktop");
  EXPECT_NE(entry.find("\nExec=dirtwin32\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=dirtwin32\n"), std::string::npos) << entry;
  if (fs::exists("/usr/bin/desktop-file-validate")) {
    const auto r = RunChild(
        {"/usr/bin/desktop-file-validate", prefix + "/share/applications/dirtwin32.desktop"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "");  // not even a hint
  }
  for (int size : {16, 32}) {
    const QString icon = QString::fromStdString(prefix + "/share/icons/hicolor/") +
                         QStringLiteral("%1x%1/apps/dirtwin32.png").arg(size);
    QImage image(icon);
    EXPECT_EQ(image.size(), QSize(size, size)) << icon.toStdString();
    EXPECT_TRUE(image.hasAlphaChannel());
  }

  // Started through the link, offscreen, from elsewhere: the running file is the one in the
  // program folder, and the help file the program derives from it is there, the built one.
  // From the root directory, so nothing is found through the current directory.
  testing::Child started({link.string()}, {{"QT_QPA_PLATFORM=offscreen"}, "/"});
  ASSERT_EQ(started.start_error(), "");
  const pid_t pid = started.pid();
  ASSERT_FALSE(started.WaitFor(1500ms)) << "the installed program ended at once, exit code "
                                        << started.exit_code() << ": " << started.Err();
  const fs::path running = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe");
  EXPECT_EQ(running, fs::canonical(program));
  const std::string help =
      app::HelpFilePath(QString::fromStdString(running.string())).toStdString();
  EXPECT_EQ(help, fs::canonical(program).string() + ".HLP");
  EXPECT_TRUE(fs::is_regular_file(help));
  EXPECT_EQ(testing::ReadWholeFile(help),
            testing::ReadWholeFile(std::string(DIRTWIN_PROGRAM) + ".HLP"));
  EXPECT_NE(testing::ReadWholeFile(help).find("<html"), std::string::npos);

  // It closes cleanly when asked to.
  started.Signal(SIGTERM);
  ASSERT_TRUE(started.WaitFor(20s)) << "the installed program did not close on SIGTERM";
  EXPECT_EQ(started.term_signal(), 0);
  EXPECT_EQ(started.exit_code(), 0) << started.Err();

  // The command line works through the link too.
  const auto version = RunChild({link.string(), "--version"});
  EXPECT_EQ(version.exit_code, 0) << version.err;
  EXPECT_EQ(version.out, std::string("dirtwin32 ") + build::kVersion + "\n");
}

TEST(InstallTest, StrippedInstallKeepsTheVersionBlockAndHelpFile) {
  testing::TempTree root;
  const std::string prefix = root / "opt";
  Install(prefix, true);
  const std::string program = prefix + "/libexec/dirtwin32/dirtwin32";
  EXPECT_GT(platform::GetFileVersionInfoSizeA(program.c_str(), nullptr), 0u);
  EXPECT_EQ(VersionString(program.c_str(), kLegalCopyrightQuery),
            VersionString(DIRTWIN_PROGRAM, kLegalCopyrightQuery));
  EXPECT_NE(VersionString(program.c_str(), kLegalCopyrightQuery), kBuiltInCopyright);
  EXPECT_TRUE(fs::is_regular_file(program + ".HLP"));
}

}  // namespace
}  // namespace dirtwin::about
