// The synchronisation of the command line: the program run on real folders, with its state
// and trash in folders of the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "fileops/pair_state.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::cli {
namespace {

using testing::TempTree;

// Modification times in seconds since the epoch. Being fixed and 100 million seconds apart, they
// decide which file is newer, however fast the test writes its files.
constexpr int64_t kOld = 1000000000;
constexpr int64_t kNew = 1100000000;

// GoogleTest builds a new fixture for each test, so no stored state or trash passes from one test
// to the next, while several runs within one test share both. The two-way tests depend on that.
class SyncCliTest : public ::testing::Test {
 protected:
  // Takes its arguments by value because the program's path is put in front of them. The fixed
  // time zone and locale keep the output steady enough to be compared as literal text.
  testing::ChildResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), DIRTWIN_EXE);
    return testing::RunChild(args,
                             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TZ=UTC", "LC_ALL=C",
                              "XDG_STATE_HOME=" + state.path(), "XDG_DATA_HOME=" + data.path()});
  }
  testing::ChildResult Sync(const std::string& variant, bool dry_run = false) {
    std::vector<std::string> args = {"--sync=" + variant};
    if (dry_run) args.push_back("--dry-run");
    args.push_back(source.path());
    args.push_back(target.path());
    return Run(args);
  }
  // The time is set last: writing the text would set it to the present moment and undo kOld or
  // kNew.
  void Put(TempTree& tree, const std::string& name, const std::string& text, int64_t time) {
    tree.File(name, text);
    tree.SetTime(name, time);
  }

  TempTree source, target, state, data;
};

// One name for each case: missing on the target, newer on the source, newer on the target, missing
// on the source. The two variants differ on the last two: mirror deletes extra.txt and skips
// older.txt, two-way copies both back to the source.
TEST_F(SyncCliTest, ADryRunPrintsThePlanAndChangesNothing) {
  Put(source, "new.txt", "new", kOld);
  Put(source, "newer.txt", "source", kNew);
  Put(target, "newer.txt", "target", kOld);
  Put(source, "older.txt", "source", kOld);
  Put(target, "older.txt", "target", kNew);
  Put(target, "extra.txt", "extra", kOld);
  const testing::ChildResult mirror = Sync("mirror", true);
  EXPECT_EQ(mirror.exit_code, 1) << "a row is skipped: " << mirror.err;
  // The arrow points at the side that would be written, and a skipped row has none.
  EXPECT_EQ(mirror.out,
            "delete   >  extra.txt\n"
            "new      >  new.txt\n"
            "replace  >  newer.txt\n"
            "skip        older.txt (the target is newer)\n");
  EXPECT_EQ(mirror.err, "");
  const testing::ChildResult two_way = Sync("two-way", true);
  EXPECT_EQ(two_way.exit_code, 0);
  EXPECT_EQ(two_way.out,
            "new      <  extra.txt\n"
            "new      >  new.txt\n"
            "replace  >  newer.txt\n"
            "replace  <  older.txt\n");
  // Checked after both dry runs, so a change made by either of them would show here.
  EXPECT_EQ(testing::DirectoryNames(target.path()),
            (std::vector<std::string>{"extra.txt", "newer.txt", "older.txt"}));
  EXPECT_EQ(target.Read("newer.txt"), "target");
  EXPECT_EQ(testing::DirectoryNames(source.path()),
            (std::vector<std::string>{"new.txt", "newer.txt", "older.txt"}));
  EXPECT_TRUE(testing::DirectoryNames(state.path()).empty()) << "a dry run stores no state";
}

TEST_F(SyncCliTest, ARunCarriesOutThePlanAndSaysWhatItDid) {
  Put(source, "new.txt", "new", kOld);
  Put(source, "newer.txt", "source", kNew);
  Put(target, "newer.txt", "target", kOld);
  Put(target, "extra.txt", "extra", kOld);
  const testing::ChildResult run = Sync("mirror");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The 9 bytes are "new" (3) and "source" (6); the deletion adds none.
  EXPECT_EQ(run.out, "1 new, 1 replaced, 1 deleted (9 bytes written); 0 left alone, 0 failed\n");
  EXPECT_EQ(testing::DirectoryNames(target.path()),
            (std::vector<std::string>{"new.txt", "newer.txt"}));
  EXPECT_EQ(target.Read("newer.txt"), "source");
  // Deleted to the trash, not for good.
  EXPECT_EQ(testing::ReadWholeFile(data / "Trash/files/extra.txt"), "extra");
  // A second run must find nothing to do. If the copies had kept their time of writing, the target
  // would look newer, and mirror would skip those rows and exit with 1.
  const testing::ChildResult again = Sync("mirror");
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, "0 new, 0 replaced, 0 deleted (0 bytes written); 0 left alone, 0 failed\n");
}

TEST_F(SyncCliTest, UpdateLeavesANewerTargetAndSaysSo) {
  Put(source, "IMG_4005.JPG", "card copy", kOld);
  Put(target, "IMG_4005.JPG", "edited backup", kNew);
  const testing::ChildResult run = Sync("update");
  EXPECT_EQ(run.exit_code, 1);
  // Rows left alone are listed in a real run too, while those carried out appear just in the
  // counts.
  EXPECT_EQ(run.out,
            "skip        IMG_4005.JPG (the target is newer)\n"
            "0 new, 0 replaced, 0 deleted (0 bytes written); 1 left alone, 0 failed\n");
  EXPECT_EQ(target.Read("IMG_4005.JPG"), "edited backup");
}

TEST_F(SyncCliTest, TwoWayRemembersThePairAndTellsWhichSideChanged) {
  Put(source, "kept.txt", "kept", kOld);
  Put(source, "gone.txt", "gone", kOld);
  Put(target, "back.txt", "back", kOld);
  const testing::ChildResult first = Sync("two-way");
  EXPECT_EQ(first.exit_code, 0) << first.err;
  // With no state yet, a file on one side counts as new for the other: two go to the target and
  // one to the source, 4 bytes each.
  EXPECT_EQ(first.out, "3 new, 0 replaced, 0 deleted (12 bytes written); 0 left alone, 0 failed\n");
  EXPECT_EQ(source.Read("back.txt"), "back");

  // From here each name changes differently since the first run: gone.txt is deleted on the
  // source, kept.txt edited on both sides, back.txt edited on the target. The stored state is what
  // makes gone.txt a deletion to carry over and not a new file to copy back.
  ASSERT_EQ(::unlink((source / "gone.txt").c_str()), 0);
  Put(source, "kept.txt", "kept, edited here", kNew);
  // The target's edit is a minute later, yet the newer time must not settle a change made on both
  // sides.
  Put(target, "kept.txt", "kept, edited there", kNew + 60);
  Put(target, "back.txt", "back, edited", kNew);
  const testing::ChildResult second = Sync("two-way");
  EXPECT_EQ(second.exit_code, 1) << second.err;
  // The 12 bytes are "back, edited", copied to the source.
  EXPECT_EQ(second.out,
            "conflict    kept.txt (changed on both sides)\n"
            "0 new, 1 replaced, 1 deleted (12 bytes written); 1 left alone, 0 failed\n");
  EXPECT_EQ(second.err, "");
  EXPECT_FALSE(target.Exists("gone.txt"));
  EXPECT_EQ(testing::ReadWholeFile(data / "Trash/files/gone.txt"), "gone");
  EXPECT_EQ(source.Read("back.txt"), "back, edited");
  EXPECT_EQ(source.Read("kept.txt"), "kept, edited here");
  EXPECT_EQ(target.Read("kept.txt"), "kept, edited there");
  // A conflict stays one until it is settled: the run never takes it as in step.
  const testing::ChildResult third = Sync("two-way", true);
  // The single line also shows that gone.txt and back.txt are in step by now.
  EXPECT_EQ(third.out, "conflict    kept.txt (changed on both sides)\n");
}

TEST_F(SyncCliTest, AConflictKeptAsBothGivesEachSideTheOthersVersion) {
  Put(source, "notes.txt", "base", kOld);
  // This run copies the file across and stores the state, the common base against which both later
  // edits count as changes.
  ASSERT_EQ(Sync("two-way").exit_code, 0);
  Put(source, "notes.txt", "here", kNew);
  Put(target, "notes.txt", "there!", kNew + 60);
  const testing::ChildResult run =
      Run({"--sync=two-way", "--keep-conflicts", source.path(), target.path()});
  EXPECT_EQ(run.exit_code, 1) << "a conflict is still to be settled: " << run.err;
  char date[16];
  const time_t now = ::time(nullptr);
  struct tm local;
  ASSERT_TRUE(::localtime_r(&now, &local));
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  const std::string kept = std::string("notes (conflict ") + date + ").txt";
  // Both new files are the conflict copies, "there!" (6 bytes) on the source and "here" (4) on the
  // target. Nothing is replaced, as each side keeps its own version under the old name.
  EXPECT_EQ(run.out, "2 new, 0 replaced, 0 deleted (10 bytes written); 0 left alone, 0 failed\n");
  EXPECT_EQ(source.Read("notes.txt"), "here");
  EXPECT_EQ(source.Read(kept), "there!");
  EXPECT_EQ(target.Read("notes.txt"), "there!");
  EXPECT_EQ(target.Read(kept), "here");
  const testing::ChildResult bad =
      Run({"--sync=update", "--keep-conflicts", source.path(), target.path()});
  EXPECT_EQ(bad.err,
            "dirtwin32: option '--keep-conflicts' goes with --sync=two-way\n"
            "Try 'dirtwin32 --help'.\n");
}

TEST_F(SyncCliTest, ADamagedStateIsIgnoredWithOneWarningAndNothingIsDeleted) {
  Put(source, "a.txt", "a", kOld);
  Put(target, "b.txt", "b", kOld);
  ASSERT_EQ(Sync("two-way").exit_code, 0);
  ASSERT_EQ(::unlink((source / "a.txt").c_str()), 0);
  // PairStatePath runs in the test's own process, so that process needs the same state folder as
  // the child had, or the path would lead elsewhere.
  testing::ScopedEnv state_env("XDG_STATE_HOME", state.path().c_str());
  for (const core::Side side : {core::Side::kSource, core::Side::kTarget}) {
    const std::string path = fileops::PairStatePath(source.path(), target.path(), side);
    // Proves that the path is a state file the first run wrote, before it is overwritten; damaging
    // a wrong path would test nothing.
    ASSERT_TRUE(testing::ReadWholeFile(path).starts_with("{\"dirtwin32_snapshot\":1,")) << path;
    // The beginning stays valid and the text breaks off before a value, so recognising the file by
    // its start is not enough to accept it. The temporary stream closes at the end of the
    // statement, before the next run reads the file.
    std::ofstream(path, std::ios::trunc) << "{\"dirtwin32_snapshot\":1,\"folder\":";
  }
  const testing::ChildResult run = Sync("two-way", true);
  EXPECT_EQ(run.exit_code, 0);
  // As without a state: the file deleted on the source comes back, none is deleted.
  EXPECT_EQ(run.out, "new      <  a.txt\n");
  // Both sides' files are damaged, yet the pair gets one warning line.
  ASSERT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(run.err.starts_with("dirtwin32: warning: the stored state of this pair is ignored ("))
      << run.err;
}

TEST_F(SyncCliTest, ASnapshotSideCanOnlyBePlannedAgainst) {
  Put(source, "a.txt", "a", kOld);
  const testing::ChildResult snapshot = Run({"--snapshot", target.path()});
  ASSERT_EQ(snapshot.exit_code, 0);
  const std::string file = state / "target.json";
  // The snapshot of the empty target folder becomes a file that stands in for TARGET; the state
  // folder merely gives it a place.
  std::ofstream(file) << snapshot.out;
  const testing::ChildResult dry = Run({"--sync=update", "--dry-run", source.path(), file});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_EQ(dry.out, "new      >  a.txt\n");
  // The same call without --dry-run is refused with 2, and the empty output shows that not even a
  // summary is printed.
  const testing::ChildResult run = Run({"--sync=update", source.path(), file});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "dirtwin32: target " + file +
                         " is a snapshot: a snapshot side can only be read from (try --dry-run)\n");
  EXPECT_EQ(run.out, "");
}

TEST_F(SyncCliTest, RecursiveSynchronisesTheFoldersBelow) {
  source.Dir("sub");
  source.Dir("sub/deep");
  Put(source, "sub/deep/c.txt", "c", kOld);
  // The target has neither sub nor sub/deep, so the run has to create both before it can copy the
  // file.
  const testing::ChildResult run =
      Run({"--sync=update", "--recursive", source.path(), target.path()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(target.Read("sub/deep/c.txt"), "c");
}

TEST_F(SyncCliTest, BadInvocationsAreNamed) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--dry-run", source.path(), target.path()}, "option '--dry-run' goes with --sync"},
      {{"--sync=sideways", source.path(), target.path()},
       "invalid --sync value 'sideways': use update, mirror or two-way"},
      {{"--sync=update", source.path()}, "missing TARGET after '" + source.path() + "'"},
      {{"--sync=update", "--listing", source.path(), target.path()},
       "options '--sync' and '--listing' do not go together"},
      {{"--sync=mirror", "--mode=all", source.path(), target.path()},
       "option '--mode' goes with --listing"},
  };
  // Each case checks the whole error text, so a second message would fail it too. Exit code 2 sets
  // a refused call apart from the 1 of a run that left rows alone.
  for (const auto& c : cases) {
    const testing::ChildResult run = Run(c.args);
    EXPECT_EQ(run.exit_code, 2) << c.error;
    EXPECT_EQ(run.err, "dirtwin32: " + c.error + "\nTry 'dirtwin32 --help'.\n");
  }
}

}  // namespace
}  // namespace dirtwin::cli
