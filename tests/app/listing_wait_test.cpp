// The window during a listing: a quick one shows nothing of its wait; a long one keeps the
// window painted with the wait cursor and the names read, holds off input, and stops when the
// window is closed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <string>

#include "app/main_form.h"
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

}  // namespace
}  // namespace dirtwin::testing
