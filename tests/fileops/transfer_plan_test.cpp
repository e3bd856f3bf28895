// The planning of the file commands, from a table and from what the names hold, on no disk.
#include "fileops/transfer_plan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/table_builder.h"
#include "tests/support/table_entries.h"

namespace dirtwin::fileops {
namespace {

using core::Side;
using platform::FileIdentity;
using Kind = NameLook::Kind;

// Checks how marked table rows become PlannedFile entries, and how such an entry is then judged
// against what its names hold. The planning tests append rows, call LowerRowCount and set the
// marks before PlanFiles, which works from those marks and the cells. The judging tests build
// entries by hand; JudgeTransfer and JudgeDelete compare the listed identities with NameLook
// values and return a Verdict. FileLook supplies both the listed identities and the looks, so
// equal arguments stand for an unchanged file.
TEST(PlanFilesTest, MarkedRowsInOrderWithTheFilesTheirCellsShow) {
  testing::TableEntries entries;
  core::ComparisonTable table;
  table.Clear();
  entries.AppendRow(table, "a.txt", 1, "", 0);
  entries.AppendRow(table, "Report.txt", 2, "REPORT.TXT", 3);
  entries.AppendRow(table, "", 0, "only-target", 4);
  entries.AppendRow(table, "unmarked", 5, "", 0);
  testing::LowerRowCount(table);
  table.MarkAll(Side::kSource);
  // Rows 0 and 1 stay marked; row 3 drops out here and row 2 has no source file, which leaves two
  // entries.
  table.SetMarked(Side::kSource, 3, false);
  table.SetMarked(Side::kTarget, 2, true);  // a target mark is not a command's

  const std::vector<PlannedFile> plan = PlanFiles(table);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].row, 0);
  EXPECT_EQ(plan[0].target_name, "a.txt");
  EXPECT_EQ(plan[0].placement, platform::Placement::kCreate);
  EXPECT_FALSE(plan[0].target_listed);
  // A pair row replaces the target cell's own file, by its own name.
  EXPECT_EQ(plan[1].row, 1);
  EXPECT_EQ(plan[1].source_name, "Report.txt");
  EXPECT_EQ(plan[1].target_name, "REPORT.TXT");
  EXPECT_EQ(plan[1].placement, platform::Placement::kReplace);
  EXPECT_TRUE(plan[1].target_listed);
  EXPECT_EQ(VerbOf(Transfer::kCopy), "Copy");
  EXPECT_EQ(VerbOf(Transfer::kMove), "Move");
}

// Rows named by their path below the side: a pair row keeps both its names; a one-sided row's
// new file goes into the target's own spelling of a folder that pairs with its source folder,
// learnt from the pair rows, else from any target file's folder by the name rule.
TEST(PlanFilesTest, OneSidedRowsGoIntoTheFoldersTheirSourceFoldersPairWith) {
  testing::TableEntries entries;
  core::ComparisonTable table;
  table.Clear();
  // One é as a single code point, and one as an e with a combining accent. The bytes differ, so
  // matching the two folders takes more than a byte comparison.
  const std::string nfc = "caf\xC3\xA9", nfd = "cafe\xCC\x81";
  struct Case {
    std::string source;
    std::string target;  // the target cell's file; "" for a one-sided row
    std::string planned;
  };
  // The pair row Sub2/d.txt shows that Sub2 is spelled SUB2, so Sub2/e.txt is planned as
  // SUB2/e.txt. No target folder matches Sub2/new, so only the leading part changes and the rest
  // keeps the source's spelling. ALONE has no pair row and is known from the target file
  // ALONE/h.txt. A folder that matches nothing keeps its name, odd bytes included.
  const std::vector<Case> cases = {
      {"a.txt", "", "a.txt"},
      {"Sub2/d.txt", "SUB2/d.txt", "SUB2/d.txt"},
      {"Sub2/e.txt", "", "SUB2/e.txt"},
      {"Sub2/new/f.txt", "", "SUB2/new/f.txt"},
      {"Sub2/deep/m", "SUB2/Deep/m", "SUB2/Deep/m"},
      {"Sub2/deep/k", "", "SUB2/Deep/k"},
      {"", "ALONE/h.txt", ""},
      {"Alone/g.txt", "", "ALONE/g.txt"},
      {"Alone/inner/g.txt", "", "ALONE/inner/g.txt"},
      {"", nfd + "/o", ""},
      {nfc + "/n", "", nfd + "/n"},
      {"Sub2x/y", "", "Sub2x/y"},  // a folder is paired whole, not by the start of its name
      {"other/x", "", "other/x"},
      {"Odd\nname/\xff/z", "", "Odd\nname/\xff/z"},
  };
  for (const Case& c : cases) entries.AppendRow(table, c.source, 1, c.target, 2);
  testing::LowerRowCount(table);
  table.MarkAll(Side::kSource);

  const std::vector<PlannedFile> plan = PlanFiles(table);
  std::vector<std::string> planned, expected;
  for (const PlannedFile& file : plan)
    planned.push_back(file.source_name + " -> " + file.target_name);
  // A row without a source file adds no expected line, so planning one would fail the comparison.
  // The fourteen cases give twelve lines, and comparing whole vectors checks order and number too.
  for (const Case& c : cases) {
    if (!c.source.empty()) expected.push_back(c.source + " -> " + c.planned);
  }
  EXPECT_EQ(planned, expected);
  for (const PlannedFile& file : plan) {
    EXPECT_EQ(file.placement,
              file.target_listed ? platform::Placement::kReplace : platform::Placement::kCreate);
  }
}

// A file as a look finds it.
NameLook FileLook(uint64_t inode, uint64_t size, bool read_only = false) {
  NameLook look;
  look.kind = Kind::kFile;
  look.read_only = read_only;
  // Only the inode and size vary, so two identities made here hold the same values exactly when
  // both arguments match.
  look.identity = {1, inode, size, 1'600'000'000, 7};
  return look;
}
NameLook KindLook(Kind kind) {
  NameLook look;
  look.kind = kind;
  return look;
}

TEST(JudgeTransferTest, EachBadCaseIsRefusedForItsReason) {
  PlannedFile one_sided;
  one_sided.source_name = one_sided.target_name = "x";
  one_sided.source_listed = FileLook(10, 5).identity;
  PlannedFile pair = one_sided;
  pair.placement = platform::Placement::kReplace;
  pair.target_listed = FileLook(20, 9).identity;
  // Only the error is set. That tells a name that could not be examined from a plain NameLook,
  // which the cases use for a name that holds nothing.
  NameLook unreadable;
  unreadable.error = std::error_code(EACCES, std::generic_category());
  NameLook fat_copy = FileLook(99, 5);  // another inode number, on a file system that makes them
  fat_copy.inodes_kept = false;
  const std::error_code gone(ENOENT, std::generic_category());
  const std::error_code taken(EEXIST, std::generic_category());

  struct Case {
    const char* what;
    Transfer transfer;
    // A reference, so one_sided and pair must outlive the cases and stay unchanged while they run.
    const PlannedFile& file;
    NameLook source, target;
    Refusal refusal;
    std::error_code error;
  };
  // Sources are listed as inode 10, size 5, and the pair's target as inode 20, size 9, so
  // FileLook(20, 10) is a rewritten target. A listed target that is gone does not stop a copy, but
  // a missing source is a fault. When both looks are inode 10 the target also differs from its
  // listing, yet kSameFile is the reason given. Inode 11 counts as another file, while inode 99
  // passes because inodes_kept is false.
  const std::vector<Case> cases = {
      {"a new file", Transfer::kCopy, one_sided, FileLook(10, 5), {}, Refusal::kNone, {}},
      {"a pair as listed",
       Transfer::kMove,
       pair,
       FileLook(10, 5),
       FileLook(20, 9),
       Refusal::kNone,
       {}},
      {"a read-only target",
       Transfer::kCopy,
       pair,
       FileLook(10, 5),
       FileLook(20, 9, true),
       Refusal::kReadOnlyTarget,
       {}},
      {"a read-only source, moved",
       Transfer::kMove,
       one_sided,
       FileLook(10, 5, true),
       {},
       Refusal::kReadOnlySource,
       {}},
      {"a read-only source, copied",
       Transfer::kCopy,
       one_sided,
       FileLook(10, 5, true),
       {},
       Refusal::kNone,
       {}},
      {"the target name taken by a directory", Transfer::kCopy, one_sided, FileLook(10, 5),
       KindLook(Kind::kDirectory), Refusal::kTargetNameTaken, taken},
      {"the target name taken by a FIFO", Transfer::kMove, one_sided, FileLook(10, 5),
       KindLook(Kind::kOther), Refusal::kTargetNameTaken, taken},
      {"the listed target now a directory",
       Transfer::kCopy,
       pair,
       FileLook(10, 5),
       KindLook(Kind::kDirectory),
       Refusal::kTargetChanged,
       {}},
      {"the listed target rewritten",
       Transfer::kCopy,
       pair,
       FileLook(10, 5),
       FileLook(20, 10),
       Refusal::kTargetChanged,
       {}},
      {"the listed target gone", Transfer::kCopy, pair, FileLook(10, 5), {}, Refusal::kNone, {}},
      {"the source gone", Transfer::kMove, one_sided, {}, {}, Refusal::kFault, gone},
      {"the source rewritten",
       Transfer::kCopy,
       one_sided,
       FileLook(10, 6),
       {},
       Refusal::kSourceChanged,
       {}},
      {"the source another file of the same look",
       Transfer::kCopy,
       one_sided,
       FileLook(11, 5),
       {},
       Refusal::kSourceChanged,
       {}},
      {"the source a FIFO now",
       Transfer::kCopy,
       one_sided,
       KindLook(Kind::kOther),
       {},
       Refusal::kSourceChanged,
       {}},
      {"the same file on both sides",
       Transfer::kCopy,
       pair,
       FileLook(10, 5),
       FileLook(10, 5),
       Refusal::kSameFile,
       {}},
      {"a source that cannot be examined",
       Transfer::kCopy,
       one_sided,
       unreadable,
       {},
       Refusal::kFault,
       unreadable.error},
      {"a target folder that cannot be examined", Transfer::kCopy, one_sided, FileLook(10, 5),
       unreadable, Refusal::kFault, unreadable.error},
      {"a file of new number where numbers are made up",
       Transfer::kCopy,
       one_sided,
       fat_copy,
       {},
       Refusal::kNone,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Verdict verdict = JudgeTransfer(c.transfer, c.file, c.source, c.target);
    EXPECT_EQ(verdict.refusal, c.refusal);
    // Compared in every case, so a refusal without a system error behind it must leave the code
    // empty.
    EXPECT_EQ(verdict.error, c.error);
  }
}

// JudgeDelete takes one look, at the source, and treats it as a move does: size 8 against the
// listed 5 is a changed file, so is a directory under that name, and an empty look is a fault.
TEST(JudgeDeleteTest, OnlyTheListedWritableFileIsDeleted) {
  PlannedFile file;
  file.source_name = "x";
  file.source_listed = FileLook(10, 5).identity;
  EXPECT_EQ(JudgeDelete(file, FileLook(10, 5)).refusal, Refusal::kNone);
  EXPECT_EQ(JudgeDelete(file, FileLook(10, 5, true)).refusal, Refusal::kReadOnlySource);
  EXPECT_EQ(JudgeDelete(file, FileLook(10, 8)).refusal, Refusal::kSourceChanged);
  EXPECT_EQ(JudgeDelete(file, KindLook(Kind::kDirectory)).refusal, Refusal::kSourceChanged);
  EXPECT_EQ(JudgeDelete(file, {}).refusal, Refusal::kFault);
}

}  // namespace
}  // namespace dirtwin::fileops
