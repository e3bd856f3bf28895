// The settings file: what it keeps, and damaged files ignored with a warning, never a crash.
#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QStandardPaths>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/hermetic_environment.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::testing {
namespace {

using app::ComparedPair;
using app::SettingsFile;

std::vector<ComparedPair> Pairs(int count, const std::string& prefix = "/p") {
  std::vector<ComparedPair> pairs;
  for (int i = 0; i < count; ++i) {
    pairs.push_back({prefix + std::to_string(i) + "/*.*", "/t" + std::to_string(i) + "/*.*"});
  }
  return pairs;
}

TEST(RecentPairs, TheLatestComesFirstOnceAndOnlyTenStay) {
  const ComparedPair a{"/a/*.*", "/b/*.*"}, b{"/b/*.*", "/a/*.*"}, c{"/a/*.txt", "/b/*.*"};
  struct Case {
    const char* what;
    std::vector<ComparedPair> before;
    ComparedPair pushed;
    std::vector<ComparedPair> after;
  };
  std::vector<ComparedPair> ten = Pairs(10);
  std::vector<ComparedPair> ten_after = Pairs(9);
  ten_after.insert(ten_after.begin(), a);
  std::vector<ComparedPair> again = ten;
  std::rotate(again.begin(), again.begin() + 4, again.begin() + 5);
  const std::vector<Case> cases = {
      {"into an empty list", {}, a, {a}},
      {"a swapped pair and another mask are other pairs", {a, b}, c, {c, a, b}},
      {"a listed pair moves to the head", {b, c, a}, a, {a, b, c}},
      {"the eleventh drops the oldest", ten, a, ten_after},
      {"a listed pair of a full list moves up, nothing drops", ten, ten[4], again},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(app::WithRecent(k.before, k.pushed), k.after) << k.what;
  }
}

TEST(SettingsFile, KeepsGeometryAndPairsToTheExactByte) {
  TempTree config;
  const SettingsFile file(QString::fromStdString(config / "dirtwin32/dirtwin32.conf"));
  EXPECT_TRUE(file.Read().recent.empty()) << "no file yet";
  // Bytes a settings file could take for its own syntax, and a name that is not UTF-8.
  const std::vector<ComparedPair> pairs = {
      {"/tmp/caf\xc3\xa9 [1]/*.*", "/tmp/\xff\xfe odd/*.t?t"},
      {"/a=b;c #x/\"q\"\\/*.*", "/r&d, 50%/@ByteArray(x)/*.*"},
      {"/with\nnewline/*.*", "/with\ttab/*.*"},
  };
  const QByteArray geometry("\x01\xd9\xd0\xcb\x00\x03geometry bytes", 20);
  const std::string folder = "/home/ann/\xff listings=[x]";
  file.WriteRecent(pairs);
  file.WriteGeometry(geometry);
  file.WriteListingFolder(folder);
  SettingsFile::Contents read = file.Read();
  EXPECT_EQ(read.recent, pairs);
  EXPECT_EQ(read.geometry, geometry);
  EXPECT_EQ(read.listing_folder, folder);

  // A shorter list replaces a longer one whole; the geometry stays.
  file.WriteRecent({pairs[1]});
  read = file.Read();
  EXPECT_EQ(read.recent, std::vector<ComparedPair>{pairs[1]});
  EXPECT_EQ(read.geometry, geometry);
  EXPECT_EQ(read.listing_folder, folder);
}

TEST(SettingsFile, TheDefaultPathFollowsXdgConfigHome) {
  TempTree config;
  {
    const ScopedEnv home("XDG_CONFIG_HOME", config.path().c_str());
    EXPECT_EQ(SettingsFile::DefaultPath().toStdString(), config / "dirtwin32/dirtwin32.conf");
  }
  const ScopedEnv unset("XDG_CONFIG_HOME", nullptr);
  const ScopedEnv home("HOME", config.path().c_str());
  EXPECT_EQ(SettingsFile::DefaultPath().toStdString(), config / ".config/dirtwin32/dirtwin32.conf");
}

// The tests run in a home of their own: the settings (the program's and Qt's own), the data
// folder with the trash, the desktop and the caches all lie in it, never in the user's.
TEST(SettingsFile, TheTestsNeverReachTheUsersOwnFolders) {
  const std::string root = HermeticRoot() + "/";
  ASSERT_NE(root, "/");
  std::vector<std::string> paths = {SettingsFile::DefaultPath().toStdString()};
  for (auto location : {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation,
                        QStandardPaths::DesktopLocation, QStandardPaths::HomeLocation,
                        QStandardPaths::GenericCacheLocation, QStandardPaths::RuntimeLocation}) {
    paths.push_back(QStandardPaths::writableLocation(location).toStdString());
  }
  for (const std::string& path : paths) EXPECT_TRUE(path.starts_with(root)) << path;
}

// Whatever the file holds, reading it gives what can be trusted and says what was not.
TEST(SettingsFile, ADamagedFileIsIgnoredWithAWarning) {
  std::string good;
  {
    TempTree scratch;
    const SettingsFile file(QString::fromStdString(scratch / "good.conf"));
    file.WriteRecent(Pairs(3));
    good = scratch.Read("good.conf");
  }
  ASSERT_NE(good.find("[recent]"), std::string::npos) << good;
  std::string binary;
  for (int i = 0; i < 2048; ++i) binary += static_cast<char>((i * 7919 + 13) % 256);
  struct Case {
    const char* what;
    std::string contents;
    size_t pairs;  // what is still taken
    bool warned;
  };
  const std::vector<Case> cases = {
      {"empty", "", 0, false},
      {"not text", binary, 0, true},
      {"a line that is no setting", "[recent]\nthis is not a setting\n", 0, true},
      {"truncated before the count", good.substr(0, good.find("size=")), 0, false},
      {"truncated inside a value", good.substr(0, good.find("2\\target") + 12), 0, false},
      {"a count past the entries", "[recent]\n1\\source=/a/*.*\n1\\target=/b/*.*\nsize=5\n", 1,
       true},
      {"an entry without its target",
       "[recent]\n1\\source=/a/*.*\n2\\source=/c/*.*\n"
       "2\\target=/d/*.*\nsize=2\n",
       1, true},
      {"more pairs than are kept",
       [] {
         std::string text = "[recent]\n";
         for (int i = 1; i <= 14; ++i) {
           text += std::to_string(i) + "\\source=/s" + std::to_string(i) + "/*.*\n" +
                   std::to_string(i) + "\\target=/t/*.*\n";
         }
         return text + "size=14\n";
       }(),
       10, false},
      {"a geometry that is a list", "[window]\ngeometry=a, b, c\n", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree scratch;
    scratch.File("dirtwin32.conf", c.contents);
    const SettingsFile file(QString::fromStdString(scratch / "dirtwin32.conf"));
    ::testing::internal::CaptureStderr();
    const SettingsFile::Contents read = file.Read();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read.recent.size(), c.pairs);
    EXPECT_EQ(!err.empty(), c.warned) << err;
    if (c.warned) {
      EXPECT_EQ(err.rfind("dirtwin32: settings file " + (scratch / "dirtwin32.conf"), 0), 0u)
          << err;
    }
    // The next write leaves a good file, whatever was there.
    ::testing::internal::CaptureStderr();
    file.WriteRecent(Pairs(2));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(file.Read().recent, Pairs(2));
  }
}

TEST(SettingsFile, AFolderInItsPlaceIsOnlyWarnedAbout) {
  TempTree scratch;
  scratch.Dir("dirtwin32.conf");
  const SettingsFile folder(QString::fromStdString(scratch / "dirtwin32.conf"));
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(folder.Read().recent.empty());
  folder.WriteRecent(Pairs(1));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("is not a readable file"), std::string::npos) << err;
  EXPECT_NE(err.find("could not be written"), std::string::npos) << err;
}

// A file its reader may not read; as root the check runs as another user, since root reads
// anything.
TEST(SettingsFile, AnUnreadableFileIsIgnoredWithAWarning) {
  TempTree scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  scratch.File("locked.conf", "[recent]\n1\\source=/a/*.*\n1\\target=/b/*.*\nsize=1\n");
  scratch.SetMode("locked.conf", 0);
  const std::string path = scratch / "locked.conf";
  ExpectReport(RunInChild([&](ChildReport& report) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      report.Skip("cannot become user 65534");
      return;
    }
    const SettingsFile locked(QString::fromStdString(path));
    ::testing::internal::CaptureStderr();
    const bool empty = locked.Read().recent.empty();
    const std::string err = ::testing::internal::GetCapturedStderr();
    report.Expect(empty, "nothing taken from it");
    report.Expect(err.find("is not a readable file") != std::string::npos, "warned: " + err);
  }));
}

}  // namespace
}  // namespace dirtwin::testing
