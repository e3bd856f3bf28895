// A polite request to end (SIGTERM at a logout or from kill, SIGINT from Ctrl+C, SIGHUP when the
// terminal goes) ends the program promptly and cleanly whatever it shows: each dialog it can
// open, and a listing still under way. The program runs in a process of its own, offscreen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::testing {
namespace {

struct Case {
  const char* what;  // the probe's first argument
  bool slow_source;  // the source is a folder whose reading takes long
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class QuitOnSignalTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    source.File("a.txt", "one");
    target.File("b.txt", "two");
    if (GetParam().slow_source) {
      for (int i = 0; i < 20000; ++i) source.File("slow" + std::to_string(i));
    }
  }

  // The probe with the dialog open (or the listing under way), or nothing when it never got
  // there.
  std::unique_ptr<Child> StartWithDialogOpen() {
    std::vector<std::string> argv = {DIRTWIN_WINDOW_PROBE, GetParam().what, source.path()};
    if (GetParam().what != std::string("drop")) argv.push_back(target.path());
    ChildOptions options;
    options.environment = {"DISPLAY",
                           "WAYLAND_DISPLAY",
                           "XDG_CURRENT_DESKTOP",
                           "QT_QPA_PLATFORMTHEME",
                           "QT_QPA_PLATFORM=offscreen",
                           "XDG_CONFIG_HOME=" + configs.Dir(std::to_string(runs++))};
    if (GetParam().slow_source) {
      // The listing is held before the source's first name until the signal has been sent, so
      // it is surely under way then; after that each name read takes 2 ms, as on a slow
      // network: 40 s in all, while the listing looks for a request to stop every 256 names.
      char real[PATH_MAX];
      EXPECT_NE(::realpath(source.path().c_str(), real), nullptr);
      const std::string fifo = configs / ("gate" + std::to_string(runs));
      EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
      // Open both ways, so neither end waits to open it; the listing waits for the byte alone.
      gate = base::UniqueFd(::open(fifo.c_str(), O_RDWR | O_CLOEXEC));
      EXPECT_TRUE(gate.valid());
      const char* asan = std::getenv("ASAN_OPTIONS");
      options.environment.insert(
          options.environment.end(),
          {std::string("LD_PRELOAD=") + DIRTWIN_SEARCH_FAULT_SHIM,
           "ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0",
           std::string("DIRTWIN_FAULT_DIR=") + real, "DIRTWIN_FAULT_DELAY_MS=2",
           "DIRTWIN_FAULT_GATE=" + fifo});
    }
    auto probe = std::make_unique<Child>(argv, options);
    EXPECT_EQ(probe->start_error(), "");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (probe->Out().find("open\n") == std::string::npos) {
      if (probe->WaitFor(20ms)) {
        ADD_FAILURE() << "ended before it was open, status " << probe->exit_code() << ": "
                      << probe->Err();
        return nullptr;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "never open: " << probe->Err();
        return nullptr;
      }
    }
    return probe;
  }

  TempTree source, target, configs;
  base::UniqueFd gate;  // the held listing's gate, for a slow source
  int runs = 0;
};

TEST_P(QuitOnSignalTest, EndsPromptlyWithStatusZero) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(std::string(GetParam().what) + ", signal " + std::to_string(signal_number));
    std::unique_ptr<Child> probe = StartWithDialogOpen();
    ASSERT_NE(probe, nullptr);
    probe->Signal(signal_number);
    if (gate.valid()) {
      ASSERT_EQ(::write(gate.get(), "x", 1), 1);
    }
    ASSERT_TRUE(probe->WaitFor(10s)) << "still running 10 s after the signal";
    EXPECT_EQ(probe->term_signal(), 0) << probe->Err();
    EXPECT_EQ(probe->exit_code(), 0) << probe->Err();
    const std::string err = probe->Err();
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryDialog, QuitOnSignalTest,
                         ::testing::Values(Case{"picker", false}, Case{"copy", false},
                                           Case{"about", false}, Case{"print", false},
                                           Case{"printer-setup", false}, Case{"save", false},
                                           Case{"help", false}, Case{"recent", true},
                                           Case{"drop", true}),
                         [](const ::testing::TestParamInfo<Case>& test_case) {
                           std::string name;
                           for (const char* c = test_case.param.what; *c; ++c) {
                             if (*c != '-') name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace dirtwin::testing
