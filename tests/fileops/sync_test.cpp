// Synchronisation plans made from real listings, and their runs on real folders: what each
// variant plans, and that a run acts only on the files its rows showed.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/comparison.h"
#include "fileops/file_commands.h"
#include "fileops/pair_state.h"
#include "fileops/sync_plan.h"
#include "platform/file_services.h"
#include "tests/support/child_process.h"
#include "tests/support/paused_child.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::fileops {
namespace {

using testing::ChildReport;
using testing::PausedChild;
using testing::RunInChild;
using testing::TempTree;

// Modification times in whole seconds, 100,000,000 apart, so a file stamped kNew is newer than one
// stamped kOld by far more than the tolerance of 5 seconds that one test sets.
constexpr int64_t kOld = 1000000000;
constexpr int64_t kNew = 1100000000;

// Holds two real folders and the comparison made of them. A test fills the folders, calls List()
// to take them in, and then plans. A file changed after List() stays unknown to the plan until the
// next List(), and the tests use that gap to stage changes behind the plan's back.
class SyncTest : public ::testing::Test {
 protected:
  // Each call sets the rule anew, so a bare List() after List(tolerant) goes back to the default
  // rule. Matching comes last because it pairs up the entries the listing has just read.
  void List(const core::ComparisonRule& rule = {}) {
    comparison.SetRule(rule);
    comparison.ListBothSides(source.Spec(), target.Spec());
    comparison.Match(core::MatchMode::kAllFiles);
  }
  // The last two members come from the lists and not from the disk. Called after a folder was
  // swapped, this still hands the run the folder that was listed, which is how the run can notice
  // the swap.
  SyncFolders Folders() const {
    return {source.path() + "/", target.path() + "/", comparison.List(core::Side::kSource).Folder(),
            comparison.List(core::Side::kTarget).Folder()};
  }
  // Gives the plan as printed lines, in plan order, so a test checks kind, direction and reason in
  // one comparison. Here ">" means the target is acted on and "<" the source. A null state plans
  // as for a pair that has never been synchronised.
  std::vector<std::string> Plan(SyncVariant variant, const PairState* state = nullptr) {
    std::vector<std::string> lines;
    for (const SyncItem& item : PlanSync(comparison, variant, state)) {
      lines.push_back(PlanLine(item));
    }
    return lines;
  }
  // The state of the pair as the lists show it now, as a run would store it.
  PairState StateNow() const {
    PairState state;
    for (const core::Side side : {core::Side::kSource, core::Side::kTarget}) {
      for (const core::FileEntry& entry : comparison.List(side).Entries()) {
        const platform::FileIdentity id = entry.identity();
        // Index 0 is the source and 1 the target, the same order as SyncCounts::bytes_into. A name
        // present on one side only gets an entry on that side only.
        state.sides[side == core::Side::kSource ? 0 : 1][std::string(entry.name())] = {
            id.size, id.mtime_sec, id.mtime_nsec};
      }
    }
    return state;
  }
  // The time is set after the contents, since writing the file would move its modification time to
  // now.
  void Put(TempTree& tree, const std::string& name, const std::string& text, int64_t time) {
    tree.File(name, text);
    tree.SetTime(name, time);
  }

  TempTree source, target;
  core::Comparison comparison;
};

// The five names cover a file on the source only, one on the target only, a newer source, a newer
// target and an equal pair. same.txt appears in none of the plans, and rows come in name order,
// whatever is to be done with them.
TEST_F(SyncTest, EachVariantPlansByTheNewerFileAndTheOneSidedRows) {
  Put(source, "new.txt", "new", kOld);
  Put(source, "newer.txt", "source", kNew);
  Put(target, "newer.txt", "target", kOld);
  Put(source, "older.txt", "source", kOld);
  Put(target, "older.txt", "target!", kNew);
  Put(source, "same.txt", "same", kOld);
  Put(target, "same.txt", "same", kOld);
  Put(target, "extra.txt", "extra", kOld);
  List();
  // Update leaves extra.txt out altogether, without even a skip line, while a newer target gets a
  // line saying why it is left alone.
  EXPECT_EQ(Plan(SyncVariant::kUpdate),
            (std::vector<std::string>{"new      >  new.txt", "replace  >  newer.txt",
                                      "skip        older.txt (the target is newer)"}));
  // Mirror differs from Update here by the deletion alone: it does not overwrite a newer target
  // either.
  EXPECT_EQ(Plan(SyncVariant::kMirror),
            (std::vector<std::string>{"delete   >  extra.txt", "new      >  new.txt",
                                      "replace  >  newer.txt",
                                      "skip        older.txt (the target is newer)"}));
  // Without a stored state: both ways, and nothing deleted.
  EXPECT_EQ(Plan(SyncVariant::kTwoWay),
            (std::vector<std::string>{"new      <  extra.txt", "new      >  new.txt",
                                      "replace  >  newer.txt", "replace  <  older.txt"}));
  // The bytes counted are those to be written, not those replaced: older.txt adds 7 for "target!",
  // though the source file it replaces holds 6.
  const SyncCounts counts = CountPlan(PlanSync(comparison, SyncVariant::kTwoWay));
  EXPECT_EQ(counts.bytes_into[1], 3u + 6u);  // new.txt, newer.txt into the target
  EXPECT_EQ(counts.bytes_into[0], 5u + 7u);  // extra.txt, older.txt into the source
}

TEST_F(SyncTest, NewerIsJudgedUnderTheRuleInForce) {
  // A lead of two seconds: enough to be newer under the default rule, but inside the tolerance of
  // 5 set below.
  Put(source, "a.txt", "source", kOld + 2);
  Put(target, "a.txt", "target", kOld);
  List();
  EXPECT_EQ(Plan(SyncVariant::kUpdate), std::vector<std::string>{"replace  >  a.txt"});
  core::ComparisonRule tolerant;
  tolerant.time.tolerance_seconds = 5;
  List(tolerant);
  EXPECT_TRUE(Plan(SyncVariant::kUpdate).empty()) << "within the tolerance: the same";
  core::ComparisonRule by_size;
  by_size.by = core::CompareBy::kTimeAndSize;
  // Now both times are kOld + 2 and the sizes are 6 and 13. The files differ by size, but no time
  // says which to keep, so the plan skips the row with a reason instead of choosing a side.
  Put(target, "a.txt", "target-longer", kOld + 2);
  List(by_size);
  EXPECT_EQ(Plan(SyncVariant::kUpdate),
            std::vector<std::string>{"skip        a.txt (the files differ, but neither is newer)"});
}

// The plan is read line by line, by a person or a script: a name never breaks its line.
TEST_F(SyncTest, APlanLineShowsAControlCharacterOfANameVisibly) {
  // Linux allows both characters in a file name. Each is shown as one "?", in the printed line
  // only; the item keeps the real name.
  Put(source, "report\rfinal.txt", "r", kOld);
  Put(source, "two\nlines.txt", "n", kOld);
  List();
  EXPECT_EQ(Plan(SyncVariant::kUpdate), (std::vector<std::string>{"new      >  report?final.txt",
                                                                  "new      >  two?lines.txt"}));
}

TEST_F(SyncTest, TwoWayWithAStateTellsWhichSideChanged) {
  // "h" is never touched again, so its absence from the plan below shows that an unchanged pair
  // yields no row. "g" is missing here because it is added later, as a file the state does not
  // know.
  for (const char* name : {"a", "b", "c", "d", "e", "f", "h"}) {
    Put(source, name, "base", kOld);
    Put(target, name, "base", kOld);
  }
  List();
  // The state has to be taken before the edits below: it is the common starting point against
  // which each side is then judged.
  const PairState state = StateNow();
  Put(source, "a", "source edit", kNew);  // changed on the source only
  Put(target, "b", "target edit", kNew);  // on the target only
  Put(source, "c", "source edit", kNew);  // on both
  // The target's copy is the newer one, so without a state it would simply win. The state shows
  // that the source changed as well, which makes the row a conflict.
  Put(target, "c", "target edit!", kNew + 100);
  // "d" is now a one-sided file, which a plan without a state would copy back. The state knows it
  // on both sides and the target's copy is unchanged, so the deletion is carried over to the
  // target.
  ASSERT_EQ(::unlink((source / "d").c_str()), 0);  // deleted on the source
  ASSERT_EQ(::unlink((target / "e").c_str()), 0);  // deleted on the target
  ASSERT_EQ(::unlink((target / "f").c_str()), 0);  // deleted on one, changed on the other
  Put(source, "f", "source edit", kNew);
  Put(target, "g", "added", kNew);  // new on the target
  List();
  // "f" must not become a deletion, as that would lose the source's edit. "g" is one-sided like
  // "d" and "e", but it is not in the state, so it counts as added and is copied.
  EXPECT_EQ(Plan(SyncVariant::kTwoWay, &state),
            (std::vector<std::string>{
                "replace  >  a", "replace  <  b", "conflict    c (changed on both sides)",
                "delete   >  d", "delete   <  e",
                "conflict    f (changed on one side, deleted on the other)", "new      <  g"}));
}

// Only the last dot of the last path component starts an extension, and not when it is that
// component's first character. So "v1.0/notes" is not split at the folder's dot, and ".profile"
// gets the date at its end.
TEST(ConflictNameTest, TheDateGoesBeforeTheExtensionOfTheFilesOwnName) {
  const struct {
    const char* name;
    const char* conflict;
  } cases[] = {
      {"a.txt", "a (conflict 2027-01-05).txt"},
      {"archive.tar.gz", "archive.tar (conflict 2027-01-05).gz"},
      {"README", "README (conflict 2027-01-05)"},
      {".profile", ".profile (conflict 2027-01-05)"},
      {"v1.0/notes", "v1.0/notes (conflict 2027-01-05)"},
      {"sub/.hidden", "sub/.hidden (conflict 2027-01-05)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConflictName(c.name, "2027-01-05"), c.conflict);
}

TEST_F(SyncTest, ARecursivePlanPutsNewFilesIntoTheFoldersTheTargetSpells) {
  source.Dir("Photos");
  Put(source, "Photos/a.jpg", "a", kOld);
  Put(source, "Photos/b.jpg", "b", kOld);
  target.Dir("photos");
  Put(target, "photos/a.jpg", "a", kOld);
  core::ComparisonRule tree;
  tree.recursive = true;
  List(tree);
  const std::vector<SyncItem> plan = PlanSync(comparison, SyncVariant::kUpdate);
  ASSERT_EQ(plan.size(), 1u);
  // The name to write to uses the target's spelling. With the source's, a case-sensitive file
  // system would get a second folder, Photos, beside photos, which the last check rules out.
  EXPECT_EQ(plan[0].file.target_name, "photos/b.jpg");
  const SyncResult result = CarryOutSync(plan, Folders());
  EXPECT_EQ(result.stopped, "");
  EXPECT_EQ(target.Read("photos/b.jpg"), "b");
  EXPECT_FALSE(target.Exists("Photos"));
}

// The stream is a temporary, closed at the end of the statement, so the text is written out before
// the caller's next step reads the file.
void WriteWholeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The outcome of each item, as "name: kind reason".
std::vector<std::string> Outcomes(const std::vector<SyncItem>& plan, const SyncResult& result) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < plan.size(); ++i) {
    // Indexed by the value of SyncOutcome::Kind, so the order of these words must follow the order
    // of the enumerators. Outcomes are matched to items by index: outcome i belongs to plan[i].
    static constexpr const char* kKinds[] = {"not tried", "done", "skipped", "failed"};
    std::string line =
        plan[i].file.source_name + ": " + kKinds[static_cast<size_t>(result.outcomes[i].kind)];
    if (!result.outcomes[i].reason.empty()) line += " " + result.outcomes[i].reason;
    lines.push_back(line);
  }
  return lines;
}

TEST_F(SyncTest, AFileChangedSinceItWasListedIsSkippedNeverOverwrittenOrDeleted) {
  Put(source, "new.txt", "new", kOld);
  Put(source, "newer.txt", "source", kNew);
  Put(target, "newer.txt", "target", kOld);
  Put(target, "extra.txt", "extra", kOld);
  Put(source, "other.txt", "other", kNew);
  List();
  const std::vector<SyncItem> plan = PlanSync(comparison, SyncVariant::kMirror);
  ASSERT_EQ(plan.size(), 4u);
  // After the plan: the user edits the target's copy, puts a file where a new one goes, and
  // replaces the file Mirror would delete with another.
  Put(target, "newer.txt", "edited by the user", kOld);
  // This row was planned as new, with nothing at the destination. That a file is there at all is
  // the change, and the run must not overwrite it.
  Put(target, "new.txt", "made meanwhile", kOld);
  // Deleted first so that the name goes to a newly created file and is not just rewritten in
  // place.
  ASSERT_EQ(::unlink((target / "extra.txt").c_str()), 0);
  Put(target, "extra.txt", "a new extra", kOld);
  // A changed file skips its own row and does not stop the run: "stopped" stays empty and
  // other.txt, last in the plan, is still copied.
  const SyncResult result = CarryOutSync(plan, Folders(), {Removal::kDelete, {}, {}});
  EXPECT_EQ(result.stopped, "");
  EXPECT_EQ(Outcomes(plan, result),
            (std::vector<std::string>{"extra.txt: skipped changed since it was listed",
                                      "new.txt: skipped changed since it was listed",
                                      "newer.txt: skipped changed since it was listed",
                                      "other.txt: done"}));
  EXPECT_EQ(target.Read("newer.txt"), "edited by the user");
  EXPECT_EQ(target.Read("new.txt"), "made meanwhile");
  EXPECT_EQ(target.Read("extra.txt"), "a new extra");
  EXPECT_EQ(target.Read("other.txt"), "other");
}

TEST_F(SyncTest, APlanRunTwiceDoesNothingTheSecondTime) {
  Put(source, "new.txt", "new", kOld);
  Put(source, "newer.txt", "source", kNew);
  Put(target, "newer.txt", "target", kOld);
  Put(target, "extra.txt", "extra", kOld);
  List();
  const std::vector<SyncItem> plan = PlanSync(comparison, SyncVariant::kMirror);
  const SyncResult first = CarryOutSync(plan, Folders(), {Removal::kDelete, {}, {}});
  EXPECT_EQ(Outcomes(plan, first),
            (std::vector<std::string>{"extra.txt: done", "new.txt: done", "newer.txt: done"}));
  // The inode numbers are kept because a repeated copy would leave the same contents and time. A
  // copy is built under a temporary name and then put in place, so it would show as a new inode.
  struct stat before[2];
  ASSERT_EQ(::stat((target / "new.txt").c_str(), &before[0]), 0);
  ASSERT_EQ(::stat((target / "newer.txt").c_str(), &before[1]), 0);
  // The first run's own results are not the files the plan listed: nothing is done again.
  const SyncResult second = CarryOutSync(plan, Folders(), {Removal::kDelete, {}, {}});
  EXPECT_EQ(second.stopped, "");
  EXPECT_EQ(second.bytes_written, 0u);
  for (const SyncOutcome& outcome : second.outcomes) {
    EXPECT_EQ(outcome.kind, SyncOutcome::Kind::kSkipped) << outcome.reason;
  }
  struct stat after[2];
  ASSERT_EQ(::stat((target / "new.txt").c_str(), &after[0]), 0);
  ASSERT_EQ(::stat((target / "newer.txt").c_str(), &after[1]), 0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(before[i].st_ino, after[i].st_ino);
  EXPECT_EQ(target.Read("newer.txt"), "source");
  // And listed again, the pair is in step: nothing to plan.
  List();
  // This holds because a copy takes over the source's modification time. With the time of the run
  // instead, the target's files would look newer.
  EXPECT_TRUE(Plan(SyncVariant::kMirror).empty());
}

TEST_F(SyncTest, ATargetFolderThatBecameUnreadableStopsThePlanBeforeAnyDeletion) {
  Put(source, "new.txt", "new", kOld);
  Put(target, "extra.txt", "extra", kOld);
  // The run may go as a user who does not own the source folder, and who must still be able to
  // list it and read from it.
  source.SetMode(".", 0755);
  List();
  const std::vector<SyncItem> plan = PlanSync(comparison, SyncVariant::kMirror);
  ASSERT_EQ(plan.size(), 2u);
  const SyncFolders folders = Folders();
  const std::string target_path = target.path();
  // Root reads every folder: the run goes as another user, who owns the target.
  const bool as_root = ::geteuid() == 0;
  if (as_root) {
    // The other user has to own the target folder, since the run writes into it and the copy hook
    // changes its mode, which only the owner or root may do.
    for (const std::string& path : {target_path, target / "extra.txt"}) {
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
  }
  ChildReport report = RunInChild([&](ChildReport& r) {
    // The order matters: setgroups and setgid need root's rights, which setuid gives up, so setuid
    // comes last.
    if (as_root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      return r.Skip("cannot run as another user here");
    }
    SyncRun run;
    run.removal = Removal::kDelete;
    // The folder turns unreadable once the copies are done, before the deletes come.
    run.copy = [&](const FileRef& from, const FileRef& to, platform::Placement placement,
                   CommandReport& kept) {
      const bool copied = CopyFileChecked(from, to, placement, kept);
      r.Expect(::chmod(target_path.c_str(), 0) == 0, "chmod");
      return copied;
    };
    const SyncResult result = CarryOutSync(plan, folders, run);
    r.Expect(result.stopped.find("cannot be read: Permission denied") != std::string::npos,
             "stopped: " + result.stopped);
    // Item 0 is the deletion of extra.txt and item 1 the copy of new.txt. The run makes its copies
    // before its deletions whatever the plan's order, so the copy is done when the folder is found
    // unreadable.
    r.Expect(result.outcomes[0].kind == SyncOutcome::Kind::kNotTried, "the delete was tried");
    r.Expect(result.outcomes[1].kind == SyncOutcome::Kind::kDone, "the copy was not done");
    r.Expect(::chmod(target_path.c_str(), 0755) == 0, "chmod back");
  });
  testing::ExpectReport(report);
  // Repeated in the parent, because a child that ended early may have left the folder at mode 0,
  // and the reads below need it open.
  ASSERT_EQ(::chmod(target_path.c_str(), 0755), 0);
  EXPECT_EQ(target.Read("extra.txt"), "extra");
  EXPECT_EQ(target.Read("new.txt"), "new");
}

// A failure's reason is the box's text, whose line break would end the plan's line early.
TEST_F(SyncTest, AFailedCopyIsShownOnOneLineWithTheSystemsReason) {
  Put(source, "new\n.txt", "new", kOld);
  source.SetMode(".", 0755);
  // Readable but not writable: the folder can still be listed and checked, so the run gets as far
  // as the copy and the failure is the copy's own.
  target.SetMode(".", 0555);
  List();
  const std::vector<SyncItem> plan = PlanSync(comparison, SyncVariant::kUpdate);
  ASSERT_EQ(plan.size(), 1u);
  const SyncFolders folders = Folders();
  ChildReport report = RunInChild([&](ChildReport& r) {
    // Root writes into every folder: the run goes as another user.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      return r.Skip("cannot run as another user here");
    }
    const SyncResult result = CarryOutSync(plan, folders, {Removal::kDelete, {}, {}});
    r.Expect(result.outcomes[0].kind == SyncOutcome::Kind::kFailed, "the copy did not fail");
    // The plan's item is printed with the outcome's reason in it. Both the name and the reason can
    // bring a line break into the line, and neither may.
    SyncItem shown = plan[0];
    shown.reason = result.outcomes[0].reason;
    const std::string line = PlanLine(shown);
    r.Expect(line.find_first_of("\r\n") == std::string::npos, "broken: " + line);
    r.Expect(line.starts_with("new      >  new?.txt (") && line.ends_with("Permission denied)"),
             line);
  });
  testing::ExpectReport(report);
  target.SetMode(".", 0755);
}

TEST_F(SyncTest, NothingStartsWhereAFolderCannotBeReadOrIsNoLongerTheOneListed) {
  Put(source, "new.txt", "new", kOld);
  Put(target, "extra.txt", "extra", kOld);
  List();
  const std::vector<SyncItem> plan = PlanSync(comparison, SyncVariant::kMirror);
  // The target's folder swapped for another of the same name.
  ASSERT_EQ(::rename(target.path().c_str(), (target.path() + ".away").c_str()), 0);
  ASSERT_EQ(::mkdir(target.path().c_str(), 0755), 0);
  const SyncResult result = CarryOutSync(plan, Folders(), {Removal::kDelete, {}, {}});
  EXPECT_NE(result.stopped.find("changed since it was listed"), std::string::npos)
      << result.stopped;
  EXPECT_FALSE(target.Exists("new.txt"));
  // rmdir works on an empty folder only, so this also confirms that the run left nothing in the
  // swapped one. The listed folder then gets its name back.
  ASSERT_EQ(::rmdir(target.path().c_str()), 0);
  ASSERT_EQ(::rename((target.path() + ".away").c_str(), target.path().c_str()), 0);
  EXPECT_EQ(target.Read("extra.txt"), "extra");
}

TEST_F(SyncTest, TooLittleFreeSpaceIsRefusedBeforeAnythingIsWritten) {
  // a.bin alone would fit into the 256 KiB mounted below, but the two files need 576 KiB together.
  // The refusal must therefore come from the sum over the plan, before the first copy.
  Put(source, "a.bin", std::string(64 * 1024, 'a'), kOld);
  Put(source, "big.bin", std::string(512 * 1024, 'b'), kOld);
  ChildReport report = RunInChild([&](ChildReport& r) {
    // The mount is made in the child's own mount namespace, so the parent's view of the target
    // stays as it was. Where mounting is not permitted the test is skipped.
    if (std::string why = testing::EnterPrivateMounts(); !why.empty()) return r.Skip(why);
    if (std::string why = testing::MountTmpfs(target.path(), "256k"); !why.empty()) {
      return r.Skip(why);
    }
    // Listed after the mount: the mounted folder is a different one from the folder beneath it,
    // and a run refuses a folder that is not the one listed.
    List();
    const std::vector<SyncItem> plan = PlanSync(comparison, SyncVariant::kUpdate);
    const SyncResult result = CarryOutSync(plan, Folders());
    r.Expect(result.stopped.find("Not enough free space in " + target.path()) == 0,
             "stopped: " + result.stopped);
    r.Expect(!target.Exists("a.bin"), "a file was copied before the refusal");
  });
  testing::ExpectReport(report);
}

TEST_F(SyncTest, ARunKilledInACopyLeavesEachFileOldOrNewAndASecondRunFinishes) {
  const std::string big(512 * 1024, 'n');
  Put(source, "a.txt", "new a", kNew);
  Put(target, "a.txt", "old a", kOld);
  Put(source, "b.txt", big, kNew);
  Put(target, "b.txt", "old b", kOld);
  Put(source, "c.txt", "new c", kNew);
  List();
  const std::vector<SyncItem> plan = PlanSync(comparison, SyncVariant::kUpdate);
  ASSERT_EQ(plan.size(), 3u);
  PausedChild child([&](const std::function<void()>& pause) {
    SyncRun run;
    // The second file's copy stands complete under its temporary name when the kill comes.
    run.copy = [&](const FileRef& from, const FileRef& to, platform::Placement placement,
                   CommandReport& kept) {
      // Rows run in the order a, b, c, so a.txt is finished by the normal copy and c.txt has not
      // been started when b.txt pauses.
      if (from.name != "b.txt") return CopyFileChecked(from, to, placement, kept);
      platform::CopyOptions options;
      options.placement = placement;
      // Both pointers lead into the FileRefs, which outlive the call. Dereferencing "listed" needs
      // a file that was listed on that side, which holds here as b.txt exists in both folders.
      options.source_listed = &*from.listed;
      options.destination_listed = &*to.listed;
      // Called when the data is complete but before it takes the destination's name. An empty
      // error code would let the copy go on, but the child is killed inside pause().
      options.last_check = [&] {
        pause();
        return std::error_code();
      };
      // The call returns an error code, where empty means success, while the hook reports success
      // as true; hence the negation.
      return !platform::CopyFileIntoPlace(from.At(), to.At(), options);
    };
    (void)CarryOutSync(plan, Folders(), run);
  });
  // Without the pause reached, the kill could land anywhere and the checks below would prove
  // nothing about a half-done replacement.
  ASSERT_TRUE(child.Paused());
  child.Kill();
  EXPECT_EQ(target.Read("a.txt"), "new a");
  EXPECT_EQ(target.Read("b.txt"), "old b");
  EXPECT_FALSE(target.Exists("c.txt"));
  // Listed again (which takes the dead copy's leftover away) and planned again, the work ends.
  List();
  // No record of the broken run is needed: a.txt now equals its source and drops out, and the new
  // plan is just what remained.
  EXPECT_EQ(Plan(SyncVariant::kUpdate),
            (std::vector<std::string>{"replace  >  b.txt", "new      >  c.txt"}));
  const std::vector<SyncItem> rest = PlanSync(comparison, SyncVariant::kUpdate);
  const SyncResult result = CarryOutSync(rest, Folders());
  EXPECT_EQ(Outcomes(rest, result), (std::vector<std::string>{"b.txt: done", "c.txt: done"}));
  EXPECT_EQ(target.Read("b.txt"), big);
  EXPECT_EQ(target.Read("c.txt"), "new c");
  for (const std::string& name : testing::DirectoryNames(target.path())) {
    EXPECT_EQ(name.find(".dtw"), std::string::npos) << name;
  }
}

TEST_F(SyncTest, APairStateIsStoredAndADamagedOneIsIgnoredWithAWarning) {
  TempTree state_home;
  // Sends the stored state into a temporary folder and away from the user's own. Declared after
  // state_home, it is undone before that folder is removed.
  testing::ScopedEnv state_env("XDG_STATE_HOME", state_home.path().c_str());
  Put(source, "a", "a", kOld);
  Put(target, "b", "b", kOld);
  List();
  // A pair with nothing stored is an ordinary first run: no state, but no warning either.
  EXPECT_FALSE(LoadPairState(source.path(), target.path()).state);
  EXPECT_EQ(LoadPairState(source.path(), target.path()).warning, "");
  // An empty string means success. The last argument names files to leave out; "b" exists on the
  // target only, so that side is stored with no files at all.
  ASSERT_EQ(SavePairState(source.path(), target.path(), "*.*", false, false,
                          comparison.List(core::Side::kSource),
                          comparison.List(core::Side::kTarget), {"b"}),
            "");
  const LoadedPairState loaded = LoadPairState(source.path(), target.path());
  ASSERT_TRUE(loaded.state);
  EXPECT_EQ(loaded.warning, "");
  EXPECT_TRUE(loaded.state->sides[0].contains("a"));
  EXPECT_TRUE(loaded.state->sides[1].empty()) << "a name left out is not stored";
  // Another pair of folders has a state of its own.
  EXPECT_FALSE(LoadPairState(target.path(), source.path()).state);

  // Each side is stored in a file of its own. Only the target's is damaged below, so the cases
  // also show that one bad half makes the whole state unusable.
  const std::string path = PairStatePath(source.path(), target.path(), core::Side::kTarget);
  // rfind with position 0 looks at the start of the string only, so this is a test for a prefix.
  EXPECT_EQ(path.rfind(state_home.path() + "/dirtwin32/pair-", 0), 0u) << path;
  // The first text announces 2 files and lists none. The second and third are complete, empty
  // snapshots with one thing wrong each, the version or the folder, so the warning must come from
  // that check.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"cut short", "{\"dirtwin32_snapshot\":1,\"folder\":\"" + target.path() +
                        "\",\"mask\":\"*.*\",\"hidden\":false,\"hashes\":null,\"files\":2}\n"},
      {"a newer version",
       "{\"dirtwin32_snapshot\":99,\"folder\":\"" + target.path() +
           "\",\"mask\":\"*.*\",\"hidden\":false,\"hashes\":null,\"files\":0}\n"},
      {"another folder",
       "{\"dirtwin32_snapshot\":1,\"folder\":\"/elsewhere\",\"mask\":\"*.*\","
       "\"hidden\":false,\"hashes\":null,\"files\":0}\n"},
      {"not a snapshot", "garbage"},
  };
  // Each case overwrites the same file whole, so nothing has to be restored between them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteWholeFile(path, c.text);
    const LoadedPairState damaged = LoadPairState(source.path(), target.path());
    EXPECT_FALSE(damaged.state);
    EXPECT_EQ(damaged.warning.rfind("the stored state of this pair is ignored (", 0), 0u)
        << damaged.warning;
  }
}

}  // namespace
}  // namespace dirtwin::fileops
