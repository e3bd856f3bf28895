// What a copy killed with SIGKILL leaves, and the next listing of its folder: a real child
// process stopped inside the copy at the moment its temporary file stands complete, killed,
// then the folder listed. Only the program's own leftovers whose lock nobody holds go.
#include "platform/leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/dir_search.h"
#include "platform/file_services.h"
#include "platform/tree_search.h"
#include "tests/support/paused_child.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::platform {
namespace {

using testing::PausedChild;
using testing::TempTree;

// The names in the folder of the program's hidden kinds.
std::vector<std::string> HiddenOfOurs(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : testing::DirectoryNames(folder)) {
    if (name.find(".dtw") != std::string::npos) names.push_back(name);
  }
  return names;
}

// Whether someone holds the lock of the file.
bool Locked(const std::string& path) {
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
}

void List(const std::string& folder) {
  std::vector<SearchResult> found;
  ASSERT_FALSE(SearchDirectory(folder + "/*.*", found));
}

// Names that look like the program's own but are not, which no listing may remove.
const std::vector<std::string> kForeign = {
    ".a.dtw~ABCDEFGH",  // upper case is never in the program's names
    ".a.dtw~abcdefg",   // one short
    "a.dtw~abcdefgh",   // not hidden
    ".a.dtw-abcdefgh",  // a file set aside by a removal: the user's own
    ".a.dtwxabcdefgh",
};

TEST(LeftoversTest, ACopyKilledBeforeItTookItsNameLeavesNothingAfterTheNextListing) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "built in a file of no name" : "built under a hidden name");
    TempTree from, to;
    const std::string data(256 * 1024, 'n');
    from.File("a", data);
    to.File("a", "old");
    for (const std::string& name : kForeign) to.File(name, "foreign");
    to.Dir(".d.dtw~abcdefgh");  // a folder of the pattern: never the program's temporary

    PausedChild child([&](const std::function<void()>& pause) {
      SetUnnamedCopies(unnamed);
      CopyOptions options;
      options.last_check = [&] {
        pause();
        return std::error_code();
      };
      (void)CopyFileIntoPlace(from / "a", to / "a", options);
    });
    ASSERT_TRUE(child.Paused());
    // The copy stands complete under a hidden name of its own, locked by the live copy: a
    // listing meanwhile keeps it.
    std::vector<std::string> temporaries;
    for (const std::string& name : HiddenOfOurs(to.path())) {
      if (std::find(kForeign.begin(), kForeign.end(), name) == kForeign.end() &&
          name != ".d.dtw~abcdefgh") {
        temporaries.push_back(name);
      }
    }
    ASSERT_EQ(temporaries.size(), 1u);
    const std::string temporary = temporaries[0];
    EXPECT_TRUE(temporary.starts_with(".a.dtw~")) << temporary;
    EXPECT_EQ(testing::ReadWholeFile(to / temporary), data);
    EXPECT_TRUE(Locked(to / temporary));
    List(to.path());
    EXPECT_TRUE(to.Exists(temporary)) << "removed while its copy still ran";

    child.Kill();
    EXPECT_FALSE(Locked(to / temporary)) << "the lock died with the process";
    List(to.path());
    EXPECT_FALSE(to.Exists(temporary));
    EXPECT_EQ(to.Read("a"), "old");
    for (const std::string& name : kForeign) EXPECT_EQ(to.Read(name), "foreign") << name;
    EXPECT_TRUE(to.Exists(".d.dtw~abcdefgh"));
    EXPECT_EQ(from.Read("a"), data);
  }
}

// Folders made for a file that a killed command never put there: the next listing of the
// folder they were made in takes them away, with what the copy left inside, but nothing that
// someone else put there, and no folder that was there before.
TEST(LeftoversTest, FoldersMadeForAKilledCopyGoWhileTheyHoldNothingElse) {
  for (const bool someone_wrote : {false, true}) {
    for (const bool tree_listing : {false, true}) {
      SCOPED_TRACE(std::string(someone_wrote ? "a file put there meanwhile" : "left empty") +
                   (tree_listing ? ", tree listing" : ", flat listing"));
      TempTree from, to;
      from.File("x", "x");
      to.Dir("mine");  // empty, and the user's
      PausedChild child([&](const std::function<void()>& pause) {
        SetUnnamedCopies(false);  // a temporary file inside the new folders too
        const base::UniqueFd top(::open(to.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const FolderBelow below = MakeFolderBelow(top.get(), "new/sub", {});
        if (below.error) ::_exit(4);
        const base::UniqueFd source(
            ::open(from.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        CopyOptions options;
        options.last_check = [&] {
          pause();
          return std::error_code();
        };
        (void)CopyFileIntoPlace(FileAt{source.get(), "x"}, FileAt{below.fd.get(), "x"}, options);
      });
      ASSERT_TRUE(child.Paused());
      const std::vector<std::string> marks = HiddenOfOurs(to.path());
      ASSERT_EQ(marks.size(), 1u);
      EXPECT_TRUE(marks[0].starts_with(".new.dtw+")) << marks[0];
      EXPECT_TRUE(Locked(to / marks[0]));
      ASSERT_EQ(HiddenOfOurs(to / "new/sub").size(), 1u);
      if (someone_wrote) to.File("new/theirs.txt", "theirs");
      List(to.path());
      EXPECT_TRUE(to.Exists("new/sub")) << "removed while the command still ran";

      child.Kill();
      if (tree_listing) {
        class Ignore : public TreeSink {
         public:
          void Start(size_t) override {}
          void Take(const TreeFolder&, std::vector<SearchResult>&, size_t) override {}
        } sink;
        (void)SearchTree(to.path() + "/*.*", sink);
      } else {
        List(to.path());
      }
      EXPECT_TRUE(HiddenOfOurs(to.path()).empty());
      EXPECT_TRUE(to.Exists("mine"));
      if (someone_wrote) {
        EXPECT_EQ(testing::DirectoryNames(to / "new"), std::vector<std::string>{"theirs.txt"});
      } else {
        EXPECT_FALSE(to.Exists("new"));
      }
    }
  }
}

}  // namespace
}  // namespace dirtwin::platform
