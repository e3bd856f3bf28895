// The window during a listing: a quick one shows nothing of its wait; a long one keeps the
// window painted with the wait cursor and the names read, holds off input, and stops when the
// window is closed. During a long content comparison the gauge and the status show the bytes
// and pairs done, and Esc cancels it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <string>

#include "app/gauge.h"
#include "app/grid_columns.h"
#include "app/main_window.h"
#include "app/panel.h"
#include "app/string_grid.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

// Sides large enough that reading them takes far longer than the quiet time the tests set.
class ListingWaitTest : public WindowTest {
 protected:
  void MakeSides(int files) {
    for (int i = 0; i < files; ++i) {
      source.File("s" + std::to_string(i));
      target.File("t" + std::to_string(i));
    }
  }
  // The tool tip of the row's source file.
  std::string SourceHint(const std::string& name) {
    return Grid()->CellHints()->CellHint(app::kSourceFileCol, RowOf(name)).toStdString();
  }
};

TEST_F(ListingWaitTest, AQuickListingShowsNothingOfItsWait) {
  source.File("a");
  bool events_ran = false;
  QTimer::singleShot(0, form.get(), [&] { events_ran = true; });
  OpenBoth();
  EXPECT_FALSE(events_ran);  // nothing was handled until the listing was complete
  EXPECT_EQ(Named<app::Panel>(*form, "SourceFiles")->Caption(), "1 File(s)");
  // The held-off event is handled once the listing is done (and before events_ran goes).
  EXPECT_TRUE(QTest::qWaitFor([&] { return events_ran; }, 10000));
}

TEST_F(ListingWaitTest, ALongListingShowsItsProgressAndHoldsOffInput) {
  MakeSides(3000);
  form->SetQuietListingTime(std::chrono::milliseconds(0));
  bool seen = false;
  QTimer::singleShot(0, form.get(), [&] {
    seen = true;
    const QCursor* cursor = QApplication::overrideCursor();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->shape(), Qt::WaitCursor);
    EXPECT_EQ(Named<app::Panel>(*form, "SourceFiles")->Caption().rfind("Reading... ", 0), 0u)
        << Named<app::Panel>(*form, "SourceFiles")->Caption();
    EXPECT_EQ(Named<app::Panel>(*form, "TargetFiles")->Caption().rfind("Reading... ", 0), 0u);
    // Painted meanwhile: the panels and the grid of before.
    EXPECT_FALSE(form->grab().isNull());
    // A click on a mode and a key for the grid reach nothing while the listing runs.
    QTest::mouseClick(Named<QRadioButton>(*form, "AlikeFiles"), Qt::LeftButton);
    QTest::keyClick(Grid(), Qt::Key_Space);
  });
  OpenBoth();
  ASSERT_TRUE(seen);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(Named<QRadioButton>(*form, "AllFiles")->isChecked());
  EXPECT_FALSE(form->Table().IsMarkedRow(0));
  EXPECT_EQ(form->Table().RowCount(), 6000);
  EXPECT_EQ(Named<app::Panel>(*form, "SourceFiles")->Caption(), "3000 File(s)");
  EXPECT_EQ(Named<app::Panel>(*form, "TargetFiles")->Caption(), "3000 File(s)");
  // Input works again once the listing is complete.
  QTest::mouseClick(Named<QRadioButton>(*form, "AlikeFiles"), Qt::LeftButton);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return Named<QRadioButton>(*form, "AlikeFiles")->isChecked(); }, 5000));
}

TEST_F(ListingWaitTest, ClosingTheWindowDuringAListingStopsIt) {
  MakeSides(3000);
  form->SetQuietListingTime(std::chrono::milliseconds(0));
  QTimer::singleShot(0, form.get(), [&] { form->close(); });
  OpenBoth();
  EXPECT_FALSE(form->isVisible());
  // Nothing more was listed: both lists stay empty, the table one empty row.
  EXPECT_TRUE(form->SourceList().Empty());
  EXPECT_TRUE(form->TargetList().Empty());
  EXPECT_EQ(form->Table().RowCount(), 1);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ListingWaitTest, AContentComparisonShowsItsProgressAndEscCancelsIt) {
  // A pair of 2 GiB of holes, many seconds of reading, and a small pair.
  for (TempTree* tree : {&source, &target}) {
    ASSERT_EQ(::truncate(tree->File("huge").c_str(), off_t{2} << 30), 0);
    tree->File("small.txt", "abc");
  }
  OpenBoth();
  Named<QRadioButton>(*form, "DifferentFiles")->click();
  ASSERT_EQ(Rows(), (std::vector<std::string>{"-|-"}));  // same times: nothing differs yet

  std::string caption;
  int64_t progress = -1;
  int inked_left = -1, inked_right = -1;
  bool marked = true;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, form.get(), [&] {
    // Once a tenth of it is read: the gauge and the status show how much, painted meanwhile.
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
  for (TempTree* tree : {&source, &target}) {
    ASSERT_EQ(::truncate(tree->File("huge").c_str(), off_t{2} << 30), 0);
  }
  OpenBoth();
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
