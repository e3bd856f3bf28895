// Copy, Move and Delete through the real window: keys and clicks, the boxes answered, then the
// directories and the rebuilt table checked.
#include <gtest/gtest.h>

#include <QImage>
#include <QRadioButton>
#include <QTest>
#include <string>
#include <vector>

#include "app/gauge.h"
#include "app/main_window.h"
#include "app/panel.h"
#include "app/speed_button.h"
#include "app/string_grid.h"
#include "platform/message_box.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::app {
namespace {

using platform::BoxKind;
using platform::BoxRequest;
using testing::Named;

// One box as the user saw it, with the gauge as it stood behind the box.
struct SeenBox {
  BoxKind kind;
  std::string text;
  bool gauge_visible;
  int64_t gauge_progress;
  int gauge_black_pixels;  // of one row of the gauge's picture, above its text
  int gauge_inner_width;
};

class WindowFileCommandTest : public testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    form->resize(900, 600);
    boxes.on_box = [this](const BoxRequest& request) {
      SeenBox seen{request.kind,
                   request.text,
                   Named<app::Gauge>(*form, "Gauge1")->isVisible(),
                   Named<app::Gauge>(*form, "Gauge1")->Progress(),
                   0,
                   Named<app::Gauge>(*form, "Gauge1")->width() - 2};
      if (seen.gauge_visible) {
        QImage picture = Named<app::Gauge>(*form, "Gauge1")->grab().toImage();
        for (int x = 1; x < picture.width() - 1; ++x) {
          seen.gauge_black_pixels += picture.pixelColor(x, 2).lightness() < 60;
        }
      }
      seen_.push_back(seen);
    };
  }

  void PressSpaceOnRow(int row) {
    Grid()->SetRow(row);
    QTest::keyClick(Grid(), Qt::Key_Space);
  }

  std::string S() const { return source.path() + "/"; }
  std::string T() const { return target.path() + "/"; }

  std::vector<SeenBox> seen_;
};

TEST_F(WindowFileCommandTest, CopyMoveAndDeleteThroughButtonsKeysAndMenu) {
  source.File("a", "new a");
  source.File("b", "new b");
  source.File("c", "new c");
  target.File("b", "old b, longer");
  target.File("c", "old c");
  target.SetMode("c", 0444);
  form->OpenSides(source.Spec(), target.Spec());
  ASSERT_EQ(Rows(), (std::vector<std::string>{"a|-", "b|b", "c|c"}));

  // Copy: Space marks the current row and steps down, so two presses mark a and b.
  Grid()->setFocus();
  Grid()->SetRow(0);
  QTest::keyClick(Grid(), Qt::Key_Space);
  QTest::keyClick(Grid(), Qt::Key_Space);
  ASSERT_EQ(Rows(), (std::vector<std::string>{"a|- marked", "b|b marked", "c|c"}));
  QTest::mouseClick(Named<app::SpeedButton>(*form, "SpeedCopyBtn"), Qt::LeftButton);

  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].kind, BoxKind::kConfirmation);
  EXPECT_EQ(seen_[0].text, "Copy 2 check marked file(s) from\r" + S() + "\r to\r" + T());
  EXPECT_FALSE(seen_[0].gauge_visible);
  EXPECT_EQ(target.Read("a"), "new a");
  EXPECT_EQ(target.Read("b"), "new b");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a|a", "b|b", "c|c"}));
  EXPECT_FALSE(Named<app::Gauge>(*form, "Gauge1")->isVisible());

  // Move all three: c has a read-only target, and its box comes with the gauge at 2 of 3.
  seen_.clear();
  QTest::mouseClick(Named<app::SpeedButton>(*form, "SpeedMarkBtn"), Qt::LeftButton);
  QTest::mouseClick(Named<app::SpeedButton>(*form, "SpeedMoveBtn"), Qt::LeftButton);

  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0].text, "Move 3 check marked file(s) from\r" + S() + "\r to\r" + T());
  EXPECT_EQ(seen_[1].kind, BoxKind::kInformation);
  EXPECT_EQ(seen_[1].text, "Can not Copy or Move ReadOnly file " + S() + "c to " + T() + "c");
  EXPECT_TRUE(seen_[1].gauge_visible);
  EXPECT_EQ(seen_[1].gauge_progress, 2);
  EXPECT_NEAR(seen_[1].gauge_black_pixels, seen_[1].gauge_inner_width * 2 / 3, 3);
  EXPECT_FALSE(source.Exists("a"));
  EXPECT_FALSE(source.Exists("b"));
  EXPECT_EQ(source.Read("c"), "new c");
  EXPECT_EQ(target.Read("c"), "old c");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"-|a", "-|b", "c|c"}));
  EXPECT_FALSE(Named<app::Gauge>(*form, "Gauge1")->isVisible());
  EXPECT_EQ(Named<app::Gauge>(*form, "Gauge1")->Progress(), 0);

  // Delete from the menu: mark c with Space, then the File menu's Delete item.
  seen_.clear();
  PressSpaceOnRow(RowOf("c"));
  Named<QAction>(*form, "DeleteSelected")->trigger();

  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].text, "Delete 1 check marked file(s) from\r" + S());
  EXPECT_FALSE(source.Exists("c"));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"-|a", "-|b", "-|c"}));
  EXPECT_EQ(Named<app::Panel>(*form, "SourceFiles")->Caption(), "0 File(s)");
}

TEST_F(WindowFileCommandTest, TheDeleteKeyOnTheGridRunsDelete) {
  source.File("a", "a");
  source.File("b", "b");
  form->OpenSides(source.Spec(), target.Spec());
  PressSpaceOnRow(RowOf("b"));
  ASSERT_EQ(Rows(), (std::vector<std::string>{"a|-", "b|- marked"}));
  ASSERT_EQ(Grid()->Row(), 1) << "Space still steps down from the last row";

  // Cancelled: nothing goes; then OK takes b alone.
  boxes.answers = {platform::BoxAnswer::kCancel};
  QTest::keyClick(Grid(), Qt::Key_Delete);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].text, "Delete 1 check marked file(s) from\r" + S());
  EXPECT_TRUE(source.Exists("b"));
  QTest::keyClick(Grid(), Qt::Key_Delete);
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_FALSE(source.Exists("b"));
  EXPECT_TRUE(source.Exists("a"));

  // Elsewhere in the window the key is not taken.
  seen_.clear();
  PressSpaceOnRow(RowOf("a"));
  Named<QRadioButton>(*form, "AllFiles")->setFocus();
  QTest::keyClick(Named<QRadioButton>(*form, "AllFiles"), Qt::Key_Delete);
  EXPECT_TRUE(seen_.empty());
  EXPECT_TRUE(source.Exists("a"));
}

TEST_F(WindowFileCommandTest, EachRowActsOnlyOnTheFileItShows) {
  source.File("Report.txt", "new report");
  source.File("b", "new b");
  source.File("c", "new c");
  target.File("report.txt", "old report");
  form->OpenSides(source.Spec(), target.Spec());
  ASSERT_EQ(Rows(), (std::vector<std::string>{"b|-", "c|-", "Report.txt|report.txt"}));
  // A file takes b's name in the target after the listing.
  target.File("b", "appeared meanwhile");

  // Copy all: the pair row replaces report.txt itself; the one-sided row b refuses to replace
  // the newcomer, and the command stops there with the gauge at 0 of 3.
  QTest::mouseClick(Named<app::SpeedButton>(*form, "SpeedMarkBtn"), Qt::LeftButton);
  QTest::mouseClick(Named<app::SpeedButton>(*form, "SpeedCopyBtn"), Qt::LeftButton);

  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[1].kind, BoxKind::kError);
  EXPECT_EQ(seen_[1].text, "Could not copy " + S() + "b to " + T() + "b\rError Code = File exists");
  EXPECT_TRUE(seen_[1].gauge_visible);
  EXPECT_EQ(seen_[1].gauge_progress, 0);
  EXPECT_EQ(target.Read("b"), "appeared meanwhile");
  EXPECT_FALSE(target.Exists("c"));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"b|b", "c|-", "Report.txt|report.txt"}));

  // The pair row alone now: the target cell's own file is replaced, no second one beside it.
  seen_.clear();
  PressSpaceOnRow(RowOf("Report.txt"));
  QTest::mouseClick(Named<app::SpeedButton>(*form, "SpeedMoveBtn"), Qt::LeftButton);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(target.Read("report.txt"), "new report");
  EXPECT_FALSE(source.Exists("Report.txt"));
  EXPECT_EQ(testing::DirectoryNames(target.path()), (std::vector<std::string>{"b", "report.txt"}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"b|b", "c|-", "-|report.txt"}));
}

TEST_F(WindowFileCommandTest, GuardBoxesComeThroughTheWindow) {
  QTest::mouseClick(Named<app::SpeedButton>(*form, "SpeedCopyBtn"), Qt::LeftButton);
  source.File("a", "x");
  form->OpenSides(source.Spec(), source.Spec("*.txt"));
  QTest::mouseClick(Named<app::SpeedButton>(*form, "SpeedMoveBtn"), Qt::LeftButton);
  QTest::mouseClick(Named<app::SpeedButton>(*form, "SpeedDeleteBtn"), Qt::LeftButton);
  ASSERT_EQ(seen_.size(), 3u);
  EXPECT_EQ(seen_[0].text, "Two directories not open.");
  EXPECT_EQ(seen_[1].text, "Can't copy or move to same directory");
  EXPECT_EQ(seen_[2].text, "Nothing check marked");
  EXPECT_EQ(source.Read("a"), "x");
}

}  // namespace
}  // namespace dirtwin::app
