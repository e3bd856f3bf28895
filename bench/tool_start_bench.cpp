// The time from Ctrl+D on the grid to the start of the diff tool's process:
//   tool_start_bench TOOL_STAMP [RUNS]
// TOOL_STAMP is the stand-in tool (tool_stamp), which writes the time it started. The window
// runs on the offscreen platform over a pair in two fresh folders; prints the median, the
// fastest and the slowest of the runs in milliseconds.
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/string_grid.h"

namespace {

long long NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::string MakeFolder(const char* name) {
  char pattern[] = "/tmp/dirtwin-bench-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  std::ofstream(folder + "/" + name) << name;
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tool_start_bench TOOL_STAMP [RUNS]\n");
    return 2;
  }
  const std::string tool = argv[1];
  const int runs = argc > 2 ? std::atoi(argv[2]) : 20;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string source = MakeFolder("pair.txt");
  const std::string target = MakeFolder("pair.txt");
  const std::string stamp = source + "/.stamp";
  ::setenv("DIRTWIN_TOOL_STAMP", stamp.c_str(), 1);
  QApplication application(argc, argv);
  dirtwin::app::MainWindow form;
  form.show();
  form.OpenSides(source + "/*.*", target + "/*.*");
  form.SetDiffTool(tool + " %1 %2");
  auto* grid = form.findChild<dirtwin::app::StringGrid*>(QStringLiteral("StringGrid1"));
  grid->setFocus();
  QApplication::processEvents();
  std::vector<double> ms;
  for (int run = 0; run < runs; ++run) {
    ::unlink(stamp.c_str());
    const long long pressed = NowNs();
    QTest::keyClick(grid, Qt::Key_D, Qt::ControlModifier);
    long long started = 0;
    const long long deadline = pressed + 10'000'000'000LL;
    while (NowNs() < deadline) {
      std::ifstream in(stamp);
      if (in >> started) break;
      QApplication::processEvents();
      ::usleep(200);
    }
    if (started == 0) {
      std::fprintf(stderr, "tool_start_bench: the tool never started\n");
      return 1;
    }
    ms.push_back(static_cast<double>(started - pressed) / 1e6);
    // The window's watch of the tool's first moments ends meanwhile, as after a real key.
    QTest::qWait(50);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("key to tool start: median %.2f ms, fastest %.2f ms, slowest %.2f ms (%d runs)\n",
              ms[ms.size() / 2], ms.front(), ms.back(), runs);
  ::unlink(stamp.c_str());
  std::system(("rm -rf '" + source + "' '" + target + "'").c_str());
  return 0;
}
