// The window during a listing: a quick one shows nothing of its wait; a long one keeps the
// window painted with the wait cursor and the names read, holds off input, and stops when the
// window is closed. During a long content comparison the gauge and the status show the bytes
// and pairs done, and Esc or the Cancel button cancels it.
//
// A long listing or comparison is one held at a gate: the test program runs again with a shim
// that stops the reading at a chosen call until the test writes a byte to a FIFO, so the test
// looks at the window while the reading surely runs, however fast or busy the machine is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/gauge.h"
#include "app/grid_columns.h"
#include "app/main_window.h"
#include "app/panel.h"
#include "app/string_grid.h"
#include "base/unique_fd.h"
#include "tests/support/child_process.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

// What a held child is given: its sides and the gate.
constexpr char kSourceVariable[] = "DIRTWIN_HELD_SOURCE";
constexpr char kTargetVariable[] = "DIRTWIN_HELD_TARGET";
constexpr char kGateVariable[] = "DIRTWIN_HELD_GATE";

// The read of the source's files at which a held comparison stops: past a tenth of the two
// huge files (the reads are at most 256 KiB each) and well before their end.
constexpr int kHeldRead = 2000;

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  return ::realpath(path.c_str(), real) ? std::string(real) : path;
}

// The parent's part: the sides and the gate made here, the child suite run with the shim.
class ListingWaitTest : public WindowTest {
 protected:
  enum class Held { kListing, kComparison };

  // Runs suite (one test) in this program started again with the reading held at the gate.
  void RunHeld(const std::string& suite, Held held) {
    const std::string fifo = gate / "gate";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> environment = {
        "ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0",
        std::string(kSourceVariable) + "=" + source.path(),
        std::string(kTargetVariable) + "=" + target.path(),
        std::string(kGateVariable) + "=" + fifo};
    if (held == Held::kListing) {
      environment.insert(environment.end(), {std::string("LD_PRELOAD=") + DIRTWIN_SEARCH_FAULT_SHIM,
                                             "DIRTWIN_FAULT_DIR=" + RealPath(source.path()),
                                             "DIRTWIN_FAULT_GATE=" + fifo});
    } else {
      environment.insert(environment.end(),
                         {std::string("LD_PRELOAD=") + DIRTWIN_EIO_SHIM,
                          "DIRTWIN_EIO_DIR=" + RealPath(source.path()), "DIRTWIN_RACE_CALL=read",
                          "DIRTWIN_RACE_AT=" + std::to_string(kHeldRead),
                          "DIRTWIN_RACE_ACTION=gate", "DIRTWIN_RACE_PATH=" + fifo});
    }
    const ChildResult run = RunTestInChild(suite, false, environment);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out;
  }

  void MakeSides(int files) {
    for (int i = 0; i < files; ++i) {
      source.File("s" + std::to_string(i));
      target.File("t" + std::to_string(i));
    }
  }
  // A pair of 2 GiB of holes, many reads to compare, and a small pair.
  void MakeHugePair(bool with_small) {
    for (TempTree* tree : {&source, &target}) {
      ASSERT_EQ(::truncate(tree->File("huge").c_str(), off_t{2} << 30), 0);
      if (with_small) tree->File("small.txt", "abc");
    }
  }

  TempTree gate;
};

// The child's part: the window over the sides the parent made, and the gate to open.
class HeldWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    const char* gate = std::getenv(kGateVariable);
    ASSERT_NE(gate, nullptr) << "run only by its parent test";
    // Open for reading and writing, so neither end waits to open it; the reading waits for the
    // byte alone.
    gate_ = base::UniqueFd(::open(gate, O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(gate_.valid());
  }
  void OpenSides() {
    form->OpenSides(std::string(std::getenv(kSourceVariable)) + "/*.*",
                    std::string(std::getenv(kTargetVariable)) + "/*.*");
  }
  // Lets the held reading go on.
  void OpenGate() { ASSERT_EQ(::write(gate_.get(), "x", 1), 1); }
  // The tool tip of the row's source file.
  std::string SourceHint(const std::string& name) {
    return Grid()->CellHints()->CellHint(app::kSourceFileCol, RowOf(name)).toStdString();
  }

 private:
  base::UniqueFd gate_;
};

TEST_F(ListingWaitTest, AQuickListingShowsNothingOfItsWait) {
  source.File("a");
  // However long the machine takes: the wait shows only after this.
  form->SetQuietListingTime(std::chrono::hours(1));
  bool events_ran = false;
  QTimer::singleShot(0, form.get(), [&] { events_ran = true; });
  OpenBoth();
  EXPECT_FALSE(events_ran);  // nothing was handled until the listing was complete
  EXPECT_EQ(Named<app::Panel>(*form, "SourceFiles")->Caption(), "1 File(s)");
  // The held-off event is handled once the listing is done (and before events_ran goes).
  EXPECT_TRUE(QTest::qWaitFor([&] { return events_ran; }, 60000));
}

TEST_F(ListingWaitTest, ALongListingShowsItsProgressAndHoldsOffInput) {
  MakeSides(30);
  RunHeld("HeldListingChild", Held::kListing);
}

using HeldListingChild = HeldWindow;
TEST_F(HeldListingChild, ShowsItsProgressAndHoldsOffInput) {
  form->SetQuietListingTime(std::chrono::milliseconds(0));
  bool seen = false;
  QTimer::singleShot(0, form.get(), [&] {
    seen = true;
    const QCursor* cursor = QApplication::overrideCursor();
    EXPECT_NE(cursor, nullptr);
    if (cursor) {
      EXPECT_EQ(cursor->shape(), Qt::WaitCursor);
    }
    // The source is held before its first name.
    EXPECT_EQ(Named<app::Panel>(*form, "SourceFiles")->Caption(), "Reading... 0");
    EXPECT_EQ(Named<app::Panel>(*form, "TargetFiles")->Caption().rfind("Reading... ", 0), 0u);
    // Painted meanwhile: the panels and the grid of before.
    EXPECT_FALSE(form->grab().isNull());
    // A click on a mode and a key for the grid reach nothing while the listing runs.
    QTest::mouseClick(Named<QRadioButton>(*form, "AlikeFiles"), Qt::LeftButton);
    QTest::keyClick(Grid(), Qt::Key_Space);
    OpenGate();
  });
  OpenSides();
  ASSERT_TRUE(seen);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(Named<QRadioButton>(*form, "AllFiles")->isChecked());
  EXPECT_FALSE(form->Table().IsMarkedRow(0));
  EXPECT_EQ(form->Table().RowCount(), 60);
  EXPECT_EQ(Named<app::Panel>(*form, "SourceFiles")->Caption(), "30 File(s)");
  EXPECT_EQ(Named<app::Panel>(*form, "TargetFiles")->Caption(), "30 File(s)");
  // Input works again once the listing is complete.
  QTest::mouseClick(Named<QRadioButton>(*form, "AlikeFiles"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Named<QRadioButton>(*form, "AlikeFiles")->isChecked(); },
                              60000));
}

TEST_F(ListingWaitTest, ClosingTheWindowDuringAListingStopsIt) {
  MakeSides(30);
  RunHeld("ClosedListingChild", Held::kListing);
}

using ClosedListingChild = HeldWindow;
TEST_F(ClosedListingChild, StopsIt) {
  form->SetQuietListingTime(std::chrono::milliseconds(0));
  QTimer::singleShot(0, form.get(), [&] {
    form->close();
    OpenGate();
  });
  OpenSides();
  EXPECT_FALSE(form->isVisible());
  // Nothing more was listed: both lists stay empty, the table one empty row.
  EXPECT_TRUE(form->SourceList().Empty());
  EXPECT_TRUE(form->TargetList().Empty());
  EXPECT_EQ(form->Table().RowCount(), 1);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ListingWaitTest, AContentComparisonShowsItsProgressAndEscCancelsIt) {
  MakeHugePair(/*with_small=*/true);
  RunHeld("EscapedComparisonChild", Held::kComparison);
}

using EscapedComparisonChild = HeldWindow;
TEST_F(EscapedComparisonChild, ShowsItsProgressAndEscCancelsIt) {
  OpenSides();
  Named<QRadioButton>(*form, "DifferentFiles")->click();
  ASSERT_EQ(Rows(), (std::vector<std::string>{"-|-"}));  // same times: nothing differs yet

  std::string caption;
  int64_t progress = -1;
  int inked_left = -1, inked_right = -1;
  bool marked = true;
  // Held part way: once the gauge shows a tenth read, it stays there until the gate opens.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, form.get(), [&] {
    app::Gauge* gauge_widget = Named<app::Gauge>(*form, "Gauge1");
    if (!gauge_widget->isVisible() || gauge_widget->Progress() < gauge_widget->MaxValue() / 10) {
      return;
    }
    watch.stop();
    caption = Named<app::Panel>(*form, "Panel4")->Caption();
    progress = gauge_widget->Progress();
    const QImage gauge = gauge_widget->grab().toImage();
    const int w = gauge.width(), h = gauge.height();
    auto dark = [](QColor c) { return c.lightness() < 60; };
    // The bar fills from the left: ink in its first pixels, none where it has not come to yet
    // (away from the percentage in the middle).
    inked_left = CountPixels(gauge, QRect(2, 2, 3, h - 4), dark);
    inked_right = CountPixels(gauge, QRect(w - 6, 2, 3, h - 4), dark);
    // Input but Esc is held off; Esc cancels.
    QTest::keyClick(Grid(), Qt::Key_Space);
    marked = form->Table().IsMarkedRow(0);
    QTest::keyClick(Grid(), Qt::Key_Escape);
    OpenGate();
  });
  watch.start(10);
  Named<QAction>(*form, "CompareContent")->trigger();
  watch.stop();

  EXPECT_EQ(caption.rfind("Comparing contents: ", 0), 0u) << caption;
  EXPECT_NE(caption.find(" of 2 pairs, "), std::string::npos) << caption;
  EXPECT_NE(caption.find(" of 4096 MiB (Esc cancels)"), std::string::npos) << caption;
  EXPECT_GT(progress, 0);
  EXPECT_LT(progress, Named<app::Gauge>(*form, "Gauge1")->MaxValue());
  EXPECT_GT(inked_left, 0);
  EXPECT_EQ(inked_right, 0);
  EXPECT_FALSE(marked);
  // Cancelled: the pair not read to its end is listed as different and says why; the gauge is
  // gone and the status names the rule again.
  EXPECT_FALSE(Named<app::Gauge>(*form, "Gauge1")->isVisible());
  EXPECT_EQ(Named<app::Panel>(*form, "Panel4")->Caption(), "Compare by content");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"huge|huge"}));
  EXPECT_NE(SourceHint("huge").find("not compared"), std::string::npos);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ListingWaitTest, TheCancelButtonStopsAContentComparisonAndTakesTheOnlyClick) {
  MakeHugePair(/*with_small=*/false);
  RunHeld("CancelledComparisonChild", Held::kComparison);
}

using CancelledComparisonChild = HeldWindow;
TEST_F(CancelledComparisonChild, TheCancelButtonTakesTheOnlyClick) {
  OpenSides();
  auto* cancel = Named<QPushButton>(*form, "CancelComparison");
  EXPECT_FALSE(cancel->isVisible());
  bool shown = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, form.get(), [&] {
    if (!cancel->isVisible()) return;
    watch.stop();
    shown = true;
    // A click anywhere else is held off; the one on the button cancels.
    QTest::mouseClick(Named<QRadioButton>(*form, "DifferentFiles"), Qt::LeftButton);
    QTest::mouseClick(cancel, Qt::LeftButton);
    OpenGate();
  });
  watch.start(10);
  Named<QAction>(*form, "CompareContent")->trigger();
  watch.stop();
  ASSERT_TRUE(shown);
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_FALSE(Named<app::Gauge>(*form, "Gauge1")->isVisible());
  EXPECT_TRUE(Named<QRadioButton>(*form, "AllFiles")->isChecked());
  // Cancelled, not read to its end: not shown as the same.
  EXPECT_NE(SourceHint("huge").find("not compared"), std::string::npos);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace dirtwin::testing
