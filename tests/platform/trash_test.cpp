// The trash on file systems other than the home one, in a private mount namespace: a file there
// goes to that file system's own trash, never the home one; on a read-only file system and on a
// full disk the move fails with the system's reason and the file stays where it was.
#include "platform/trash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::platform {
namespace {

using testing::ChildReport;
using testing::TempTree;

// A folder on the mounted disk, opened, with one file in it.
struct Folder {
  std::string path;
  base::UniqueFd fd;
  // Identity of the file, not of the folder. It keeps its default value if the file cannot be
  // stat'ed.
  FileIdentity identity;
};

// Builds the folder through plain system calls and checks none of them: a photos folder that
// exists already is simply reused. Call it after the disk is mounted. A folder made earlier would
// lie under the mount, on the file system below, and its path would no longer lead to it.
Folder MakeFolder(const std::string& disk, const std::string& file, const std::string& data) {
  Folder folder;
  // The fixed name shows up again in the info files the tests expect, as in Path=photos/x.txt.
  folder.path = disk + "/photos";
  ::mkdir(folder.path.c_str(), 0755);
  const int out = ::open((folder.path + "/" + file).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out >= 0) {
    (void)::write(out, data.data(), data.size());
    ::close(out);
  }
  // Opened by path after the mount, so the descriptor stands for a folder on the mounted file
  // system. The Folder owns it, and the tests lend it out with get().
  folder.fd = base::UniqueFd(::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st;
  // Taken once the data is written and the file closed, so that it describes the file as the move
  // will find it.
  if (::stat((folder.path + "/" + file).c_str(), &st) == 0) folder.identity = FileIdentity::Of(st);
  return folder;
}

// Two separate trees: one holds the mount points, the other stands in for the user's data folder.
// Whatever reaches the home trash therefore appears under data, and an empty data folder proves
// that the home trash was left alone.
class TrashMountTest : public ::testing::Test {
 protected:
  TempTree tree, data;
  // Must stay declared after data: members are initialised in order, and this one reads data's
  // path.
  testing::ScopedEnv data_home{"XDG_DATA_HOME", data.path().c_str()};
  // Part of the trash folder's name at the top of a disk: user 1000 gets .Trash-1000. It is read
  // in the test process, before the child enters its own mounts.
  const std::string uid = std::to_string(::getuid());
};

TEST_F(TrashMountTest, AFileOnAnotherFileSystemGoesToThatFileSystemsTrash) {
  const std::string disk = tree.Dir("disk");
  // The body runs in a child because it changes its mounts. Its checks are gathered in the report,
  // which ExpectReport turns into the test's result at the end.
  const ChildReport report = testing::RunInChild([&](ChildReport& r) {
    // A non-empty string is the reason why the step could not be done here, and it skips the test
    // instead of failing it. The private mounts have to come first, or the tmpfs would be mounted
    // for the rest of the system too.
    if (std::string why = testing::EnterPrivateMounts(); !why.empty()) return r.Skip(why);
    if (std::string why = testing::MountTmpfs(disk, "1m"); !why.empty()) return r.Skip(why);
    // The space and the percent sign both need escaping in the info file, while the file in the
    // trash keeps its name as it is.
    const std::string name = "a b%.jpg";
    Folder folder = MakeFolder(disk, name, "picture");
    Trash trash = OpenTrashFor(folder.fd.get(), folder.path);
    r.Expect(!trash.error, "no trash: " + trash.error.message());
    // The top is the mount point itself, not the photos folder that the trash was opened for.
    r.Expect(trash.top == disk, "top " + trash.top);
    // The file is named twice: by folder descriptor and name, and by its full path. An empty error
    // code means that it was moved.
    const std::error_code moved = MoveListedFileToTrash(trash, {folder.fd.get(), name},
                                                        folder.path + "/" + name, folder.identity);
    r.Expect(!moved, "move: " + moved.message());
    const std::string own = disk + "/.Trash-" + uid;
    r.Expect(testing::ReadWholeFile(own + "/files/" + name) == "picture", "not in its trash");
    const std::string info = testing::ReadWholeFile(own + "/info/" + name + ".trashinfo");
    // The path is relative to the top of the disk and percent-escaped: "a b%.jpg" in photos
    // becomes photos/a%20b%25.jpg. Only the start is compared, since the date that follows depends
    // on when the test runs.
    r.Expect(info.starts_with("[Trash Info]\nPath=photos/a%20b%25.jpg\nDeletionDate="),
             "info: " + info);
    r.Expect(::access((folder.path + "/" + name).c_str(), F_OK) != 0, "still in its folder");
    r.Expect(testing::DirectoryNames(data.path()).empty(), "the home trash was used");
  });
  testing::ExpectReport(report);
}

// A side reached through a link onto another file system: its trash is at that file system's
// top (found from the folder, not from the path), and the info file's path is relative to it.
TEST_F(TrashMountTest, ASideReachedThroughALinkUsesItsFileSystemsTop) {
  // Linux writes a space in its mount tables as \040. The comparison with trash.top below holds
  // only if the top comes back with a plain space.
  const std::string disk = tree.Dir("my disk");  // the mount table escapes the space
  // The link itself lies outside the mounted disk, so its path alone suggests the wrong file
  // system.
  const std::string link = tree.path() + "/link";
  const ChildReport report = testing::RunInChild([&](ChildReport& r) {
    if (std::string why = testing::EnterPrivateMounts(); !why.empty()) return r.Skip(why);
    if (std::string why = testing::MountTmpfs(disk, "1m"); !why.empty()) return r.Skip(why);
    Folder folder = MakeFolder(disk, "x.txt", "x");
    r.Expect(::symlink(folder.path.c_str(), link.c_str()) == 0, "no link");
    // Opening follows the link, so this descriptor stands for the photos folder on the tmpfs
    // although the path says otherwise.
    base::UniqueFd side(::open(link.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Trash trash = OpenTrashFor(side.get(), link);
    r.Expect(!trash.error, "no trash: " + trash.error.message());
    r.Expect(trash.top == disk, "top " + trash.top);
    // The path goes through the link here, yet the info file must say photos/x.txt, with no trace
    // of the link.
    const std::error_code moved =
        MoveListedFileToTrash(trash, {side.get(), "x.txt"}, link + "/x.txt", folder.identity);
    r.Expect(!moved, "move: " + moved.message());
    const std::string own = disk + "/.Trash-" + uid;
    r.Expect(testing::ReadWholeFile(own + "/files/x.txt") == "x", "not in its trash");
    const std::string info = testing::ReadWholeFile(own + "/info/x.txt.trashinfo");
    r.Expect(info.starts_with("[Trash Info]\nPath=photos/x.txt\nDeletionDate="), "info: " + info);
    // Through the link, the side is the photos folder; a trash placed at the side instead of at
    // the disk's top would appear here.
    r.Expect(::access((folder.path + "/.Trash-" + uid).c_str(), F_OK) != 0,
             "a trash was made inside the side");
    r.Expect(testing::DirectoryNames(data.path()).empty(), "the home trash was used");
  });
  testing::ExpectReport(report);
}

// A file on another file system mounted below the side goes to that file system's trash, and
// one beside it on the side's own file system to the side's trash, in one command's trash.
TEST_F(TrashMountTest, AFileOnAFileSystemBelowTheSideGoesToThatTrash) {
  // The side stays on the file system of the temporary tree; only side/card below it gets a tmpfs.
  const std::string side = tree.Dir("side");
  const std::string below = tree.Dir("side/card");
  const ChildReport report = testing::RunInChild([&](ChildReport& r) {
    if (std::string why = testing::EnterPrivateMounts(); !why.empty()) return r.Skip(why);
    if (std::string why = testing::MountTmpfs(below, "1m"); !why.empty()) return r.Skip(why);
    Folder top = MakeFolder(side, "home.txt", "home");
    Folder card = MakeFolder(below, "card.txt", "card");
    // Opened for the folder on the side's own file system only. The same object then has to serve
    // the card's file as well.
    Trash trash = OpenTrashFor(top.fd.get(), top.path);
    r.Expect(!trash.error, "no trash: " + trash.error.message());
    // The card's file goes first, so the second move also shows that a detour to another trash
    // does not change where the side's own files go.
    std::error_code moved = MoveListedFileToTrash(trash, {card.fd.get(), "card.txt"},
                                                  card.path + "/card.txt", card.identity);
    r.Expect(!moved, "move: " + moved.message());
    moved = MoveListedFileToTrash(trash, {top.fd.get(), "home.txt"}, top.path + "/home.txt",
                                  top.identity);
    r.Expect(!moved, "move: " + moved.message());
    const std::string own = below + "/.Trash-" + uid;
    r.Expect(testing::ReadWholeFile(own + "/files/card.txt") == "card", "not in the card's trash");
    const std::string info = testing::ReadWholeFile(own + "/info/card.txt.trashinfo");
    r.Expect(info.starts_with("[Trash Info]\nPath=photos/card.txt\nDeletionDate="),
             "info: " + info);
    // The side's own file system is that of the data folder, so its trash is the home trash, in
    // the Trash folder under XDG_DATA_HOME.
    r.Expect(testing::ReadWholeFile(data.path() + "/Trash/files/home.txt") == "home",
             "not in the home trash");
    r.Expect(::access((data.path() + "/Trash/files/card.txt").c_str(), F_OK) != 0,
             "the card's file went to the home trash");
  });
  testing::ExpectReport(report);
}

TEST_F(TrashMountTest, OnAReadOnlyFileSystemTheFileStays) {
  const std::string disk = tree.Dir("disk");
  const ChildReport report = testing::RunInChild([&](ChildReport& r) {
    if (std::string why = testing::EnterPrivateMounts(); !why.empty()) return r.Skip(why);
    if (std::string why = testing::MountTmpfs(disk, "1m"); !why.empty()) return r.Skip(why);
    // One folder whose trash exists from before, one without any.
    Folder with = MakeFolder(disk, "kept.txt", "kept");
    // Opened while the disk can still be written, so that the later failure comes from the move
    // and not from making the trash.
    Trash made = OpenTrashFor(with.fd.get(), with.path);
    r.Expect(!made.error, "no trash: " + made.error.message());
    // A remount only changes the flags of the existing mount, so source and type can be null. It
    // would fail as busy if a file were still open for writing; MakeFolder has closed its file,
    // and the folder's descriptor is read-only.
    if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return r.Skip(std::string("no read-only remount: ") + std::strerror(errno));
    }
    const std::error_code moved = MoveListedFileToTrash(made, {with.fd.get(), "kept.txt"},
                                                        with.path + "/kept.txt", with.identity);
    r.Expect(moved == std::errc::read_only_file_system, "move: " + moved.message());
    r.Expect(testing::ReadWholeFile(with.path + "/kept.txt") == "kept", "file lost");
    r.Expect(testing::DirectoryNames(disk + "/.Trash-" + uid + "/info").empty(),
             "an info file was left");
    // Where no trash exists yet, none can be made: said so, never the home trash instead.
    const std::string other = tree.Dir("other");
    // A second disk is needed because the first one already has a trash.
    if (std::string why = testing::MountTmpfs(other, "1m"); !why.empty()) return r.Skip(why);
    Folder without = MakeFolder(other, "x.txt", "x");
    ::mount(nullptr, other.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
    // The failure is kept in the returned object, which can still be passed on to a move.
    Trash none = OpenTrashFor(without.fd.get(), without.path);
    r.Expect(none.error == std::errc::read_only_file_system, "trash: " + none.error.message());
    // A trash that carries an error must refuse the move with that same error and leave the file
    // alone.
    const std::error_code refused = MoveListedFileToTrash(
        none, {without.fd.get(), "x.txt"}, without.path + "/x.txt", without.identity);
    r.Expect(refused == std::errc::read_only_file_system, "move: " + refused.message());
    r.Expect(testing::ReadWholeFile(without.path + "/x.txt") == "x", "file lost");
    r.Expect(testing::DirectoryNames(data.path()).empty(), "the home trash was used");
  });
  testing::ExpectReport(report);
}

TEST_F(TrashMountTest, OnAFullDiskTheFileStaysAndNoInfoIsLeft) {
  const std::string disk = tree.Dir("disk");
  const ChildReport report = testing::RunInChild([&](ChildReport& r) {
    if (std::string why = testing::EnterPrivateMounts(); !why.empty()) return r.Skip(why);
    if (std::string why = testing::MountTmpfs(disk, "1m"); !why.empty()) return r.Skip(why);
    Folder folder = MakeFolder(disk, "photo.jpg", "picture");
    // Opened before the disk is filled, so that running out of space hits the move itself.
    Trash trash = OpenTrashFor(folder.fd.get(), folder.path);
    r.Expect(!trash.error, "no trash: " + trash.error.message());
    // Every block taken.
    const int filler = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string block(4096, 'f');
    // With 1 MiB in all, at most 256 blocks of 4096 bytes fit, so the loop ends soon, when write
    // reports an error. The filler is closed but not removed, which keeps the space taken during
    // the move.
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);
    // Renaming a file within a disk needs no room for its data, but the info file's text does. The
    // lack of space therefore shows while the info is being written.
    const std::error_code moved = MoveListedFileToTrash(
        trash, {folder.fd.get(), "photo.jpg"}, folder.path + "/photo.jpg", folder.identity);
    r.Expect(moved == std::errc::no_space_on_device, "move: " + moved.message());
    r.Expect(testing::ReadWholeFile(folder.path + "/photo.jpg") == "picture", "file lost");
    // An empty info file can be created even on a full disk and fail only when its text is
    // written, so a leftover has to be looked for.
    r.Expect(testing::DirectoryNames(disk + "/.Trash-" + uid + "/info").empty(),
             "an info file was left");
    // The picture must not be moved before its info is complete: without the info, nothing records
    // where it came from.
    r.Expect(testing::DirectoryNames(disk + "/.Trash-" + uid + "/files").empty(),
             "a file went to the trash without its info");
  });
  testing::ExpectReport(report);
}

}  // namespace
}  // namespace dirtwin::platform
