// The program installed like a desktop application, by an install into a temporary prefix and
// as the Debian package that CPack makes from this build: the files, the version block, the
// checkers of the desktop and of the distribution, and a start offscreen through the link in
// bin/ that finds the help file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <filesystem>
#include <iostream>
#include <regex>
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

// What an install puts under its prefix, besides the documentation a package adds.
const std::set<std::string> kInstalledFiles = {
    "bin/dirtwin32",
    "libexec/dirtwin32/dirtwin32",
    "libexec/dirtwin32/dirtwin32.HLP",
    "libexec/dirtwin32/dirtwin32-window.so",
    "share/applications/dirtwin32.desktop",
    std::string(DIRTWIN_COMPLETIONS_DIR) + "/dirtwin32",
    "share/icons/hicolor/16x16/apps/dirtwin32.png",
    "share/icons/hicolor/32x32/apps/dirtwin32.png",
    "share/icons/hicolor/48x48/apps/dirtwin32.png",
    "share/icons/hicolor/64x64/apps/dirtwin32.png",
    "share/icons/hicolor/128x128/apps/dirtwin32.png",
    "share/icons/hicolor/256x256/apps/dirtwin32.png",
    "share/icons/hicolor/scalable/apps/dirtwin32.svg",
    "share/man/man1/dirtwin32.1.gz",
    "share/metainfo/org.dirtwin32.dirtwin32.metainfo.xml",
};

// The files and links under root, relative to it.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink() || !entry.is_directory()) {
      files.insert(entry.path().lexically_relative(root).string());
    }
  }
  return files;
}

// An install or a package run in the build folder writes the one install manifest there, so
// the tests that run them take turns.
class BuildFolderLock {
 public:
  BuildFolderLock() {
    const std::string path = std::string(DIRTWIN_BINARY_DIR) + "/install_test.lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd_, 0) << path;
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~BuildFolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  BuildFolderLock(const BuildFolderLock&) = delete;
  BuildFolderLock& operator=(const BuildFolderLock&) = delete;

 private:
  int fd_ = -1;
};

// Installs the build into prefix; returns the install manifest that run wrote.
std::string Install(const std::string& prefix, bool strip) {
  std::vector<std::string> args = {DIRTWIN_CMAKE, "--install", DIRTWIN_BINARY_DIR, "--prefix",
                                   prefix};
  if (strip) args.push_back("--strip");
  BuildFolderLock lock;
  const auto r = RunChild(args);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  return testing::ReadWholeFile(std::string(DIRTWIN_BINARY_DIR) + "/install_manifest.txt");
}

// The installed program under prefix: the link in bin/ leads to the program file, which holds
// its version block; started through the link, offscreen, from the root directory (so nothing
// is found through the current directory), it runs the program file, finds the built help
// file beside it, and closes cleanly on SIGTERM; its command line works.
void ExpectInstalledProgramRuns(const fs::path& prefix) {
  const fs::path link = prefix / "bin/dirtwin32";
  const fs::path program = prefix / "libexec/dirtwin32/dirtwin32";
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "../libexec/dirtwin32/dirtwin32");  // moves with the prefix
  ASSERT_TRUE(fs::is_regular_file(program));
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(VersionString(program.c_str(), kFileVersionQuery), build::kFileVersion);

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
  ASSERT_TRUE(fs::is_regular_file(help));
  EXPECT_EQ(testing::ReadWholeFile(help),
            testing::ReadWholeFile(std::string(DIRTWIN_PROGRAM) + ".HLP"));
  EXPECT_NE(testing::ReadWholeFile(help).find("<html"), std::string::npos);

  started.Signal(SIGTERM);
  ASSERT_TRUE(started.WaitFor(20s)) << "the installed program did not close on SIGTERM";
  EXPECT_EQ(started.term_signal(), 0);
  EXPECT_EQ(started.exit_code(), 0) << started.Err();

  const auto version = RunChild({link.string(), "--version"});
  EXPECT_EQ(version.exit_code, 0) << version.err;
  EXPECT_EQ(version.out, std::string("dirtwin32 ") + build::kVersion + "\n");
}

// The path of an installed tool, or "" when this machine lacks it.
std::string Tool(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    const std::string path = dir + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

TEST(InstallTest, InstallsEveryFileItNamesAndTheProgramRuns) {
  testing::TempTree root;
  const fs::path prefix = root / "usr";
  const std::string manifest = Install(prefix, false);

  EXPECT_EQ(FilesUnder(prefix), kInstalledFiles);
  // The manifest names every file and link the install made, so they can all be removed.
  std::set<std::string> listed;
  std::istringstream manifest_lines(manifest);
  for (std::string line; std::getline(manifest_lines, line);) {
    if (!line.empty()) listed.insert(fs::path(line).lexically_relative(prefix).string());
  }
  EXPECT_EQ(listed, kInstalledFiles);

  const std::string entry = testing::ReadWholeFile(prefix / "share/applications/dirtwin32.desktop");
  // A file manager opens folders with it: one is the source, two are both sides.
  EXPECT_NE(entry.find("\nExec=dirtwin32 %F\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=inode/directory;\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=dirtwin32\n"), std::string::npos) << entry;
  // Each icon has the size of its folder.
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const QString icon = QString::fromStdString(prefix / "share/icons/hicolor/") +
                         QStringLiteral("%1x%1/apps/dirtwin32.png").arg(size);
    QImage image(icon);
    EXPECT_EQ(image.size(), QSize(size, size)) << icon.toStdString();
    EXPECT_TRUE(image.hasAlphaChannel()) << icon.toStdString();
  }
  // The manual page is the built one.
  const auto man = RunChild({"/bin/gzip", "-dc", prefix / "share/man/man1/dirtwin32.1.gz"});
  EXPECT_EQ(man.exit_code, 0) << man.err;
  EXPECT_EQ(man.out, testing::ReadWholeFile(DIRTWIN_MAN_PAGE));

  ExpectInstalledProgramRuns(prefix);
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

// The desktop's and the distribution's own checkers pass the installed desktop entry, the
// AppStream metainfo with its icon and desktop entry, and the manual page, without a warning.
TEST(InstallTest, InstalledFilesPassTheirCheckers) {
  std::vector<std::string> missing;
  for (const char* tool : {"desktop-file-validate", "appstreamcli", "mandoc", "groff"}) {
    if (Tool(tool).empty()) missing.emplace_back(tool);
  }
  if (!missing.empty()) {
    std::string names;
    for (const auto& m : missing) names += " " + m;
    GTEST_SKIP() << "not installed here (scripts/setup-deps.sh installs them):" << names;
  }
  testing::TempTree root;
  const fs::path prefix = root / "usr";
  Install(prefix, false);
  const std::vector<std::vector<std::string>> checks = {
      {Tool("desktop-file-validate"), prefix / "share/applications/dirtwin32.desktop"},
      {Tool("appstreamcli"), "validate", "--no-net", "--pedantic",
       prefix / "share/metainfo/org.dirtwin32.dirtwin32.metainfo.xml"},
      {Tool("appstreamcli"), "validate-tree", "--no-net", root.path()},
      {Tool("mandoc"), "-T", "lint", "-W", "style", prefix / "share/man/man1/dirtwin32.1.gz"},
      {Tool("groff"), "-man", "-ww", "-z", DIRTWIN_MAN_PAGE},
  };
  for (const auto& check : checks) {
    const auto r = RunChild(check);
    SCOPED_TRACE(check[0] + " " + check[1]);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    // appstreamcli reports success in words; everything else says nothing at all.
    const std::string said = r.out + r.err;
    if (check[0].ends_with("appstreamcli")) {
      EXPECT_NE(said.find("Validation was successful"), std::string::npos) << said;
      EXPECT_EQ(said.find("pedantic:"), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
    }
  }
}

// The manual page has a paragraph for every option the program's usage lists, and names the
// --mode values in the paragraph on --mode, so it does not fall behind the command line (the
// completion's own test asks it for the same options).
TEST(InstallTest, ManPageDescribesEveryOption) {
  const auto usage = RunChild({DIRTWIN_PROGRAM, "--help"});
  ASSERT_EQ(usage.exit_code, 0) << usage.err;
  // The option lines of the usage: "  -h, --help   text", "  --mode=MODE  text".
  const std::regex option_line(R"(^  (-[^ ]+(, -[^ ]+)*)  )");
  const std::regex option_name(R"(-+[a-z]*)");
  auto names_in = [&](const std::string& text) {
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option_name);
         it != std::sregex_iterator(); ++it) {
      names.insert(it->str());
    }
    return names;
  };
  std::set<std::string> options;
  std::istringstream usage_lines(usage.out);
  for (std::string line; std::getline(usage_lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, option_line)) options.merge(names_in(m[1]));
  }
  ASSERT_TRUE(options.contains("--listing") && options.contains("--mode")) << usage.out;

  // The heads of the manual's paragraphs (the line after .TP or .TQ), its "\-" read as '-'.
  const std::string man = testing::ReadWholeFile(DIRTWIN_MAN_PAGE);
  std::set<std::string> described;
  std::string mode_paragraph;
  bool head = false;
  bool in_mode = false;
  std::istringstream man_lines(man);
  for (std::string line; std::getline(man_lines, line);) {
    if (line == ".TP" || line == ".TQ") {
      head = true;
      in_mode = false;
      continue;
    }
    if (head) {
      std::string plain = std::regex_replace(line, std::regex(R"(\\-)"), "-");
      const auto names = names_in(plain.substr(plain.find(' ') + 1));
      in_mode = names.contains("--mode");
      described.insert(names.begin(), names.end());
      head = false;
    } else if (in_mode) {
      mode_paragraph += line + "\n";
    }
  }
  for (const std::string& name : options) {
    EXPECT_TRUE(described.contains(name)) << name << " has no paragraph in the manual page";
  }
  for (const char* mode : {"all", "different", "alike"}) {
    EXPECT_NE(usage.out.find(mode), std::string::npos) << mode;
    EXPECT_NE(mode_paragraph.find(mode), std::string::npos) << mode << " in " << mode_paragraph;
  }
}

// The Debian package CPack makes from this build (the same steps as from the release build):
// its control fields, dependencies computed from the binaries, the files it unpacks into a
// scratch root, the program running from there, and no error from lintian where it is here.
TEST(PackageTest, DebianPackageHoldsTheProgramAndPassesLintian) {
  for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "dpkg"}) {
    if (Tool(tool).empty()) {
      GTEST_SKIP() << tool << " is not installed here (scripts/setup-deps.sh installs dpkg-dev)";
    }
  }
  testing::TempTree scratch;
  const fs::path out = scratch / "out";
  {
    BuildFolderLock lock;
    const auto r = RunChild({DIRTWIN_CPACK, "-G", "DEB", "--config",
                             std::string(DIRTWIN_BINARY_DIR) + "/CPackConfig.cmake", "-B", out});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  std::vector<fs::path> packages;
  for (const auto& entry : fs::directory_iterator(out)) {
    if (entry.path().extension() == ".deb") packages.push_back(entry.path());
  }
  ASSERT_EQ(packages.size(), 1u);
  const std::string deb = packages[0];

  auto field = [&](const char* name) {
    const auto r = RunChild({Tool("dpkg-deb"), "--field", deb, name});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out.substr(0, r.out.find_last_not_of('\n') + 1);
  };
  EXPECT_EQ(field("Package"), "dirtwin32");
  EXPECT_EQ(field("Version"), std::string(build::kVersion) + "-1");
  const auto arch = RunChild({Tool("dpkg"), "--print-architecture"});
  EXPECT_EQ(field("Architecture") + "\n", arch.out);
  const std::string depends = field("Depends");
  // Found by dpkg-shlibdeps in the binaries, with the plugins and fonts they cannot name.
  for (const char* needed : {"libc6 (", "libqt6widgets6 (", "libqt6printsupport6 (", "libicu",
                             "libxxhash0", "qt6-qpa-plugins", "fonts-liberation"}) {
    EXPECT_NE(depends.find(needed), std::string::npos) << needed << " in " << depends;
  }
  // The portal's file dialog is a plugin too, wanted but not needed.
  EXPECT_EQ(field("Recommends"), "qt6-xdgdesktopportal-platformtheme");

  const fs::path root = scratch / "root";
  const auto unpacked = RunChild({Tool("dpkg"), "-x", deb, root});
  ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  std::set<std::string> expected;
  for (const auto& file : kInstalledFiles) expected.insert("usr/" + file);
  expected.insert("usr/share/doc/dirtwin32/copyright");
  expected.insert("usr/share/doc/dirtwin32/changelog.Debian.gz");
  EXPECT_EQ(FilesUnder(root), expected);
  const auto program = root / "usr/libexec/dirtwin32/dirtwin32";
  for (const auto& file : {program, root / "usr/libexec/dirtwin32/dirtwin32-window.so"}) {
    const auto symbols = RunChild({"/usr/bin/nm", file});
    EXPECT_NE(symbols.err.find("no symbols"), std::string::npos) << file << " is not stripped";
  }
  ExpectInstalledProgramRuns(root / "usr");

  if (Tool("lintian").empty()) {
    std::cout << "lintian is not installed here: the package was not linted\n";
    return;
  }
  const auto lint = RunChild({Tool("lintian"), "--no-tag-display-limit", deb}, {}, 300s);
  std::istringstream lines(lint.out);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(line.starts_with("E: ")) << line;
  }
  EXPECT_EQ(lint.exit_code, 0) << lint.out << lint.err;
}

}  // namespace
}  // namespace dirtwin::about
