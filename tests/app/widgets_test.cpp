// The window's small parts: the gauge, the message boxes, the panels.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <vector>

#include "app/gauge.h"
#include "app/grid_columns.h"
#include "app/panel.h"
#include "app/qt_message_box.h"
#include "tests/support/modal_script.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

// A new gauge for each row keeps one row's state out of the next. The percentage is cut, not
// rounded: 2 of 3 is 66.67 and must give 66.
TEST(Gauge, PercentIsWholeAndProgressIsClamped) {
  struct Case {
    int64_t max, progress;
    int64_t kept;
    int percent;
  };
  // Progress outside the range lands on the nearer end: 9 of 7 is kept as 7, and -2 as 0. A
  // maximum of 0 must give 0 percent, not a division by zero. The INT64_MAX rows catch arithmetic
  // that multiplies progress by 100 in 64 bits, which would overflow; half of that odd number, cut
  // to an integer, is just under 50 percent, hence 49.
  for (const Case& c : std::vector<Case>{{100, 0, 0, 0},
                                         {3, 1, 1, 33},
                                         {3, 2, 2, 66},
                                         {3, 3, 3, 100},
                                         {7, 9, 7, 100},
                                         {7, -2, 0, 0},
                                         {0, 5, 0, 0},
                                         {INT64_MAX, INT64_MAX / 2, INT64_MAX / 2, 49},
                                         {INT64_MAX, INT64_MAX, INT64_MAX, 100}}) {
    app::Gauge gauge;
    // The maximum goes first so that progress is held to this row's range, not to the one a new
    // gauge starts with.
    gauge.SetMaxValue(c.max);
    gauge.SetProgress(c.progress);
    EXPECT_EQ(gauge.Progress(), c.kept) << c.max << " " << c.progress;
    EXPECT_EQ(gauge.PercentDone(), c.percent) << c.max << " " << c.progress;
  }
  // Lowering the maximum pulls the progress down with it.
  app::Gauge gauge;
  gauge.SetMaxValue(10);
  gauge.SetProgress(8);
  // 8 was valid under 10, so only this call can bring it down to 4.
  gauge.SetMaxValue(4);
  EXPECT_EQ(gauge.Progress(), 4);
}

TEST(Gauge, DrawsABlackBarOnWhiteWithThePercentInTheCentre) {
  app::Gauge gauge;
  // A one-pixel border leaves 200 by 29 inside, so each percent is two pixels wide and 1 of 4
  // fills 50 columns, x 1 to 50.
  gauge.resize(202, 31);
  gauge.SetMaxValue(4);
  gauge.SetProgress(1);
  QImage picture = gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // A single black border.
  EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::black));
  EXPECT_EQ(picture.pixelColor(201, 30), QColor(Qt::black));
  // A quarter of the inside is bar, the rest white, away from the text in the middle.
  EXPECT_EQ(picture.pixelColor(10, 5), QColor(Qt::black));
  // These two probes stand on either side of the bar's edge at x 50, with a pixel of slack.
  EXPECT_EQ(picture.pixelColor(49, 5), QColor(Qt::black));
  EXPECT_EQ(picture.pixelColor(52, 5), QColor(Qt::white));
  EXPECT_EQ(picture.pixelColor(190, 25), QColor(Qt::white));
  // "25%" shows in the centre as dark pixels on the white.
  const QRect centre(80, 5, 42, 21);
  // The centre rectangle starts at x 80, well right of the bar, so dark pixels in it can only be
  // text. A minimum count, not an exact picture, lets the font differ between machines.
  EXPECT_GT(CountPixels(picture, centre, IsInk), 10);
  EXPECT_EQ(CountPixels(picture, QRect(130, 2, 60, 27), IsInk), 0);

  // Past half the text sits on the bar and reads white.
  gauge.SetProgress(3);
  // The earlier image is a snapshot, so the gauge has to be grabbed again. At 3 of 4 the bar
  // reaches x 150 and covers the whole centre rectangle, which leaves the text as the only source
  // of light pixels.
  picture = gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_GT(CountPixels(picture, centre, [](QColor c) { return c.lightness() > 200; }), 10);
}

TEST(MessageBox, KindGivesIconAndButtonsAndCarriageReturnsBreakLines) {
  struct Case {
    platform::BoxKind kind;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
  };
  for (const Case& c : std::vector<Case>{
           {platform::BoxKind::kError, QMessageBox::Critical, QMessageBox::Ok},
           {platform::BoxKind::kInformation, QMessageBox::Information, QMessageBox::Ok},
           {platform::BoxKind::kConfirmation, QMessageBox::Question,
            QMessageBox::Ok | QMessageBox::Cancel}}) {
    // Each carriage return must become one newline, while the tags inside the path stay as literal
    // characters.
    auto box = app::MakeMessageBox({c.kind, "Copy 2 check marked file(s) from\r/a/<b>x</b>\r to"},
                                   nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Dirtwin32"));
    EXPECT_EQ(box->icon(), c.icon);
    EXPECT_EQ(box->standardButtons(), c.buttons);
    EXPECT_EQ(box->text(), QStringLiteral("Copy 2 check marked file(s) from\n/a/<b>x</b>\n to"));
    EXPECT_EQ(box->textFormat(), Qt::PlainText) << "a name is never read as markup";
  }
  // A failure that repeats names its two choices; Escape and Return both stop.
  auto repeated =
      app::MakeMessageBox({platform::BoxKind::kRepeated, "Could not delete x"}, nullptr);
  // The box keeps the standard Ok and Cancel buttons and changes only their labels, so looking a
  // button up by its standard value still works.
  EXPECT_EQ(repeated->button(QMessageBox::Ok)->text(), QStringLiteral("Skip All Like This"));
  EXPECT_EQ(repeated->button(QMessageBox::Cancel)->text(), QStringLiteral("Stop"));
  EXPECT_EQ(repeated->defaultButton(), repeated->button(QMessageBox::Cancel));
  EXPECT_EQ(repeated->escapeButton(), repeated->button(QMessageBox::Cancel));
  // The first two escaped bytes are a valid UTF-8 letter, and 0xff can never occur in UTF-8.
  // Comparing with fromUtf8 pins how the bad byte is shown and that the text before it survives.
  auto box = app::MakeMessageBox({platform::BoxKind::kError, "caf\xc3\xa9 \xff"}, nullptr);
  EXPECT_EQ(box->text(), QString::fromUtf8("caf\xc3\xa9 \xff"));
}

TEST(MessageBox, InstalledHandlerAnswersWithTheButtonPressed) {
  app::InstallQtMessageBoxHandler();
  // The inner lambda runs after press has returned, so it holds its button by value.
  const auto press = [](QMessageBox::StandardButton which) {
    return [which](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      box->button(which)->click();
    };
  };
  // One step for each ShowMessageBox call below, in the same order. The script must be in place
  // before the first call, which returns only once its box is answered.
  ModalScript script({press(QMessageBox::Cancel), press(QMessageBox::Ok), press(QMessageBox::Ok)});
  EXPECT_EQ(platform::ShowMessageBox(platform::BoxKind::kConfirmation, "Delete?"),
            platform::BoxAnswer::kCancel);
  EXPECT_EQ(platform::ShowMessageBox(platform::BoxKind::kConfirmation, "Delete?"),
            platform::BoxAnswer::kOk);
  EXPECT_EQ(platform::ShowMessageBox(platform::BoxKind::kError, "Disk full"),
            platform::BoxAnswer::kOk);
  EXPECT_EQ(script.StepsLeft(), 0u);
  // The handler is set through a free function and would outlast this test, so it is taken out
  // again for the tests that follow.
  platform::SetMessageBoxHandler(nullptr);
}

TEST(MessageBox, StandsOverTheOwnerWhenTheActiveWindowHasJustClosed) {
  // A dialog closed a moment ago may still be the active window until the window system says
  // otherwise; a box parented to it would open centred where the dialog was.
  QWidget owner;
  owner.setGeometry(20, 20, 400, 300);
  owner.show();
  app::SetMessageBoxOwner(&owner);
  QDialog closed;
  closed.setGeometry(500, 400, 200, 100);
  closed.show();
  // The window system's activation of the dialog arrives after the dialog has closed.
  closed.activateWindow();
  closed.hide();
  QApplication::processEvents();
  // The check on the parent proves something only while the hidden dialog still counts as the
  // active window, so the test stops here if that state was not reached.
  ASSERT_EQ(QApplication::activeWindow(), &closed) << "no late activation to test with";

  app::InstallQtMessageBoxHandler();
  QWidget* parent = nullptr;
  ModalScript script({[&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    // The parent is noted while the box is open, and compared after the call has returned.
    parent = box->parentWidget();
    box->button(QMessageBox::Ok)->click();
  }});
  platform::ShowMessageBox(platform::BoxKind::kInformation, "Done");
  platform::SetMessageBoxHandler(nullptr);
  // The owner is a local widget, so the pointer to it must not stay registered past this test.
  app::SetMessageBoxOwner(nullptr);
  EXPECT_EQ(script.StepsLeft(), 0u);
  EXPECT_EQ(parent, &owner);
}

TEST(Panel, CaptionKeepsItsExactBytes) {
  app::Panel panel;
  panel.resize(200, 33);
  // 0xff and 0xfe are not valid UTF-8; a caption kept only as a QString would come back with
  // replacement characters instead.
  const std::string spec = "/tmp/b\xff\xfe/*.*";
  panel.SetCaption(spec);
  EXPECT_EQ(panel.Caption(), spec);
  QImage picture = panel.grab().toImage();
  EXPECT_GT(CountPixels(picture, QRect(20, 5, 160, 23), IsInk), 10) << "the caption is drawn";
}

TEST(Panel, ToolTipShowsTheCaptionAsItIsEvenWhenItLooksLikeMarkup) {
  // What the tool tip shows: markup rendered where the text looks like markup, else the text.
  auto shown = [](const QString& tip) {
    // Qt uses this same guess to decide whether a tool tip is rich text, so the helper follows the
    // path a real tip would take.
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
  };
  app::Panel panel;
  // Read as HTML, these would lose their tags, turn the entity into a bare ampersand, collapse the
  // double spaces or become an image. The plain path checks that ordinary text is not visibly
  // escaped.
  for (const char* spec : {"/srv/<b>draft</b>/*.*", "/srv/a  &amp;  b/*.txt", "/srv/plain/*.*",
                           "<img src=\"x.png\">/*.*"}) {
    panel.SetCaption(spec);
    EXPECT_EQ(shown(panel.toolTip()).toStdString(), spec);
  }
}

TEST(ColumnTest, EachGridColumnIsASideAndAKind) {
  for (int col = 0; col < app::kColumnCount; ++col) {
    const app::Column column = app::ColumnAt(col);
    // Going from index to side and kind and back must give the same index, so no two columns can
    // share a pair.
    EXPECT_EQ(app::ColumnIndex(column.side, column.kind), col);
  }
  // The round trip would still pass if both functions mixed up the columns in the same way, so
  // named columns are pinned as well.
  EXPECT_EQ(app::ColumnAt(app::kSourceMarkCol).kind, app::CellKind::kMark);
  EXPECT_EQ(app::ColumnAt(app::kTargetFileCol).side, core::Side::kTarget);
  EXPECT_EQ(app::FileCol(core::Side::kSource), app::kSourceFileCol);
}

}  // namespace
}  // namespace dirtwin::testing
