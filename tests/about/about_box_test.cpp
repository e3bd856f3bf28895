// The About box as a real window offscreen: its layout, pictures, texts from the test program's
// own version block, and how it closes.
#include "about/about_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <fstream>
#include <sstream>

#include "about/bevel_panel.h"
#include "about/program_icon.h"
#include "about/version_text.h"
#include "dirtwin_version.h"
#include "tests/support/modal_script.h"
#include "tests/support/named.h"
#include "version/version_block.h"

namespace dirtwin::about {
namespace {

using testing::Named;

// A string of the table 040904E4 in the program's resource description.
std::string DescribedString(const std::string& key) {
  std::ifstream in(DIRTWIN_VERSION_DESCRIPTION);
  std::stringstream text;
  text << in.rdbuf();
  app::VersionResource resource;
  std::string error;
  // ASSERT macros need a void function, so a failed parse is only recorded here, and the search
  // goes on over whatever tables were filled.
  EXPECT_TRUE(app::ParseVersionDescription(text.str(), resource, error)) << error;
  for (const auto& table : resource.tables) {
    if (table.name != "040904E4") continue;
    for (const auto& [k, v] : table.strings) {
      if (k == key) return v;
    }
  }
  // Reached when the table or the key is absent; the marker makes the caller's comparison fail
  // visibly, where an empty string could match an empty label.
  return "<missing>";
}

// Runs the box modally; check runs once it is on screen and closes it (a box left open fails
// the test and is closed by the driver).
int RunModal(AboutDialog& box, const std::function<void()>& check) {
  // exec() returns only after the box closes, so the check is handed over beforehand and runs
  // inside the box's own event loop. The lambda holds references to box and check, which both
  // outlive script.
  testing::ModalScript script({[&](QWidget* modal) {
    EXPECT_EQ(modal, &box);
    check();
  }});
  const int result = box.exec();
  // Without this, a box that closed before its check ran would pass with nothing verified.
  EXPECT_EQ(script.StepsLeft(), 0u);
  return result;
}

// The bounding box of the pixels in area that are not the face colour.
QRect Drawn(const QImage& image, const QRect& area, QRgb face) {
  // Starts empty and grows by uniting one-pixel rectangles, so an area without drawing yields an
  // empty result. With an area at (68,32) and differing pixels at (70,34) and (72,36), the union
  // is 3 by 3 at (70,34), returned as 3 by 3 at (2,2) relative to the area.
  QRect drawn;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      // The whole value is compared, alpha included: pixels of an RGB32 image read back as opaque,
      // and so does the colour that QColor::rgb() gives for face.
      if (image.pixel(x, y) != face) drawn |= QRect(x, y, 1, 1);
    }
  }
  return drawn.translated(-area.topLeft());
}

// The window icon belongs to the whole application, so it is set before each test builds its box
// and cleared afterwards; a test that installs another icon cannot pass it on to the next one.
class AboutBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { QApplication::setWindowIcon(ProgramIcon()); }
  void TearDown() override { QApplication::setWindowIcon(QIcon()); }
};

TEST_F(AboutBoxTest, LabelsShowTheProgramsOwnVersionResource) {
  AboutDialog box;
  EXPECT_EQ(Named<QLabel>(box, "Version")->text().toStdString(),
            std::string("Version ") + build::kFileVersion);
  const std::string copyright = DescribedString("LegalCopyright");
  // The comparison below proves that the text was read from the resource only if the two strings
  // differ.
  EXPECT_NE(copyright, kBuiltInCopyright);  // else this would not tell the two apart
  EXPECT_EQ(Named<QLabel>(box, "Copyright")->text().toStdString(), copyright);
  EXPECT_EQ(GetFileVersionText(), DescribedString("FileVersion"));
  EXPECT_EQ(Named<QLabel>(box, "ProductName")->text(), QStringLiteral("Dirtwin32"));
}

TEST_F(AboutBoxTest, LayoutIsTheFixedDialog) {
  AboutDialog box;
  EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(box.size(), QSize(361, 279));
  EXPECT_EQ(box.minimumSize(), box.maximumSize());  // not resizable
  const Qt::WindowFlags flags = box.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);

  EXPECT_EQ(Named<BevelPanel>(box, "Panel1")->parentWidget(), &box);
  EXPECT_EQ(Named<BevelPanel>(box, "Panel1")->geometry(), QRect(8, 8, 345, 225));
  EXPECT_EQ(Named<BevelPanel>(box, "Panel1")->Outer(), BevelPanel::Bevel::kLowered);
  EXPECT_EQ(Named<BevelPanel>(box, "Panel1")->Inner(), BevelPanel::Bevel::kRaised);
  EXPECT_EQ(Named<QPushButton>(box, "OKButton")->parentWidget(), &box);
  EXPECT_EQ(Named<QPushButton>(box, "OKButton")->geometry(), QRect(142, 244, 77, 27));
  EXPECT_EQ(Named<QPushButton>(box, "OKButton")->text(), QStringLiteral("OK"));
  EXPECT_TRUE(Named<QPushButton>(box, "OKButton")->isDefault());

  // The rectangles are relative to Panel1, not to the dialog, because the labels are the panel's
  // children; x 60 here is x 68 in the box.
  struct Place {
    QLabel* label;
    const char* name;
    QRect rect;
    bool centred;
  };
  const Place places[] = {
      {Named<QLabel>(box, "Image1"), "Image1", {60, 24, 33, 33}, false},
      {Named<QLabel>(box, "ProgramIcon"), "ProgramIcon", {260, 24, 33, 33}, false},
      {Named<QLabel>(box, "Version"), "Version", {100, 48, 157, 20}, true},
      {Named<QLabel>(box, "Copyright"), "Copyright", {8, 72, 329, 20}, true},
      {Named<QLabel>(box, "Label1"), "Label1", {8, 96, 329, 20}, true},
      {Named<QLabel>(box, "Label2"), "Label2", {8, 120, 329, 20}, true},
      {Named<QLabel>(box, "Label4"), "Label4", {8, 144, 329, 20}, true},
      {Named<QLabel>(box, "Label3"), "Label3", {8, 168, 329, 20}, true},
      {Named<QLabel>(box, "Label5"), "Label5", {8, 192, 329, 20}, true},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.label->objectName(), QString::fromUtf8(p.name));
    EXPECT_EQ(p.label->parentWidget(), Named<BevelPanel>(box, "Panel1"));
    EXPECT_EQ(p.label->geometry(), p.rect);
    // The two pictures stop here; the alignment, text and width checks apply to the lines of text.
    if (!p.centred) continue;
    EXPECT_TRUE(p.label->alignment() & Qt::AlignHCenter);
    EXPECT_FALSE(p.label->text().isEmpty());
    // A fixed-size line must show whole, never clipped at its edges.
    EXPECT_LE(QFontMetrics(p.label->font()).horizontalAdvance(p.label->text()), p.rect.width())
        << p.label->text().toStdString();
  }
  // The product name sits at its place and takes the size of its text.
  EXPECT_EQ(Named<QLabel>(box, "ProductName")->pos(), QPoint(148, 24));
  // The width depends on the font that the machine resolves, so the label is held to its own size
  // hint instead of fixed numbers.
  EXPECT_EQ(Named<QLabel>(box, "ProductName")->size(),
            Named<QLabel>(box, "ProductName")->sizeHint());
  EXPECT_TRUE(Named<QLabel>(box, "ProductName")->alignment() & Qt::AlignLeft);

  for (QLabel* label : Named<BevelPanel>(box, "Panel1")->findChildren<QLabel*>()) {
    EXPECT_EQ(label->font().pixelSize(), 13) << label->objectName().toStdString();
    // families() returns the names that were requested, not the font found for them, so this holds
    // even where that font is not installed.
    EXPECT_EQ(label->font().families().value(0), QStringLiteral("MS Sans Serif"));
  }
}

TEST_F(AboutBoxTest, CreditLinesNameTheProjectAndNoPerson) {
  AboutDialog box;
  EXPECT_TRUE(
      Named<QLabel>(box, "Label3")->text().contains(QStringLiteral("the Dirtwin32 developers")));
  EXPECT_TRUE(
      Named<QLabel>(box, "Label5")->text().contains(QStringLiteral("the Dirtwin32 developers")));
  QStringList lines;
  for (QLabel* l :
       {Named<QLabel>(box, "Label1"), Named<QLabel>(box, "Label2"), Named<QLabel>(box, "Label4"),
        Named<QLabel>(box, "Label3"), Named<QLabel>(box, "Label5")}) {
    lines << l->text();
  }
  // Five lines were collected, so five remain only if no two of them are the same.
  lines.removeDuplicates();
  EXPECT_EQ(lines.size(), 5);
  // Each line fits its fixed label, so none is cut.
  for (QLabel* l :
       {Named<QLabel>(box, "Label1"), Named<QLabel>(box, "Label2"), Named<QLabel>(box, "Label4"),
        Named<QLabel>(box, "Label3"), Named<QLabel>(box, "Label5")}) {
    EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
  }
}

TEST_F(AboutBoxTest, PicturesShowTheIconAndThePanelItsBevels) {
  AboutDialog box;
  // grab() renders the box without showing it. The coordinates below are dialog coordinates used
  // directly as image pixels, which needs a device pixel ratio of 1.
  const QImage shot = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb face = box.palette().color(QPalette::Window).rgb();
  const QImage icon =
      ProgramIcon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
  // Has to be fatal, since the loops below read 32 by 32 pixels from this image.
  ASSERT_EQ(icon.size(), QSize(32, 32));

  // Image1: the icon at its own size, pixel for pixel where the icon is opaque.
  const QPoint image1(8 + 60, 8 + 24);
  int opaque = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Partly transparent pixels are blended with the background in the shot, so they cannot be
      // compared with the icon's own values.
      if (qAlpha(icon.pixel(x, y)) != 255) continue;
      ++opaque;
      ASSERT_EQ(shot.pixel(image1 + QPoint(x, y)), icon.pixel(x, y) | 0xFF000000) << x << "," << y;
    }
  }
  // Guards the loop above against passing on a nearly transparent icon; more than 300 of the 1024
  // pixels must really have been compared.
  EXPECT_GT(opaque, 300);
  // Measured over the same 33 by 33 area as the stretched picture, so the two boxes are
  // comparable: an icon that filled its square would give 1024 here against 1089 when stretched.
  const QRect unscaled = Drawn(shot, QRect(image1, QSize(33, 33)), face);
  // ProgramIcon: the same picture stretched to 33 by 33.
  const QRect stretched = Drawn(shot, QRect(QPoint(8 + 260, 8 + 24), QSize(33, 33)), face);
  EXPECT_FALSE(stretched.isEmpty());
  EXPECT_GT(stretched.width() * stretched.height(), unscaled.width() * unscaled.height());

  // The outer bevel lowered (dark above and left), the inner one raised.
  const QRgb light = box.palette().color(QPalette::Light).rgb();
  const QRgb dark = box.palette().color(QPalette::Dark).rgb();
  // With equal colours the pixel checks below could not tell a raised edge from a lowered one.
  ASSERT_NE(light, dark);
  // The panel covers x 8 to 352 and y 8 to 232, so 8 and 8 + 344 are its outermost columns, and 9
  // and 8 + 343 the inner bevel just inside them. The other coordinate is 100 to stay clear of the
  // corners, where edges meet.
  EXPECT_EQ(shot.pixel(8, 100), dark);
  EXPECT_EQ(shot.pixel(100, 8), dark);
  EXPECT_EQ(shot.pixel(9, 100), light);
  EXPECT_EQ(shot.pixel(100, 9), light);
  EXPECT_EQ(shot.pixel(8 + 344, 100), light);
  EXPECT_EQ(shot.pixel(100, 8 + 224), light);
  EXPECT_EQ(shot.pixel(8 + 343, 100), dark);
  EXPECT_EQ(shot.pixel(100, 8 + 223), dark);
}

TEST_F(AboutBoxTest, TheApplicationsIconIsTheOneShown) {
  QPixmap green(32, 32);
  green.fill(QColor(0, 160, 0));
  // Replaces the fixture's icon before the box is constructed, so the box has this one to pick up.
  QApplication::setWindowIcon(QIcon(green));
  AboutDialog box;
  const QImage shot = box.grab().toImage();
  // Samples near the middle of each picture, at (84,48) and (284,48); a single solid colour stays
  // the same there when stretched.
  EXPECT_EQ(shot.pixelColor(8 + 60 + 16, 8 + 24 + 16), QColor(0, 160, 0));
  EXPECT_EQ(shot.pixelColor(8 + 260 + 16, 8 + 24 + 16), QColor(0, 160, 0));
}

TEST_F(AboutBoxTest, EscapeLeavesItOpenAndEnterClosesItWithOk) {
  AboutDialog box;
  bool ran = false;
  const int result = RunModal(box, [&] {
    ran = true;
    EXPECT_TRUE(box.isVisible());
    EXPECT_EQ(box.focusWidget(), Named<QPushButton>(box, "OKButton"));
    // QDialog by default rejects on Escape, so this verifies that the box overrides that
    // behaviour.
    QTest::keyClick(Named<QPushButton>(box, "OKButton"), Qt::Key_Escape);
    // Lets any close that was merely queued take effect before visibility is tested again.
    QApplication::processEvents();
    EXPECT_TRUE(box.isVisible());
    QTest::keyClick(Named<QPushButton>(box, "OKButton"), Qt::Key_Return);
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_FALSE(box.isVisible());
}

TEST_F(AboutBoxTest, OkButtonAndCloseBoxCloseIt) {
  AboutDialog box;
  EXPECT_EQ(
      RunModal(box,
               [&] { QTest::mouseClick(Named<QPushButton>(box, "OKButton"), Qt::LeftButton); }),
      QDialog::Accepted);
  // Reuses the box that was just accepted, so Rejected also shows that the earlier result does not
  // carry over into a second run.
  EXPECT_EQ(RunModal(box, [&] { box.close(); }), QDialog::Rejected);
}

TEST_F(AboutBoxTest, OpenedTwiceItShowsTheSameTextsInTheScreensCentre) {
  AboutDialog box;
  const QString version = Named<QLabel>(box, "Version")->text();
  const QString copyright = Named<QLabel>(box, "Copyright")->text();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    RunModal(box, [&] {
      EXPECT_EQ(Named<QLabel>(box, "Version")->text(), version);
      EXPECT_EQ(Named<QLabel>(box, "Copyright")->text(), copyright);
      const QRect screen = box.screen()->availableGeometry();
      // The tolerance absorbs rounding when odd and even sizes are halved. The move below shifts
      // the box by 40 + 30 = 70 in this measure, so the second round passes only if opening
      // centres it again.
      EXPECT_LE((box.frameGeometry().center() - screen.center()).manhattanLength(), 2);
      box.move(box.pos() + QPoint(40, 30));  // moved away, it comes back centred next time
      box.accept();
    });
  }
  // The box is hidden by now; its text must have survived both rounds.
  EXPECT_EQ(Named<QLabel>(box, "Version")->text().toStdString(),
            std::string("Version ") + build::kFileVersion);
}

}  // namespace
}  // namespace dirtwin::about
