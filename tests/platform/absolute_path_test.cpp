// Relative paths made absolute from the working directory by their text, links kept.
#include "platform/absolute_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::platform {
namespace {

using testing::ChildReport;
using testing::TempTree;

// The working directory is the process's own: each case changes it in a child.
ChildReport InDirectory(const std::string& dir, const char* pwd,
                        const std::function<void(ChildReport&)>& check) {
  return testing::RunInChild([&](ChildReport& report) {
    if (::chdir(dir.c_str()) != 0) {
      report.Expect(false, "chdir " + dir);
      return;
    }
    if (pwd) {
      ::setenv("PWD", pwd, 1);
    } else {
      ::unsetenv("PWD");
    }
    check(report);
  });
}

// root/real/sub, root/other, and root/link -> real/sub: the link's ".." is root/real.
class AbsolutePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.Dir("real");
    tree.Dir("real/sub");
    tree.Dir("other");
    tree.Symlink("link", "real/sub");
  }
  TempTree tree;
};

TEST_F(AbsolutePathTest, TheWorkingDirectoryKeepsTheNameTheShellGaveIt) {
  const std::string real = tree / "real/sub";
  const std::string link = tree / "link";
  struct Case {
    const char* what;
    std::string pwd;  // "-" for none
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"$PWD through a link", link, link},
      {"no $PWD", "-", real},
      {"$PWD of another folder", tree / "other", real},
      {"$PWD with a .. part", link + "/../sub", real},
      {"$PWD relative", "link", real},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ExpectReport(
        InDirectory(real, c.pwd == "-" ? nullptr : c.pwd.c_str(), [&](ChildReport& report) {
          const std::string got = WorkingDirectory();
          report.Expect(got == c.expected, "got " + got);
        }));
  }
}

TEST_F(AbsolutePathTest, ARelativePathIsJoinedByItsTextAndLinksStay) {
  const std::string link = tree / "link";
  struct Case {
    const char* path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"photos/", link + "/photos/"},
      {"photos", link + "/photos"},
      {"./", link + "/"},
      {".", link},
      {"", link},
      {"a//./b/", link + "/a/b/"},
      // Behind the link ".." is real/, not the link's own folder: it stays.
      {"../", link + "/../"},
      {"../x/", link + "/../x/"},
      {"/abs/./path/", "/abs/./path/"},  // an absolute path is left as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::ExpectReport(InDirectory(link, link.c_str(), [&](ChildReport& report) {
      const std::string got = AbsolutePath(c.path);
      report.Expect(got == c.expected, "got " + got);
    }));
  }
  const std::string root = tree.path();
  // Behind a real directory ".." is its parent; behind a link or a name that is not there, it
  // stays.
  const std::vector<Case> from_root = {
      {"real/sub/../", root + "/real/"},
      {"real/../other/", root + "/other/"},
      {"link/../other/", root + "/link/../other/"},
      {"nothing/../other/", root + "/nothing/../other/"},
  };
  for (const Case& c : from_root) {
    SCOPED_TRACE(c.path);
    testing::ExpectReport(InDirectory(root, root.c_str(), [&](ChildReport& report) {
      const std::string got = AbsolutePath(c.path);
      report.Expect(got == c.expected, "got " + got);
    }));
  }
  testing::ExpectReport(InDirectory("/", "/", [&](ChildReport& report) {
    report.Expect(AbsolutePath("..") == "/", "the root's parent: " + AbsolutePath(".."));
    report.Expect(AbsolutePath("../tmp/") == "/tmp/", "under the root: " + AbsolutePath("../tmp/"));
  }));
}

TEST_F(AbsolutePathTest, AWorkingDirectoryThatWasRemovedMakesNoPath) {
  const std::string gone = tree.Dir("gone");
  testing::ExpectReport(InDirectory(gone, nullptr, [&](ChildReport& report) {
    if (::rmdir(gone.c_str()) != 0) {
      report.Skip("cannot remove the working directory");
      return;
    }
    report.Expect(AbsolutePath("photos/").empty(), "got " + AbsolutePath("photos/"));
    report.Expect(AbsolutePath("/abs/") == "/abs/", "an absolute path stays");
  }));
}

}  // namespace
}  // namespace dirtwin::platform
