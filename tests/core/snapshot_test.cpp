// Snapshots on real folders: what is written is what is read back, to the byte of each name and
// the nanosecond of each time; every kind of damage is refused and lists nothing; the content
// comparison against a snapshot compares the live files' hashes with the snapshot's.
#include "core/snapshot.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <clocale>
#include <fstream>
#include <map>

#include "core/content_comparison.h"
#include "platform/content_hash.h"
#include "platform/dos_time.h"
#include "platform/locale_separators.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::core {
namespace {

// Leaves root, as the calling process, bound by file modes like its owner.
bool DropFileReadOverride() {
  // Without root there is nothing to give up, so the caller's rights stay as they are and the
  // result is success.
  if (::geteuid() != 0) return true;
  // Version 3 of the capability interface keeps 64 bits per set, split over two 32-bit structs,
  // which is why data has two elements. Pid 0 in the header means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  // Both must go, as either one alone lets a process read a file of mode 0.
  for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    // Capability n is bit n % 32 of word n / 32, so CAP_DAC_READ_SEARCH, number 2, clears bit 2 of
    // data[0]. Only the effective set changes, and that is the set the kernel consults for file
    // access.
    data[cap / 32].effective &= ~(1u << (cap % 32));
  }
  // The change outlives this call, so the tests make it inside a child and the test process keeps
  // its rights.
  return ::syscall(SYS_capset, &header, data) == 0;
}

// Fixture for the tests that write or read snapshots. Text flows from Snapshot through Save into
// ProblemOf or ReadSnapshot, and the saved files sit in a tree apart from the one being listed, so
// saving one snapshot never changes what the next one holds.
class SnapshotTest : public ::testing::Test {
 protected:
  // Undoes any locale an earlier test of the same process has set. The separators are reset after
  // setlocale, so that they are taken again with the "C" locale in force.
  void SetUp() override {
    std::setlocale(LC_ALL, "C");
    platform::ResetCurrentSeparators();
  }
  // The snapshot of the folder as text; "" and the problem when it failed.
  std::string Snapshot(const std::string& spec, bool hashes, bool hidden = false,
                       bool recursive = false) {
    // Collects the parts as they are handed over. When a problem comes back the text gathered so
    // far is dropped, so a caller never sees half a snapshot and can take "" as failure.
    std::string text;
    // Assigned on every call, success included, so problem speaks of the latest Snapshot only.
    problem = WriteSnapshot({spec, hashes, hidden, recursive}, [&text](std::string_view part) {
      text.append(part);
      return true;
    });
    return problem.empty() ? text : std::string();
  }
  // Writes the bytes as given and returns the path. Saving under the same name replaces the
  // earlier file, so a test that needs two snapshots at once must give them different names.
  std::string Save(const std::string& text, const std::string& name = "side.json") {
    // The stream is a temporary: it is flushed and closed at the end of this statement, before a
    // reader gets the path.
    std::ofstream(store / name, std::ios::binary) << text;
    return store / name;
  }
  // What reading the text as a snapshot says is wrong ("" when nothing).
  std::string ProblemOf(const std::string& text) { return ProblemOfFile(Save(text)); }
  // Besides returning the problem, it checks two rules on every read: a problem text and the error
  // flag come together or not at all, and a refused snapshot yields no entries, not even those of
  // the good lines before the damage.
  std::string ProblemOfFile(const std::string& path) {
    const Listing listing = ReadSnapshot(path, false);
    EXPECT_EQ(listing.problem.empty(), !listing.error) << listing.problem;
    if (!listing.problem.empty()) {
      EXPECT_TRUE(listing.entries.entries.empty()) << path;
    }
    return listing.problem;
  }

  // gtest builds a new fixture for each test, so the zone and the three trees start afresh each
  // time.
  testing::ScopedTimeZone tz{"UTC"};
  // folder is what gets snapshotted, store holds the saved snapshots, and live plays the other
  // side of a comparison.
  testing::TempTree folder, store, live;
  std::string problem;
};

// Takes names, times and contents that are hard to carry through text, writes a snapshot, reads it
// back and holds it against a direct listing of the same folder.
TEST_F(SnapshotTest, WrittenAndReadBackExactly) {
  // Quotes, backslashes and control characters need escapes in JSON, and the bytes ff fe are not
  // UTF-8 at all, so a plain JSON string could not carry that name exactly.
  const std::string odd_names[] = {
      "plain.txt", "with \"quotes\" and \\", "new\nline",        "bad\xff\xfe-utf8",
      "tab\there", "\xc3\xa9t\xc3\xa9",      "report\rfinal.txt"};
  std::map<std::string, std::string> contents;
  // With steps of 400,000,000 the seven files run from second 100, in 1970, to 2,400,000,100,
  // which is past what a signed 32-bit count of seconds can hold.
  int64_t second = 100;  // before 1980 too: the snapshot keeps the real time
  for (const std::string& name : odd_names) {
    contents[name] = "bytes of " + name;
    folder.File(name, contents[name]);
    folder.SetTime(name, second, 123456789);
    second += 400'000'000;
  }
  // Must stay out of the header's count, as Snapshot is called with hidden false.
  folder.File(".hidden", "h");
  // A file of many blocks, its last one short.
  std::string big;
  // The pattern repeats every 251 bytes. As 251 is prime, it never lines up with blocks of a power
  // of two, so neighbouring blocks differ and hashing them in the wrong order would show.
  for (int i = 0; i < 700'001; ++i) big.push_back(static_cast<char>(i * 7 % 251));
  contents["many blocks"] = big;
  folder.File("many blocks", big);
  folder.SetTime("many blocks", 1'000'000'000, 1);
  const std::string text = Snapshot(folder.Spec(), true);
  ASSERT_TRUE(problem.empty()) << problem;
  // The whole first line is pinned, order of keys included. The count of 8 is the seven odd names
  // and the file of many blocks.
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "{\"dirtwin32_snapshot\":1,\"folder\":\"" + folder.path() +
                "\",\"mask\":\"*.*\",\"hidden\":false,\"hashes\":\"xxh3-128\",\"files\":8}");

  const Listing listing = ReadSnapshot(Save(text), false);
  ASSERT_TRUE(listing.problem.empty()) << listing.problem;
  ASSERT_TRUE(listing.snapshot);
  EXPECT_EQ(listing.snapshot->folder, folder.path());
  EXPECT_TRUE(listing.snapshot->hashes);
  const Listing direct = ReadListing(folder.Spec());
  ASSERT_EQ(listing.entries.entries.size(), direct.entries.entries.size());
  // Entries are paired by index, so this also checks that a snapshot's listing comes in the same
  // order as a folder's.
  for (size_t i = 0; i < direct.entries.entries.size(); ++i) {
    const FileEntry& read = listing.entries.entries[i];
    const FileEntry& seen = direct.entries.entries[i];
    EXPECT_EQ(read.name(), seen.name());
    EXPECT_EQ(read.size(), seen.size());
    EXPECT_EQ(read.identity().mtime_sec, seen.identity().mtime_sec);
    EXPECT_EQ(read.identity().mtime_nsec, seen.identity().mtime_nsec);
    // The snapshot's lines hold no stamp, only seconds and nanoseconds, so the reader has to
    // derive the same stamp as a live listing does.
    EXPECT_EQ(read.stamp(), seen.stamp());
    ASSERT_TRUE(read.content_hash());
    // The expected hash comes from the bytes kept in memory, not from a second read of the file.
    // The lookup works only if the name matches byte for byte.
    EXPECT_EQ(*read.content_hash(), platform::HashBytes(contents[std::string(seen.name())]));
  }
  // The header's first key makes a snapshot, whatever the file's name.
  EXPECT_TRUE(ReadSnapshot(Save(text, "no-extension"), false).problem.empty());
}

TEST_F(SnapshotTest, MaskHiddenFilesAndNoHashes) {
  folder.File("a.txt", "1");
  folder.File("b.doc", "2");
  folder.File(".dot.txt", "3");
  const std::string text = Snapshot(folder.Spec("*.txt"), false, true);
  ASSERT_TRUE(problem.empty()) << problem;
  // Two files pass: a.txt and, as hidden files are asked for, .dot.txt. The mask leaves b.doc out.
  EXPECT_NE(text.find("\"mask\":\"*.txt\",\"hidden\":true,\"hashes\":null,\"files\":2}"),
            std::string::npos)
      << text;
  // The pattern includes the closing quote and the colon, so it matches the key of a file's line
  // and not the word "xxh3-128" in a header.
  EXPECT_EQ(text.find("xxh3\":"), std::string::npos);
  const std::string path = Save(text);
  // The reader's own hidden flag filters what is listed. With false only a.txt comes back, and the
  // header's count of 2 is still met because it speaks of the lines in the file.
  for (bool hidden : {false, true}) {
    const Listing listing = ReadSnapshot(path, hidden);
    ASSERT_TRUE(listing.problem.empty()) << listing.problem;
    std::vector<std::string> names;
    for (const FileEntry& e : listing.entries.entries) names.emplace_back(e.name());
    EXPECT_EQ(names, hidden ? std::vector<std::string>({".dot.txt", "a.txt"})
                            : std::vector<std::string>({"a.txt"}));
    // A snapshot without hashes gives entries with no hash at all, which the content comparison
    // can tell from a hash that differs.
    EXPECT_FALSE(listing.entries.entries[0].content_hash());
  }
}

// With hidden files, each is recorded with its own size, time and hash; a hidden folder, FIFO
// or dangling link is no file of the snapshot.
TEST_F(SnapshotTest, HiddenFilesAreRecordedWithTheirFactsAndHashes) {
  folder.File(".bashrc", "alias ll=ls\n");
  folder.SetTime(".bashrc", 1577836800, 42);
  folder.Dir(".dir");
  folder.Fifo(".fifo");
  folder.Symlink(".dangling", folder / "gone");
  const std::string text = Snapshot(folder.Spec(), true, true);
  ASSERT_TRUE(problem.empty()) << problem;
  // Starting the match at the header's end proves that this line comes directly after it. The text
  // "alias ll=ls" and its newline make the 12 bytes.
  EXPECT_NE(text.find("\"files\":1}\n{\"name\":\".bashrc\",\"size\":12,\"mtime_sec\":1577836800,"
                      "\"mtime_nsec\":42,\"xxh3\":\"" +
                      platform::HashBytes("alias ll=ls\n").Hex() + "\"}\n"),
            std::string::npos)
      << text;
  const Listing listing = ReadSnapshot(Save(text), true);
  ASSERT_TRUE(listing.problem.empty()) << listing.problem;
  ASSERT_EQ(listing.entries.entries.size(), 1u);
  EXPECT_EQ(listing.entries.entries[0].size(), 12u);
}

TEST_F(SnapshotTest, AFolderThatCannotBeReadMakesNoSnapshot) {
  // The returned text is not needed here. The problem names the folder without the mask that was
  // part of the spec.
  Snapshot(folder / "missing/*.*", false);
  EXPECT_EQ(problem,
            "directory " + (folder / "missing") + " cannot be read: No such file or directory");
}

// A tree's snapshot holds every file below the folder by its path, with its facts and hash, and
// says in its header that it is a tree's; a folder's does not.
TEST_F(SnapshotTest, ATreeIsWrittenByItsPathsAndReadBack) {
  folder.File("top.txt", "t");
  folder.Dir("sub");
  folder.Dir("sub/deep");
  folder.File("sub/deep/b.txt", "deep bytes");
  folder.SetTime("sub/deep/b.txt", 1600000000, 7);
  folder.File("sub/a.doc", "a");
  folder.Dir(".git");
  folder.File(".git/config", "c");
  // The mask applies to file names and not to the folders on the way: sub and deep do not match
  // *.txt, yet sub/deep/b.txt is found. sub/a.doc fails the mask and .git is hidden, which leaves
  // 2 files.
  const std::string text = Snapshot(folder.Spec("*.txt"), true, false, true);
  ASSERT_TRUE(problem.empty()) << problem;
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "{\"dirtwin32_snapshot\":1,\"folder\":\"" + folder.path() +
                "\",\"mask\":\"*.txt\",\"hidden\":false,\"recursive\":true,"
                "\"hashes\":\"xxh3-128\",\"files\":2}");
  EXPECT_NE(text.find("\n{\"name\":\"sub/deep/b.txt\",\"size\":10,\"mtime_sec\":1600000000,"
                      "\"mtime_nsec\":7,\"xxh3\":\"" +
                      platform::HashBytes("deep bytes").Hex() + "\"}\n"),
            std::string::npos)
      << text;
  const Listing listing = ReadSnapshot(Save(text), false);
  ASSERT_TRUE(listing.problem.empty()) << listing.problem;
  ASSERT_TRUE(listing.snapshot);
  EXPECT_TRUE(listing.snapshot->recursive);
  EXPECT_FALSE(listing.snapshot->hidden);
  std::vector<std::string> names;
  for (const FileEntry& e : listing.entries.entries) names.emplace_back(e.name());
  // The names are whole paths from the snapshotted folder, and they sort as such: "sub/..." comes
  // before "top.txt".
  EXPECT_EQ(names, (std::vector<std::string>{"sub/deep/b.txt", "top.txt"}));

  // With hidden files, the hidden folder's files too.
  const std::string all = Snapshot(folder.Spec(), false, true, true);
  EXPECT_NE(all.find("{\"name\":\".git/config\","), std::string::npos) << all;
  EXPECT_NE(all.find(",\"hidden\":true,\"recursive\":true,"), std::string::npos) << all;
  // A folder's snapshot is as it always was: no word of trees.
  const std::string flat = Snapshot(folder.Spec(), false);
  EXPECT_EQ(flat.find("recursive"), std::string::npos) << flat;
  // A header without the recursive key must read as false, not as damage.
  EXPECT_FALSE(ReadSnapshot(Save(flat, "flat.json"), false).snapshot->recursive);
}

// One unreadable folder deep in the tree makes the whole snapshot fail, since a file list with a
// silent gap would later look like missing files.
TEST_F(SnapshotTest, AFolderOfTheTreeThatCannotBeReadMakesNoSnapshot) {
  folder.Dir("sub");
  folder.Dir("sub/locked");
  folder.File("sub/locked/x.txt", "x");
  folder.SetMode("sub/locked", 0);
  testing::ExpectReport(testing::RunInChild([&](testing::ChildReport& report) {
    // A skip and not a failure: without the drop, root would read the locked folder and the check
    // would mean nothing.
    if (!DropFileReadOverride()) return report.Skip("the capabilities could not be dropped");
    const std::string text = Snapshot(folder.Spec(), false, false, true);
    report.Expect(text.empty() && problem == "folder " + folder.path() +
                                                 "/sub/locked cannot be read: Permission denied",
                  problem);
  }));
  // Gives the folder back a mode its owner can enter, so that its contents can be removed again.
  folder.SetMode("sub/locked", 0755);
}

// Listing a file needs no right to read it, hashing does. The same folder is therefore refused
// with hashes and accepted without.
TEST_F(SnapshotTest, AFileThatCannotBeHashedMakesNoSnapshot) {
  folder.File("a", "x");
  folder.File("locked", "secret");
  folder.SetMode("locked", 0);
  // In a child without the capabilities that let root read a file of mode 0, so the refusal
  // is the one an ordinary user meets.
  testing::ExpectReport(testing::RunInChild([&](testing::ChildReport& report) {
    if (!DropFileReadOverride()) return report.Skip("the capabilities could not be dropped");
    Snapshot(folder.Spec(), true);
    report.Expect(problem == "cannot read " + folder.path() + "/locked: Permission denied",
                  "with hashes: " + problem);
    // Without hashes no file is read, so it is made.
    report.Expect(!Snapshot(folder.Spec(), false).empty(), "without hashes: " + problem);
  }));
}

TEST_F(SnapshotTest, RelativePathsAreTakenAndUnsafeNamesRefused) {
  auto line = [](const std::string& name_json) {
    return "{\"name\":" + name_json + ",\"size\":1,\"mtime_sec\":5,\"mtime_nsec\":0}\n";
  };
  // The count in the header follows the number of lines, so a wrong count can never be the problem
  // that is reported.
  auto snapshot = [&](const std::vector<std::string>& lines) {
    std::string text =
        "{\"dirtwin32_snapshot\":1,\"folder\":\"/f\",\"mask\":\"*.*\",\"hidden\":"
        "false,\"hashes\":null,\"files\":" +
        std::to_string(lines.size()) + "}\n";
    for (const std::string& l : lines) text += line(l);
    return text;
  };
  // Paths are accepted although this header has no recursive key.
  EXPECT_EQ(ProblemOf(snapshot({"\"sub/c.txt\"", "\"sub/deep/d.txt\"", "\"e.txt\""})), "");
  // A control character is a name's like any other: a listing lists it, so a snapshot holds it.
  EXPECT_EQ(ProblemOf(snapshot({"\"report\\rfinal.txt\"", "\"tab\\tand\\u0001\""})), "");
  // Names are paths below the snapshot's folder, and "../x" under /f would mean /x. Such names are
  // refused and not tidied up. A leading '/' and an empty name each have their own message, though
  // both could also be seen as an empty part.
  const struct {
    std::string name;
    std::string why;
  } refused[] = {
      {"\"../x\"", "the name has a \"..\" part: \"../x\""},
      {"\"a/../../x\"", "the name has a \"..\" part: \"a/../../x\""},
      {"\"./x\"", "the name has a \".\" part: \"./x\""},
      {"\"a//b\"", "the name has an empty part: \"a//b\""},
      {"\"a/\"", "the name has an empty part: \"a/\""},
      {"\"/etc/passwd\"", "the name begins with '/': \"/etc/passwd\""},
      {"\"\"", "an empty name: \"\""},
      {"\"..\"", "the name has a \"..\" part: \"..\""},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(ProblemOf(snapshot({"\"ok.txt\"", c.name})), "damaged at line 3: " + c.why) << c.name;
  }
  // rfind with position 0 tests for a prefix, so how the name itself is printed after the message
  // is left open.
  EXPECT_EQ(ProblemOf(snapshot({"\"a\\u0000b\""}))
                .rfind("damaged at line 2: the name holds a zero byte", 0),
            0u);
  // The two equal names are not neighbours, so comparing each line with the one before would miss
  // them. The message gives no line, as the fault belongs to the file as a whole.
  EXPECT_EQ(ProblemOf(snapshot({"\"twice\"", "\"x\"", "\"twice\""})),
            "damaged: the name \"twice\" is listed twice");
}

// Starts from a good snapshot of two files and breaks one thing at a time, so that each message
// can come from that one change.
TEST_F(SnapshotTest, DamageOfEveryKindIsNamedAndListsNothing) {
  folder.File("a.txt", "aaa");
  folder.File("b.txt", "bbb");
  const std::string good = Snapshot(folder.Spec(), true);
  ASSERT_FALSE(good.empty()) << problem;
  const size_t second_line = good.find('\n') + 1;
  const size_t third_line = good.find('\n', second_line) + 1;
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const std::string header_end = ",\"files\":2}";
  const struct {
    std::string text;
    std::string problem;
  } cases[] = {
      {"", "not a snapshot: its first line is no dirtwin32 snapshot header"},
      {"{\"source\":null}\n", "not a snapshot: its first line is no dirtwin32 snapshot header"},
      {"name,size\na,1\n", "not a snapshot: its first line is no dirtwin32 snapshot header"},
      {replaced("\"dirtwin32_snapshot\":1", "\"dirtwin32_snapshot\":2"),
       "made by a newer version of dirtwin32 (snapshot format 2; this one reads format 1)"},
      {"{\"dirtwin32_snapshot\":7,\"future\":[1,2]}\n",
       "made by a newer version of dirtwin32 (snapshot format 7; this one reads format 1)"},
      {replaced("\"dirtwin32_snapshot\":1", "\"dirtwin32_snapshot\":0"),
       "damaged at line 1: no snapshot format 0"},
      {good.substr(0, 30), "truncated: it ends within line 1"},
      {good.substr(0, 10), "truncated: it ends within line 1"},
      {good.substr(0, third_line - 5), "truncated: it ends within line 2"},
      {good.substr(0, third_line), "truncated: it holds 1 of the 2 files its header names"},
      {replaced(header_end, ",\"files\":1}"), "damaged: it holds 2 files, its header names 1"},
      {replaced(header_end, "}"), "damaged at line 1: the header lacks a key"},
      {replaced(header_end, header_end + ",\"extra\":1"),
       "damaged at line 1: more after the end of the line's object"},
      {replaced(",\"mask\"", ",\"colour\":\"red\",\"mask\""),
       "damaged at line 1: an unknown key \"colour\""},
      {replaced("\"xxh3-128\"", "\"md5\""), "damaged at line 1: hashes of an unknown kind \"md5\""},
      {replaced("\"size\":3", "\"size\":-3"), "damaged at line 2: a negative number"},
      {replaced("\"size\":3", "\"size\":3.0"), "damaged at line 2: expected a whole number"},
      {replaced("\"size\":3", "\"size\":03"), "damaged at line 2: a number with a leading zero"},
      {replaced("\"size\":3,", ""), "damaged at line 2: a file without its name, size or time"},
      {replaced("\"size\":3,", "\"size\":3,\"size\":3,"),
       "damaged at line 2: the key \"size\" given twice"},
      {replaced("\"mtime_nsec\":", "\"mtime_nsec\":1000000000,\"x\":"),
       "damaged at line 2: an unknown key \"x\""},
      {replaced("\"a.txt\"", "\"a.txt"), "damaged at line 2: expected '}'"},
      {replaced("\"a.txt\"", "\"a\xff.txt\""), "damaged at line 2: a string that is not UTF-8"},
      {replaced("\"a.txt\"", "\"a\\q\""), "damaged at line 2: an unknown escape in a string"},
      {replaced("\"a.txt\"", "\"\\ud800\""), "damaged at line 2: a lone surrogate in a string"},
      {replaced("\"a.txt\"", "\"a.txt\",\"name_base64\":\"!!!!\""),
       "damaged at line 2: the name_base64 is not base64"},
      {replaced("\"a.txt\"", "\"a.txt\",\"name_base64\":\"Yi50eHQ=\""),
       "damaged at line 2: the name_base64 is not the name's bytes"},
      {replaced(",\"xxh3\"", ",\"xxh4\""), "damaged at line 2: an unknown key \"xxh4\""},
      {replaced(",\"xxh3\":\"", ",\"xxh3\":\"zz"),
       "damaged at line 2: a hash that is not 32 hex digits"},
      {good.substr(0, second_line) + "\n" + good.substr(second_line),
       "damaged at line 2: expected '{'"},
      {good.substr(0, third_line) + good.substr(second_line, third_line - second_line - 1) + " x\n",
       "damaged at line 3: more after the end of the line's object"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProblemOf(c.text), c.problem) << c.text;
  // A file that cannot be opened says why in the system's words.
  const Listing missing = ReadSnapshot(store / "missing.json", false);
  // The words come alone, without "damaged" or "truncated", since nothing of the file was read.
  EXPECT_EQ(missing.problem, "No such file or directory");
  EXPECT_TRUE(missing.error);
}

// A snapshot's text of files named by their index, each file's size its index; the names'
// lengths vary so that lines end at every offset of the pieces the file is read in.
std::string NumberedSnapshot(size_t files) {
  std::string text =
      "{\"dirtwin32_snapshot\":1,\"folder\":\"/f\",\"mask\":\"*.*\",\"hidden\":false,"
      "\"hashes\":null,\"files\":" +
      std::to_string(files) + "}\n";
  // The number of x's goes from 0 to 22 and starts again: file 25 has two, giving the name "file
  // xx25" and the size 25.
  for (size_t i = 0; i < files; ++i) {
    text += "{\"name\":\"file " + std::string(i % 23, 'x') + std::to_string(i) +
            "\",\"size\":" + std::to_string(i) + ",\"mtime_sec\":1700000000,\"mtime_nsec\":0}\n";
  }
  return text;
}

// A file is judged by its first line before the rest is read, and never read whole: a sparse
// file of 40 GB is refused at once, with or without a good header, in one line and no memory.
TEST_F(SnapshotTest, AHugeFileIsRefusedByItsFirstLines) {
  const std::string header =
      "{\"dirtwin32_snapshot\":1,\"folder\":\"/f\",\"mask\":\"*.*\",\"hidden\":false,"
      "\"hashes\":null,\"files\":1}\n";
  const struct {
    std::string start;
    std::string problem;
  } cases[] = {
      {"", "not a snapshot: its first line is no dirtwin32 snapshot header"},
      {header, "damaged at line 2: a line longer than 1048576 bytes"},
      {header.substr(0, header.size() - 1) + std::string(2 << 20, ' '),
       "damaged at line 1: a line longer than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    const std::string path = Save(c.start, "x.json");
    // Growing a file by truncate leaves a hole that reads as zeros and takes up no disk blocks.
    // The 40 is widened to off_t before the shift, as 40 << 30 does not fit an int.
    ASSERT_EQ(::truncate(path.c_str(), off_t{40} << 30), 0) << "a sparse file of 40 GB";
    // True even for the file of nothing but zeros, so a candidate is only worth trying and may
    // still be refused by ReadSnapshot.
    EXPECT_TRUE(IsSnapshotCandidate(path));
    // Only the start of the text goes into a failure message, as one case is over 2 MB long.
    EXPECT_EQ(ProblemOfFile(path), c.problem) << c.start.substr(0, 100);
  }
}

// Read in pieces, a long snapshot is read exactly, and its damage named at its true line.
TEST_F(SnapshotTest, ALongSnapshotIsReadAcrossItsPieces) {
  constexpr size_t kFiles = 200'000;  // some 14 MB: several pieces
  const std::string good = NumberedSnapshot(kFiles);
  const Listing listing = ReadSnapshot(Save(good), false);
  ASSERT_TRUE(listing.problem.empty()) << listing.problem;
  ASSERT_EQ(listing.entries.entries.size(), kFiles);
  // The listing need not be in the order of the lines, so each entry is recognised by its size. As
  // the number of entries is right, every index is in range and none comes twice, no file can be
  // missing.
  std::vector<bool> seen(kFiles);
  for (const FileEntry& entry : listing.entries.entries) {
    const size_t i = entry.size();
    // Has to stop the test, not just fail it, because i indexes seen below.
    ASSERT_LT(i, kFiles);
    EXPECT_EQ(entry.name(), "file " + std::string(i % 23, 'x') + std::to_string(i));
    EXPECT_FALSE(seen[i]) << i;
    seen[i] = true;
  }
  // Line n + 2 is file n's.
  auto line_start = [&good](size_t line) {
    size_t at = 0;
    for (size_t n = 1; n < line; ++n) at = good.find('\n', at) + 1;
    return at;
  };
  const size_t deep = 150'001;
  std::string damaged = good;
  // Puts the ? right after the opening brace, where the first key's quote should be.
  damaged.insert(line_start(deep) + 1, "?");
  EXPECT_EQ(ProblemOf(damaged), "damaged at line 150001: expected '\"'");
  // Seven characters into the line leave {"name" and no newline, so the file ends within it. Cut
  // at the line's start instead, it has 150,000 whole lines: the header and 149,999 files.
  EXPECT_EQ(ProblemOf(good.substr(0, line_start(deep) + 7)),
            "truncated: it ends within line 150001");
  EXPECT_EQ(ProblemOf(good.substr(0, line_start(deep))),
            "truncated: it holds 149999 of the 200000 files its header names");
  // The added line is a copy of file 1's, so the name is there twice as well, but the wrong count
  // is what gets reported.
  EXPECT_EQ(ProblemOf(good + good.substr(line_start(3), line_start(4) - line_start(3))),
            "damaged: it holds 200001 files, its header names 200000");
}

// Times at the ends of the 64-bit seconds, and those tmpfs holds, come back as they went.
TEST_F(SnapshotTest, FarTimesComeBackExactly) {
  const int64_t times[] = {INT64_MIN, INT64_MAX, 67'768'036'191'676'799, -67'768'040'609'740'800};
  std::string text =
      "{\"dirtwin32_snapshot\":1,\"folder\":\"/f\",\"mask\":\"*.*\",\"hidden\":false,"
      "\"hashes\":null,\"files\":4}\n";
  for (size_t i = 0; i < std::size(times); ++i) {
    text += "{\"name\":\"t" + std::to_string(i) +
            "\",\"size\":0,\"mtime_sec\":" + std::to_string(times[i]) +
            ",\"mtime_nsec\":999999999}\n";
  }
  const Listing read = ReadSnapshot(Save(text), false);
  ASSERT_TRUE(read.problem.empty()) << read.problem;
  ASSERT_EQ(read.entries.entries.size(), std::size(times));
  for (const FileEntry& entry : read.entries.entries) {
    // The names are t0 to t3, so the last character gives the index into times. This works for up
    // to ten times.
    const int64_t expected = times[std::string(entry.name()).back() - '0'];
    EXPECT_EQ(entry.identity().mtime_sec, expected);
    EXPECT_EQ(entry.identity().mtime_nsec, 999'999'999u);
    // All four times lie far outside the range of DOS times, so the stamp stops at the nearer end
    // while the seconds above stay exact.
    EXPECT_EQ(entry.stamp(), expected < 0 ? platform::kDosTimeMin : platform::kDosTimeMax);
  }
  // A real folder on tmpfs, through a written snapshot.
  testing::TempTree shm("/dev/shm");
  // Starts at 2 because the first two times are only tested through hand-written text.
  for (size_t i = 2; i < std::size(times); ++i) {
    const std::string name = "t" + std::to_string(i);
    shm.File(name);
    shm.SetTime(name, times[i], 5);
  }
  const Listing direct = ReadListing(shm.Spec());
  for (const FileEntry& entry : direct.entries.entries) {
    // A file system may store another time than the one asked for. The test is then skipped, after
    // the part on hand-written text has already run.
    if (entry.identity().mtime_sec != times[std::string(entry.name()).back() - '0']) {
      GTEST_SKIP() << "/dev/shm does not hold the times";
    }
  }
  const Listing back = ReadSnapshot(Save(Snapshot(shm.Spec(), false), "shm.json"), false);
  // A failed Snapshot saves an empty file, which reads only as "not a snapshot". Printing problem
  // too shows the real cause.
  ASSERT_TRUE(back.problem.empty()) << back.problem << problem;
  ASSERT_EQ(back.entries.entries.size(), direct.entries.entries.size());
  for (size_t i = 0; i < back.entries.entries.size(); ++i) {
    EXPECT_EQ(back.entries.entries[i].name(), direct.entries.entries[i].name());
    EXPECT_EQ(back.entries.entries[i].identity().mtime_sec,
              direct.entries.entries[i].identity().mtime_sec);
    EXPECT_EQ(back.entries.entries[i].identity().mtime_nsec, 5u);
  }
}

TEST_F(SnapshotTest, ContentAgainstASnapshotComparesHashes) {
  // "differs" has nine bytes on both sides, so its size gives nothing away and only the hash can
  // tell. "sizes" is settled by its length.
  folder.File("same", "same bytes");
  folder.File("differs", "old bytes");
  folder.File("gone_live", "x");
  folder.File("sizes", "12345");
  const std::string with_hashes = Save(Snapshot(folder.Spec(), true), "h.json");
  const std::string without = Save(Snapshot(folder.Spec(), false), "n.json");
  live.File("same", "same bytes");
  live.File("differs", "new bytes");
  live.File("sizes", "123");
  ComparisonRule rule;
  rule.by = CompareBy::kContent;
  auto compare = [&](const std::string& snapshot_path, Side snapshot_side,
                     std::vector<ContentFailure>& failures) {
    Comparison comparison;
    comparison.SetRule(rule);
    // The live listing goes to whichever side the snapshot does not take, so one helper covers
    // both directions.
    const Side live_side = snapshot_side == Side::kSource ? Side::kTarget : Side::kSource;
    comparison.AddListing(snapshot_side, ReadSnapshot(snapshot_path, false));
    comparison.AddListing(live_side, ReadListing(live.Spec()));
    ContentProgress progress;
    // The snapshot's side gets an empty folder path, since its hashes come from the listing and no
    // files are opened there.
    const ContentVerdicts verdicts =
        CompareContents(comparison, snapshot_side == Side::kSource ? "" : live.path(),
                        snapshot_side == Side::kSource ? live.path() : "", progress);
    // These are the 10 bytes of "same" and the 9 of "differs". The 3 bytes of "sizes" are not
    // counted, as files of different size need no reading. The total is the same for the snapshot
    // without hashes.
    EXPECT_EQ(progress.bytes_total.load(), 19u);  // the live side's bytes alone
    // Gives the results to the comparison before the loop below asks it for verdicts, and returns
    // what could not be compared.
    failures = TakeContents(comparison, verdicts);
    std::map<std::string, std::string> out;
    for (const auto& [s, t] : comparison.Pairs()) {
      out[std::string(s->name())] = comparison.Verdict(*s, *t).text;
    }
    return out;
  };
  std::vector<ContentFailure> failures;
  for (Side side : {Side::kSource, Side::kTarget}) {
    const auto verdicts = compare(with_hashes, side, failures);
    EXPECT_TRUE(failures.empty());
    // gone_live has no partner in the live folder, so it forms no pair and gets no verdict.
    EXPECT_EQ(verdicts, (std::map<std::string, std::string>{{"differs", "content differs"},
                                                            {"same", "same content"},
                                                            {"sizes", "sizes differ"}}));
  }
  // Every pair fails for the one snapshot, which is named once.
  compare(without, Side::kSource, failures);
  // Both "same" and "differs" needed a hash, yet there is one failure, and its path is the
  // snapshot file and not a file listed in it.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].path, without);
  EXPECT_EQ(failures[0].error, "the snapshot holds no hashes (make it with --with-hashes)");

  // Two snapshots: their hashes alone.
  Comparison both;
  both.SetRule(rule);
  both.AddListing(Side::kSource, ReadSnapshot(with_hashes, false));
  // Added only now, so that the runs above had no such pair. "y" is as long as "x", which leaves
  // the decision to the hashes.
  live.File("gone_live", "y");
  const std::string other = Save(Snapshot(live.Spec(), true), "o.json");
  both.AddListing(Side::kTarget, ReadSnapshot(other, false));
  ContentProgress progress;
  EXPECT_TRUE(TakeContents(both, CompareContents(both, "", "", progress)).empty());
  // With a hash on both sides no file has to be read, so there is no work to count.
  EXPECT_EQ(progress.bytes_total.load(), 0u);
  std::map<std::string, std::string> verdicts;
  for (const auto& [s, t] : both.Pairs())
    verdicts[std::string(s->name())] = both.Verdict(*s, *t).text;
  EXPECT_EQ(verdicts["same"], "same content");
  EXPECT_EQ(verdicts["differs"], "content differs");
  EXPECT_EQ(verdicts["gone_live"], "content differs");
}

// A file the kernel makes up lists as empty, yet holds bytes: its snapshot records the size of
// the bytes it hashed, so a real copy of it compares as the same content.
TEST_F(SnapshotTest, AKernelFileIsRecordedWithTheSizeOfItsHashedBytes) {
  std::string bytes;
  {
    std::ifstream in("/proc/sys/kernel/ostype", std::ios::binary);
    if (!in) GTEST_SKIP() << "no /proc/sys/kernel/ostype here";
    // Reads to the end of the stream and does not ask for the size first, as that would be 0 for
    // this file.
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // With no bytes, the size check below would hold even if the listed size of 0 had been recorded.
  ASSERT_FALSE(bytes.empty());
  const std::string path = Save(Snapshot("/proc/sys/kernel/ost*", true), "k.json");
  ASSERT_EQ(problem, "");
  const Listing snapshot = ReadSnapshot(path, false);
  ASSERT_EQ(snapshot.entries.entries.size(), 1u);
  EXPECT_EQ(snapshot.entries.entries[0].size(), bytes.size());
  ASSERT_TRUE(snapshot.entries.entries[0].content_hash());
  EXPECT_EQ(*snapshot.entries.entries[0].content_hash(), platform::HashBytes(bytes));

  // An ordinary file lists its true size. Had the snapshot kept 0, the pair would end as "sizes
  // differ" before any hash was looked at.
  live.File("ostype", bytes);
  ComparisonRule rule;
  rule.by = CompareBy::kContent;
  Comparison comparison;
  comparison.SetRule(rule);
  comparison.AddListing(Side::kSource, ReadSnapshot(path, false));
  comparison.AddListing(Side::kTarget, ReadListing(live.Spec()));
  ContentProgress progress;
  EXPECT_TRUE(
      TakeContents(comparison, CompareContents(comparison, "", live.path(), progress)).empty());
  std::vector<std::string> verdicts;
  for (const auto& [s, t] : comparison.Pairs()) verdicts.push_back(comparison.Verdict(*s, *t).text);
  EXPECT_EQ(verdicts, std::vector<std::string>{"same content"});
}

}  // namespace
}  // namespace dirtwin::core
