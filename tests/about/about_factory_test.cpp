// The program's About box as the main window makes it at start, with the program's icon.
#include "app/about_factory.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "about/about_box.h"
#include "about/program_icon.h"
#include "app/main_window.h"

namespace dirtwin::about {
namespace {

// The icon's picture at a size, as plain pixels to compare.
QImage Picture(const QIcon& icon, int size) {
  return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST(AboutFactoryTest, MakesTheHiddenBoxAndGivesEveryWindowTheProgramIcon) {
  QApplication::setWindowIcon(QIcon());
  app::MainWindow form;
  QDialog* made = app::CreateAboutBox(&form);
  auto* box = qobject_cast<AboutDialog*>(made);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->parent(), &form);
  EXPECT_EQ(box->objectName(), QStringLiteral("AboutBox"));
  EXPECT_FALSE(box->isVisible());

  const QIcon program = ProgramIcon();
  ASSERT_FALSE(program.isNull());
  const QList<QSize> sizes = program.availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(16, 16)));
  EXPECT_TRUE(sizes.contains(QSize(32, 32)));
  for (int size : {16, 32}) {
    SCOPED_TRACE(size);
    const QImage expected = Picture(program, size);
    EXPECT_EQ(expected.size(), QSize(size, size));
    EXPECT_EQ(Picture(QApplication::windowIcon(), size), expected);
    EXPECT_EQ(Picture(form.windowIcon(), size), expected);  // the main window, made first
    EXPECT_EQ(Picture(box->windowIcon(), size), expected);
  }
  delete made;
}

}  // namespace
}  // namespace dirtwin::about
