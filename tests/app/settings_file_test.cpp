// The settings file: what it keeps, and damaged files ignored with a warning, never a crash.
#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QStandardPaths>
#include <algorithm>
#include <optional>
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

// Whatever the file holds, reading it gives what can be trusted and says what was not; the next
// write leaves a good file, and a file that did not read as settings is kept beside it.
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
  // Sound settings, padded with comment lines to just over what a settings file may hold.
  std::string large = good;
  while (large.size() <= static_cast<size_t>(app::kMaxSettingsBytes)) {
    large += ";" + std::string(1000, 'x') + "\n";
  }
  std::string at_most = large.substr(0, large.rfind(';'));
  ASSERT_LE(at_most.size(), static_cast<size_t>(app::kMaxSettingsBytes));
  struct Case {
    const char* what;
    std::string contents;
    size_t pairs;  // what is still taken
    bool warned;
    bool moved_aside;  // by the next write, as it did not read as settings
  };
  const std::vector<Case> cases = {
      {"empty", "", 0, false, false},
      {"not text", binary, 0, true, true},
      {"a line that is no setting", "[recent]\nthis is not a setting\n", 0, true, true},
      {"a note", "Buy milk\nCall Ann\n", 0, true, true},
      {"truncated before the count", good.substr(0, good.find("size=")), 0, false, false},
      {"truncated inside a value", good.substr(0, good.find("2\\target") + 12), 0, false, false},
      {"a count past the entries", "[recent]\n1\\source=/a/*.*\n1\\target=/b/*.*\nsize=5\n", 1,
       true, false},
      {"an entry without its target",
       "[recent]\n1\\source=/a/*.*\n2\\source=/c/*.*\n"
       "2\\target=/d/*.*\nsize=2\n",
       1, true, false},
      {"more pairs than are kept",
       [] {
         std::string text = "[recent]\n";
         for (int i = 1; i <= 14; ++i) {
           text += std::to_string(i) + "\\source=/s" + std::to_string(i) + "/*.*\n" +
                   std::to_string(i) + "\\target=/t/*.*\n";
         }
         return text + "size=14\n";
       }(),
       10, false, false},
      {"a geometry that is a list", "[window]\ngeometry=a, b, c\n", 0, true, false},
      // A zero byte would end the path early, at another folder than the caption shows.
      {"a spec with a zero byte",
       "[recent]\n1\\source=@ByteArray(/a\\0\\x62/*.*)\n1\\target=/t/*.*\n"
       "2\\source=/c/*.*\n2\\target=/d/*.*\nsize=2\n",
       1, true, false},
      // As older runs kept what the command line was given: from elsewhere, other folders.
      {"a relative pair",
       "[recent]\n1\\source=photos/*.*\n1\\target=/t/*.*\n2\\source=/c/*.*\n"
       "2\\target=backup/*.*\n3\\source=/e/*.*\n3\\target=/f/*.*\nsize=3\n",
       1, true, false},
      {"sound but over 1 MiB", large, 0, true, true},
      {"sound and at most 1 MiB", at_most, 3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree scratch;
    scratch.File("dirtwin32.conf", c.contents);
    const std::string path = scratch / "dirtwin32.conf";
    const SettingsFile file(QString::fromStdString(path));
    ::testing::internal::CaptureStderr();
    const SettingsFile::Contents read = file.Read();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read.recent.size(), c.pairs);
    EXPECT_EQ(!err.empty(), c.warned) << err;
    if (c.warned) {
      EXPECT_EQ(err.rfind("dirtwin32: settings file " + path + ": ", 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    ::testing::internal::CaptureStderr();
    file.WriteRecent(Pairs(2));
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(file.Read().recent, Pairs(2));
    if (c.moved_aside) {
      EXPECT_EQ(written, "dirtwin32: settings file " + path + ": moved aside to " + path +
                             ".damaged; a new one is written\n");
      EXPECT_TRUE(scratch.Read("dirtwin32.conf.damaged") == c.contents) << "kept byte for byte";
    } else {
      EXPECT_EQ(written, "");
      EXPECT_FALSE(scratch.Exists("dirtwin32.conf.damaged"));
    }
  }
}

// The command choices of the Options menu, each under its own key; a damaged one is warned about
// and left off, and the other still holds.
TEST(SettingsFile, KeepsTheCommandChoicesEachOnItsOwn) {
  TempTree scratch;
  const SettingsFile file(QString::fromStdString(scratch / "dirtwin32.conf"));
  EXPECT_FALSE(file.Read().never_replace_newer);
  file.WriteNeverReplaceNewer(true);
  EXPECT_EQ(scratch.Read("dirtwin32.conf"), "[options]\nneverReplaceNewer=true\n");
  EXPECT_TRUE(file.Read().never_replace_newer);
  EXPECT_FALSE(file.Read().delete_to_trash);
  file.WriteDeleteToTrash(true);
  file.WriteNeverReplaceNewer(false);
  EXPECT_FALSE(file.Read().never_replace_newer);
  EXPECT_TRUE(file.Read().delete_to_trash);

  scratch.File("damaged.conf", "[options]\ndeleteToTrash=true\nneverReplaceNewer=yes\n");
  const SettingsFile damaged(QString::fromStdString(scratch / "damaged.conf"));
  ::testing::internal::CaptureStderr();
  const SettingsFile::Contents contents = damaged.Read();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "dirtwin32: settings file " + (scratch / "damaged.conf") +
                ": the Never Replace Newer Files choice is damaged; ignored\n");
  EXPECT_FALSE(contents.never_replace_newer);
  EXPECT_TRUE(contents.delete_to_trash);
}

// The rule is kept as the command line spells it, each choice under its own key, and read
// back whole; a choice that does not read is warned about and the others still hold.
TEST(SettingsFile, KeepsTheRuleAsTheCommandLineSpellsIt) {
  TempTree scratch;
  const SettingsFile file(QString::fromStdString(scratch / "dirtwin32.conf"));
  core::ComparisonRule rule;
  rule.by = core::CompareBy::kTimeAndSize;
  rule.time.tolerance_seconds = 5;
  rule.time.hour_shifts = {1, 2};
  rule.show_hidden = true;
  rule.recursive = true;
  rule.match_case = true;
  file.WriteRule(rule);
  EXPECT_EQ(scratch.Read("dirtwin32.conf"),
            "[options]\ncompare=time-size\nhidden=true\nignore-hour-shift=\"1,2\"\n"
            "match-case=true\nsubfolders=true\ntime-tolerance=5\n");
  EXPECT_EQ(file.Read().rule, rule);
  file.WriteRule(core::ComparisonRule());
  EXPECT_EQ(scratch.Read("dirtwin32.conf"),
            "[options]\ncompare=time\nhidden=false\nignore-hour-shift=\nmatch-case=false\n"
            "subfolders=false\ntime-tolerance=none\n");
  EXPECT_EQ(file.Read().rule, core::ComparisonRule());

  scratch.File("damaged.conf",
               "[options]\ncompare=bytes\nhidden=yes\nignore-hour-shift=0\nsubfolders=1\n"
               "time-tolerance=3601\n");
  const SettingsFile damaged(QString::fromStdString(scratch / "damaged.conf"));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(damaged.Read().rule, core::ComparisonRule());
  const std::string prefix = "dirtwin32: settings file " + (scratch / "damaged.conf") + ": ";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            prefix + "the comparison rule is damaged; ignored\n" + prefix +
                "the time tolerance is damaged; ignored\n" + prefix +
                "the ignored hour shifts are damaged; ignored\n" + prefix +
                "the hidden files choice is damaged; ignored\n" + prefix +
                "the subfolders choice is damaged; ignored\n");

  scratch.File("partly.conf", "[options]\ncompare=size\nhidden=yes\nsubfolders=true\n");
  core::ComparisonRule partly;
  partly.by = core::CompareBy::kSize;
  partly.recursive = true;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(SettingsFile(QString::fromStdString(scratch / "partly.conf")).Read().rule, partly);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("the hidden files choice is damaged"),
            std::string::npos);
}

// A file no settings file can be (a 300 MB one) is refused by its size, never read into memory.
TEST(SettingsFile, AHugeFileIsRefusedUnreadAndKept) {
  TempTree scratch;
  const std::string path = scratch.File("dirtwin32.conf", "[recent]\n");
  ASSERT_EQ(::truncate(path.c_str(), 300'000'000), 0);
  const SettingsFile file(QString::fromStdString(path));
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(file.Read().recent.empty());
  file.WriteRecent(Pairs(1));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(path + ": is larger than 1 MiB; ignored\n"), std::string::npos) << err;
  EXPECT_NE(err.find("moved aside to " + path + ".damaged"), std::string::npos) << err;
  struct stat st;
  ASSERT_EQ(::stat((path + ".damaged").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 300'000'000);
  EXPECT_EQ(file.Read().recent, Pairs(1));
}

// Settings kept in a dotfiles folder are written where the link leads, the link kept; a link to a
// file that is not settings (a note) is moved aside itself and the note is never touched.
TEST(SettingsFile, ALinkIsWrittenThroughOnlyWhenItLeadsToSettings) {
  std::string good;
  {
    TempTree scratch;
    SettingsFile(QString::fromStdString(scratch / "good.conf")).WriteRecent(Pairs(3, "/old"));
    good = scratch.Read("good.conf");
  }
  struct Case {
    const char* what;
    std::optional<std::string> target;  // what the link leads to; none: to nothing yet
    bool written_through;
  };
  const std::vector<Case> cases = {
      {"to settings", good, true},
      {"to an empty file", std::string(), true},
      {"to nothing yet", std::nullopt, true},
      {"to a note", std::string("Buy milk\nCall Ann\n"), false},
      {"to something large", std::string(app::kMaxSettingsBytes + 1, '\n'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree config, dotfiles;
    if (c.target) dotfiles.File("dirtwin32.conf", *c.target);
    const std::string link = config.Symlink("dirtwin32.conf", dotfiles / "dirtwin32.conf");
    const SettingsFile file(QString::fromStdString(link));
    ::testing::internal::CaptureStderr();
    (void)file.Read();
    file.WriteRecent(Pairs(2));
    file.WriteListingFolder("/home/ann");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(file.Read().recent, Pairs(2)) << err;
    struct stat st;
    if (c.written_through) {
      EXPECT_EQ(err, "");
      ASSERT_EQ(::lstat(link.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is kept";
      EXPECT_EQ(config.Read("dirtwin32.conf"), dotfiles.Read("dirtwin32.conf"));
      EXPECT_EQ(DirectoryNames(config.path()), std::vector<std::string>{"dirtwin32.conf"});
      EXPECT_EQ(DirectoryNames(dotfiles.path()), std::vector<std::string>{"dirtwin32.conf"})
          << "no temporary file is left beside the target";
    } else {
      EXPECT_NE(err.find("moved aside to " + link + ".damaged"), std::string::npos) << err;
      EXPECT_TRUE(dotfiles.Read("dirtwin32.conf") == *c.target)
          << "the file it led to is untouched";
      EXPECT_EQ(DirectoryNames(dotfiles.path()), std::vector<std::string>{"dirtwin32.conf"});
      ASSERT_EQ(::lstat((link + ".damaged").c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself was moved aside";
      ASSERT_EQ(::lstat(link.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode)) << "a file of its own in the link's place";
    }
  }
}

// A file kept aside before stays: the next one takes the next free name.
TEST(SettingsFile, AnEarlierDamagedFileIsNeverReplaced) {
  TempTree scratch;
  scratch.File("dirtwin32.conf.damaged", "first");
  scratch.File("dirtwin32.conf", "second");
  const SettingsFile file(QString::fromStdString(scratch / "dirtwin32.conf"));
  ::testing::internal::CaptureStderr();
  file.WriteRecent(Pairs(1));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("moved aside to " + (scratch / "dirtwin32.conf.damaged.2")), std::string::npos)
      << err;
  EXPECT_EQ(scratch.Read("dirtwin32.conf.damaged"), "first");
  EXPECT_EQ(scratch.Read("dirtwin32.conf.damaged.2"), "second");
  EXPECT_EQ(file.Read().recent, Pairs(1));
}

// Each problem is said once a run, however often the window reads and writes; copies of the
// file (the window keeps one) share what was said, and the next run says it again.
TEST(SettingsFile, AFolderInItsPlaceIsWarnedAboutOncePerRun) {
  TempTree scratch;
  scratch.Dir("dirtwin32.conf");
  const std::string path = scratch / "dirtwin32.conf";
  const SettingsFile folder(QString::fromStdString(path));
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(folder.Read().recent.empty());
  const SettingsFile kept = folder;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(kept.Read().recent.empty());
    kept.WriteRecent(Pairs(1));
    kept.WriteGeometry(QByteArray("g"));
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "dirtwin32: settings file " + path + ": is not a readable file; ignored\n" +
                     "dirtwin32: settings file " + path + ": could not be written\n");
  EXPECT_EQ(DirectoryNames(scratch.path()), std::vector<std::string>{"dirtwin32.conf"});
  ::testing::internal::CaptureStderr();
  (void)SettingsFile(QString::fromStdString(path)).Read();
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "") << "a new run says it again";
}

// A file its reader may not read; as root the check runs as another user, since root reads
// anything.
TEST(SettingsFile, AnUnreadableFileIsIgnoredWithAWarning) {
  TempTree scratch;
  // Open to all, so that a write could replace it.
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0777), 0);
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
    bool empty = locked.Read().recent.empty();
    locked.WriteRecent(Pairs(1));
    empty = empty && locked.Read().recent.empty();
    locked.WriteRecent(Pairs(1));
    const std::string err = ::testing::internal::GetCapturedStderr();
    report.Expect(empty, "nothing taken from it");
    report.Expect(err == "dirtwin32: settings file " + path +
                             ": is not a readable file; ignored\n" + "dirtwin32: settings file " +
                             path + ": could not be written\n",
                  "warned once: " + err);
  }));
  // Neither replaced nor moved: it may be settings that only its owner may read.
  EXPECT_EQ(ReadWholeFile(path), "[recent]\n1\\source=/a/*.*\n1\\target=/b/*.*\nsize=1\n");
  EXPECT_EQ(DirectoryNames(scratch.path()), std::vector<std::string>{"locked.conf"});
}

}  // namespace
}  // namespace dirtwin::testing
