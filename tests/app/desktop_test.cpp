// The window on the desktop: remembered comparisons and geometry, refresh, dropped folders,
// the file cells' tool tips and captions clear of the folder buttons.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QMimeData>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QToolTip>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/desktop_portal.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "app/panel.h"
#include "app/settings_file.h"
#include "app/speed_button.h"
#include "app/string_grid.h"
#include "tests/support/window_fixture.h"

namespace dirtwin::testing {
namespace {

using app::ComparedPair;
using app::Side;

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

// XDG_CONFIG_HOME pointed at a fresh folder for as long as it lives.
struct ScopedConfigHome {
  std::string SettingsPath() const { return folder / "dirtwin32/dirtwin32.conf"; }

  TempTree folder;
  ScopedEnv variable{"XDG_CONFIG_HOME", folder.path().c_str()};
};

// The texts of the File > Recent Comparisons items, separators and Clear List left out.
std::vector<std::string> RecentItems(const app::MainWindow& form) {
  std::vector<std::string> items;
  for (QAction* a : Named<QMenu>(form, "RecentComparisons1")->actions()) {
    if (a->objectName().startsWith(QStringLiteral("Recent")))
      items.push_back(a->text().toStdString());
  }
  return items;
}

// The program's own lines on standard error, without what the platform plugin says.
std::vector<std::string> OwnLines(const std::string& err) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < err.size()) {
    const size_t end = std::min(err.find('\n', pos), err.size());
    if (err.compare(pos, 10, "dirtwin32:") == 0) lines.push_back(err.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

class DesktopTest : public WindowTest {
 protected:
  // A second window, as a new run of the program makes it: settings first, then shown.
  std::unique_ptr<app::MainWindow> NewRun() {
    auto next = std::make_unique<app::MainWindow>();
    next->UseSettings(app::SettingsFile(app::SettingsFile::DefaultPath()));
    next->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(next.get(), 60000));
    return next;
  }

  ScopedConfigHome config;
};

TEST_F(DesktopTest, RecentComparisonsKeepTheLastTenPairsAcrossRuns) {
  auto run = NewRun();
  EXPECT_FALSE(Named<QMenu>(*run, "RecentComparisons1")->menuAction()->isEnabled())
      << "nothing compared yet";
  EXPECT_EQ(run->SideSpec(Side::kSource), "") << "start-up stays empty";
  EXPECT_TRUE(Named<QRadioButton>(*run, "AllFiles")->isChecked());
  TempTree folders;
  std::vector<std::string> dirs;
  for (int i = 0; i < 12; ++i) dirs.push_back(folders.Dir("d" + std::to_string(i)));
  for (int i = 0; i < 11; ++i) {
    run->OpenSides(dirs[i] + "/*.*", dirs[i + 1] + "/*.txt");
    run->RememberComparison();
  }
  ASSERT_EQ(run->RecentPairs().size(), 10u);
  EXPECT_EQ(run->RecentPairs().front(), (ComparedPair{dirs[10] + "/*.*", dirs[11] + "/*.txt"}));
  EXPECT_EQ(run->RecentPairs().back(), (ComparedPair{dirs[1] + "/*.*", dirs[2] + "/*.txt"}));
  const std::vector<std::string> items = RecentItems(*run);
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items.front(), "&1  " + dirs[10] + "/*.*  \u2192  " + dirs[11] + "/*.txt");
  EXPECT_EQ(items.back().substr(0, 4), "&0  ");
  EXPECT_TRUE(std::filesystem::exists(config.SettingsPath()));
  run.reset();

  // The next run offers the same pairs and starts as ever: both sides empty.
  auto next = NewRun();
  EXPECT_EQ(RecentItems(*next), items);
  EXPECT_EQ(next->SideSpec(Side::kSource), "");
  EXPECT_EQ(next->SideSpec(Side::kTarget), "");
  EXPECT_EQ(next->Table().RowCount(), 1);
}

TEST_F(DesktopTest, ChoosingARecentPairListsBothSidesAndMovesItUp) {
  source.File("a.txt");
  target.File("a.txt");
  target.File("b.txt");
  TempTree other;
  auto run = NewRun();
  run->OpenSides(source.Spec("*.txt"), target.Spec("*.txt"));
  run->RememberComparison();
  run->OpenSides(other.Spec(), other.Spec());
  run->RememberComparison();
  // A folder that has gone since: that side lists empty, as a vanished directory does.
  const std::string gone = other.path();
  std::filesystem::remove(gone);
  QAction* second =
      Named<QMenu>(*run, "RecentComparisons1")->findChild<QAction*>(QStringLiteral("Recent2"));
  ASSERT_NE(second, nullptr);
  second->trigger();
  EXPECT_EQ(run->SideSpec(Side::kSource), source.Spec("*.txt"));
  EXPECT_EQ(run->SideSpec(Side::kTarget), target.Spec("*.txt"));
  EXPECT_EQ(run->Table().RowCount(), 2);
  EXPECT_EQ(run->RecentPairs().front(), (ComparedPair{source.Spec("*.txt"), target.Spec("*.txt")}));

  Named<QMenu>(*run, "RecentComparisons1")
      ->findChild<QAction*>(QStringLiteral("Recent2"))
      ->trigger();
  EXPECT_EQ(run->SideSpec(Side::kSource), gone + "/*.*");
  EXPECT_TRUE(run->SourceList().Empty());
  EXPECT_EQ(run->Table().RowCount(), 1);
  EXPECT_TRUE(boxes.boxes.empty());

  Named<QMenu>(*run, "RecentComparisons1")
      ->findChild<QAction*>(QStringLiteral("ClearRecent1"))
      ->trigger();
  EXPECT_TRUE(run->RecentPairs().empty());
  EXPECT_FALSE(Named<QMenu>(*run, "RecentComparisons1")->menuAction()->isEnabled());
  run.reset();
  EXPECT_TRUE(NewRun()->RecentPairs().empty());
}

TEST_F(DesktopTest, TwoWindowsKeepEachOthersPairs) {
  auto first = NewRun();
  auto second = NewRun();
  TempTree a, b, c;
  first->OpenSides(a.Spec(), b.Spec());
  first->RememberComparison();
  second->OpenSides(b.Spec(), c.Spec());
  second->RememberComparison();
  EXPECT_EQ(second->RecentPairs(),
            (std::vector<ComparedPair>{{b.Spec(), c.Spec()}, {a.Spec(), b.Spec()}}));
}

TEST_F(DesktopTest, TheWindowComesBackWhereItWasLeft) {
  auto run = NewRun();
  const QRect centred = run->geometry();
  const QRect placed(QPoint(10, 20), QSize(720, 460));
  run->setGeometry(placed);
  QApplication::processEvents();
  run->close();
  run.reset();
  auto next = NewRun();
  EXPECT_EQ(next->geometry(), placed);
  next.reset();

  // A geometry that cannot be read: a warning, and the window centred as on a first run.
  app::SettingsFile(QString::fromStdString(config.SettingsPath()))
      .WriteGeometry(QByteArray("not a geometry"));
  ::testing::internal::CaptureStderr();
  auto damaged = NewRun();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("geometry"), std::string::npos) << err;
  EXPECT_EQ(damaged->geometry(), centred);
}

// The geometry with one 32-bit big-endian field of it changed: the saving screen's width sits
// after the magic number, the version, the two rectangles, the screen number and the two flags.
constexpr qsizetype kSavedScreenNumberAt = 40;
constexpr qsizetype kSavedScreenWidthAt = 46;
QByteArray WithField(QByteArray geometry, qsizetype at, qint32 value) {
  qToBigEndian<qint32>(value, geometry.data() + at);
  return geometry;
}

// A geometry saved on a screen more than 25 % wider or narrower, which Qt declines, is no
// damage: nothing is said, and the window keeps its place and size, fitted to this screen.
TEST_F(DesktopTest, AGeometryFromAScreenOfAnotherWidthIsFittedToThisOne) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect available = screen->availableGeometry();
  const int width = screen->geometry().width();
  struct Case {
    const char* what;
    QRect placed;
    double saved_on;  // the saving screen's width over this one's
  };
  const std::vector<Case> cases = {
      {"a wider screen", QRect(10, 20, 720, 460), 2.0},
      {"a narrower screen", QRect(30, 40, 500, 300), 0.5},
      {"beyond this screen's edge", QRect(width + 300, 100, 500, 300), 2.0},
      {"larger than this screen", QRect(0, 0, width * 2, available.height() + 300), 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray geometry;
    QMargins frame;
    {
      auto run = NewRun();
      run->setGeometry(c.placed);
      QApplication::processEvents();
      frame = QMargins(run->geometry().left() - run->frameGeometry().left(),
                       run->geometry().top() - run->frameGeometry().top(),
                       run->frameGeometry().right() - run->geometry().right(),
                       run->frameGeometry().bottom() - run->geometry().bottom());
      geometry = WithField(run->saveGeometry(), kSavedScreenWidthAt,
                           static_cast<qint32>(width * c.saved_on));
    }
    QWidget probe;
    ASSERT_FALSE(probe.restoreGeometry(geometry)) << "Qt declines it as it is";
    app::SettingsFile(QString::fromStdString(config.SettingsPath())).WriteGeometry(geometry);
    ::testing::internal::CaptureStderr();
    auto next = NewRun();
    EXPECT_EQ(OwnLines(::testing::internal::GetCapturedStderr()), std::vector<std::string>{});
    const QRect outer = next->frameGeometry();
    EXPECT_TRUE(available.contains(outer))
        << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
    if (available.contains(c.placed.marginsAdded(frame))) {
      EXPECT_EQ(next->geometry(), c.placed) << "where it was left";
    } else if (c.placed.size().grownBy(frame).boundedTo(available.size()) ==
               c.placed.size().grownBy(frame)) {
      EXPECT_EQ(next->size(), c.placed.size()) << "its size kept, moved in";
    } else {
      EXPECT_EQ(outer.size(), available.size()) << "as large as this screen allows";
    }
  }

  // What no run of Qt saved still warns, and the window starts as on a first run.
  QByteArray saved;
  {
    auto run = NewRun();
    saved = run->saveGeometry();
  }
  const std::vector<std::pair<const char*, QByteArray>> damaged = {
      {"a version to come", WithField(saved, 4, 9 << 16)},
      {"a screen of no number",
       WithField(WithField(saved, kSavedScreenNumberAt, -1), kSavedScreenWidthAt, width * 2)},
  };
  for (const auto& [what, geometry] : damaged) {
    SCOPED_TRACE(what);
    app::SettingsFile(QString::fromStdString(config.SettingsPath())).WriteGeometry(geometry);
    ::testing::internal::CaptureStderr();
    auto next = NewRun();
    EXPECT_EQ(OwnLines(::testing::internal::GetCapturedStderr()),
              std::vector<std::string>{"dirtwin32: settings file " + config.SettingsPath() +
                                       ": the window geometry is damaged; ignored"});
  }
}

TEST_F(DesktopTest, ADamagedSettingsFileStartsTheWindowNormally) {
  std::filesystem::create_directories(config.folder / "dirtwin32");
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 31 + 7) % 256);
  WriteFile(config.SettingsPath(), garbage);
  ::testing::internal::CaptureStderr();
  auto run = NewRun();
  EXPECT_TRUE(run->RecentPairs().empty());
  EXPECT_EQ(run->centralWidget()->size(), QSize(672, 374));
  // The first comparison writes a good file; the damaged one is kept beside it.
  run->OpenSides(source.Spec(), target.Spec());
  run->RememberComparison();
  run->OpenSides(target.Spec(), source.Spec());
  run->RememberComparison();
  run->close();
  run.reset();
  const std::string path = config.SettingsPath();
  EXPECT_EQ(OwnLines(::testing::internal::GetCapturedStderr()),
            (std::vector<std::string>{"dirtwin32: settings file " + path + ": is damaged; ignored",
                                      "dirtwin32: settings file " + path + ": moved aside to " +
                                          path + ".damaged; a new one is written"}));
  EXPECT_TRUE(ReadWholeFile(path + ".damaged") == garbage) << "kept byte for byte";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(NewRun()->RecentPairs().size(), 2u);
  EXPECT_EQ(OwnLines(::testing::internal::GetCapturedStderr()), std::vector<std::string>{});
}

// However often a run reads and writes its settings, each problem is one line a run.
TEST_F(DesktopTest, ASettingsProblemIsOneLineARun) {
  std::filesystem::create_directories(config.SettingsPath());  // a folder in the file's place
  const std::string path = config.SettingsPath();
  const std::vector<std::string> expected = {
      "dirtwin32: settings file " + path + ": is not a readable file; ignored",
      "dirtwin32: settings file " + path + ": could not be written"};
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    ::testing::internal::CaptureStderr();
    auto run = NewRun();
    for (int i = 0; i < 3; ++i) {
      run->OpenSides(source.Spec(), target.Spec());
      run->RememberComparison();
    }
    run->OnClearRecent();
    run->close();
    run.reset();
    EXPECT_EQ(OwnLines(::testing::internal::GetCapturedStderr()), expected);
  }
}

// Refresh lists both sides again: files that came or went in the meantime show as they are.
TEST_F(DesktopTest, RefreshRelistsBothSidesAsACommandDoes) {
  source.File("kept.txt");
  source.File("deleted.txt");
  target.File("kept.txt");
  OpenBoth();
  ASSERT_EQ(Table().RowCount(), 2);
  form->OnMarkAll();
  std::filesystem::remove(source / "deleted.txt");
  target.File("new.txt");
  QTest::keyClick(Grid(), Qt::Key_F5);
  EXPECT_EQ(Table().RowCount(), 2);
  EXPECT_EQ(RowOf("deleted.txt"), -1);
  EXPECT_NE(RowOf("new.txt"), -1);
  EXPECT_FALSE(Table().IsMarkedRow(0)) << "marks go, as after a command";
  EXPECT_EQ(Named<app::Panel>(*form, "SourceFiles")->Caption(), "1 File(s)");
  EXPECT_EQ(Named<app::Panel>(*form, "TargetFiles")->Caption(), "2 File(s)");

  // The menu item does the same, with the focus anywhere in the window.
  source.File("later.txt");
  Named<QRadioButton>(*form, "AllFiles")->setFocus();
  QTest::keyClick(Named<QRadioButton>(*form, "AllFiles"), Qt::Key_F5);
  EXPECT_NE(RowOf("later.txt"), -1);
  target.File("last.txt");
  Named<QAction>(*form, "Refresh1")->trigger();
  EXPECT_NE(RowOf("last.txt"), -1);
  EXPECT_TRUE(boxes.boxes.empty());
}

// A drag of a text/uri-list over one of the drop zones, at a point of it.
struct Drag {
  QByteArray uris;
  Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
};

class DropTest : public DesktopTest {
 protected:
  // Sends enter, move and drop; returns whether the zone took the drag, and the action it chose.
  bool DropOn(QWidget* zone, QPoint at, const Drag& drag, Qt::DropAction* chosen = nullptr) {
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), drag.uris);
    QDragEnterEvent enter(at, drag.actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(at, drag.actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &move);
    if (!move.isAccepted()) return false;
    QDropEvent drop(at, drag.actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &drop);
    if (chosen) *chosen = drop.dropAction();
    return drop.isAccepted();
  }
  static QByteArray Uri(const std::string& path) {
    return "file://" +
           QByteArray(path.data(), static_cast<qsizetype>(path.size())).toPercentEncoding("/") +
           "\r\n";
  }
};

TEST_F(DropTest, AFolderOrAFileBecomesTheSideItIsDroppedOn) {
  source.File("a.txt");
  source.File("b.doc");
  target.File("c.txt");
  form->SetSideSpec(Side::kTarget, "/nowhere/*.txt");
  QWidget* grid = Grid();
  const int half = Named<app::Panel>(*form, "SourcePanel")->width();
  struct Case {
    const char* what;
    QWidget* zone;
    QPoint at;
    std::string dropped;
    Side side;
    std::string spec;
  };
  const std::vector<Case> cases = {
      {"a folder on the source panel, no caption yet: all files",
       Named<app::Panel>(*form, "SourcePanel"), QPoint(100, 10), source.path(), Side::kSource,
       source.Spec("*.*")},
      {"a file on the target panel: its folder, with the caption's mask",
       Named<app::Panel>(*form, "TargetPanel"), QPoint(100, 10), target / "c.txt", Side::kTarget,
       target.Spec("*.txt")},
      {"on the folder button: its panel", Named<app::SpeedButton>(*form, "SpeedSourceBtn"),
       QPoint(5, 5), target.path() + "/", Side::kSource, target.Spec("*.*")},
      {"on the grid's left half", grid, QPoint(half - 5, 10), source / "b.doc", Side::kSource,
       source.Spec("*.*")},
      {"on the grid's right half", grid, QPoint(half + 5, 10), source.path(), Side::kTarget,
       source.Spec("*.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Qt::DropAction chosen = Qt::IgnoreAction;
    // The button takes no drops itself; the event goes where the desktop would send it.
    QWidget* zone = c.zone == Named<app::SpeedButton>(*form, "SpeedSourceBtn")
                        ? Named<app::Panel>(*form, "SourcePanel")
                        : c.zone;
    const QPoint at = c.zone == Named<app::SpeedButton>(*form, "SpeedSourceBtn")
                          ? c.zone->mapTo(zone, c.at)
                          : c.at;
    ASSERT_TRUE(DropOn(zone, at, {Uri(c.dropped)}, &chosen));
    EXPECT_EQ(chosen, Qt::LinkAction) << "never a move, which would let the sender delete it";
    EXPECT_EQ(form->SideSpec(c.side), c.spec);
  }
  // The last drop listed the target side anew: a.txt on both sides, b.doc only in the source.
  EXPECT_EQ(form->SideSpec(Side::kSource), source.Spec("*.*"));
  EXPECT_NE(RowOf("a.txt"), -1);
  EXPECT_EQ(form->TargetList().Count(), 1u);
  // Each drop passed the pair before it by; the last one, still shown as the window closes, is
  // the one kept.
  EXPECT_TRUE(form->RecentPairs().empty());
  form->close();
  EXPECT_EQ(form->RecentPairs(),
            (std::vector<ComparedPair>{{source.Spec("*.*"), source.Spec("*.txt")}}));
  EXPECT_TRUE(boxes.boxes.empty());
}

// A pair made by changing one side is kept only once the user did something with it, or closed
// the window on it: a pair passed through on the way to the next (source changed, then target)
// is never offered again.
TEST_F(DropTest, RecentComparisonsKeepOnlyThePairsTheUserStayedWith) {
  TempTree folders;
  const std::string a = folders.Dir("a"), b = folders.Dir("b"), c = folders.Dir("c");
  folders.File("c/x.txt");
  auto run = NewRun();
  auto drop = [&](const char* panel, const std::string& folder) {
    ASSERT_TRUE(DropOn(Named<app::Panel>(*run, panel), QPoint(100, 10), {Uri(folder)}));
  };
  auto pair = [](const std::string& from, const std::string& to) {
    return ComparedPair{from + "/*.*", to + "/*.*"};
  };
  run->OpenSides(a + "/*.*", b + "/*.*");  // both sides at once, as the command line gives them
  run->RememberComparison();
  drop("SourcePanel", c);
  drop("TargetPanel", a);
  EXPECT_EQ(run->RecentPairs(), (std::vector<ComparedPair>{pair(a, b)}))
      << "neither the pair passed through nor the one not used yet";

  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"a mark",
       [&] { QTest::keyClick(Named<app::StringGrid>(*run, "StringGrid1"), Qt::Key_Space); }},
      {"Mark All", [&] { Named<QAction>(*run, "MarkAll1")->trigger(); }},
      {"another mode", [&] { Named<QRadioButton>(*run, "DifferentFiles")->click(); }},
      {"Refresh", [&] { Named<QAction>(*run, "Refresh1")->trigger(); }},
  };
  for (const Case& step : cases) {
    SCOPED_TRACE(step.what);
    const std::string to = folders.Dir(std::string("t-") + step.what);
    drop("TargetPanel", to);
    ASSERT_NE(run->RecentPairs().front(), pair(c, to));
    step.act();
    EXPECT_EQ(run->RecentPairs().front(), pair(c, to));
  }
  // The pair shown as the window closes is kept too, and the next run offers what was kept.
  drop("TargetPanel", b);
  run->close();
  const std::vector<ComparedPair> kept = NewRun()->RecentPairs();
  ASSERT_EQ(kept.size(), 6u);
  EXPECT_EQ(kept.front(), pair(c, b));
  EXPECT_EQ(kept.back(), pair(a, b));
  EXPECT_EQ(std::find(kept.begin(), kept.end(), pair(c, a)), kept.end())
      << "a pair never used was kept";
}

TEST_F(DropTest, AnythingElseIsRefusedAndChangesNothing) {
  source.File("a.txt");
  OpenBoth();
  const std::string before = form->SideSpec(Side::kSource);
  const std::string folder = source.path();
  const std::vector<std::pair<const char*, Drag>> cases = {
      {"two folders", {Uri(folder) + Uri(target.path())}},
      {"no URI", {"# only a comment\r\n"}},
      {"a web address", {"https://example.org/files/\r\n"}},
      {"another machine's file", {"file://elsewhere.example" + Uri(folder).mid(7)}},
      {"a path that names nothing", {Uri(folder + "/no such thing")}},
      {"a bad escape", {"file:///tmp/%zz\r\n"}},
      {"an escaped zero byte", {"file:///tmp%00/x\r\n"}},
      {"a query", {Uri(folder).chopped(2) + "?x=1\r\n"}},
      {"a drag that can only move", {Uri(folder), Qt::MoveAction}},
  };
  for (const auto& [what, drag] : cases) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(DropOn(Named<app::Panel>(*form, "SourcePanel"), QPoint(100, 10), drag));
    EXPECT_FALSE(DropOn(Grid(), QPoint(10, 10), drag));
    EXPECT_EQ(form->SideSpec(Side::kSource), before);
  }
  // A drag of some text, not files, is refused too.
  QMimeData text;
  text.setText(QString::fromStdString(folder));
  QDragEnterEvent enter(QPoint(100, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Named<app::Panel>(*form, "SourcePanel"), &enter);
  EXPECT_FALSE(enter.isAccepted());
}

TEST_F(DropTest, TheHeaderOfTheSideADragWouldLandOnIsMarked) {
  QMimeData mime;
  mime.setData(QStringLiteral("text/uri-list"), Uri(source.path()));
  QMimeData web;
  web.setData(QStringLiteral("text/uri-list"), "https://example.org/\r\n");
  const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
  QWidget* grid = Grid();
  const int half = Named<app::Panel>(*form, "SourcePanel")->width();
  auto marked = [&](app::Panel* panel) {
    QImage image(panel->size(), QImage::Format_RGB32);
    panel->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    const QColor highlight = panel->palette().color(QPalette::Highlight);
    const int pixels = CountPixels(image, image.rect(), [&](QColor c) { return c == highlight; });
    EXPECT_EQ(pixels > 0, panel->DropHighlighted()) << pixels;
    return panel->DropHighlighted();
  };
  QDragEnterEvent enter(QPoint(10, 10), actions, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid, &enter);
  EXPECT_TRUE(marked(Named<app::Panel>(*form, "SourcePanel")));
  EXPECT_FALSE(marked(Named<app::Panel>(*form, "TargetPanel")));
  QDragMoveEvent across(QPoint(half + 10, 10), actions, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(grid, &across);
  EXPECT_FALSE(marked(Named<app::Panel>(*form, "SourcePanel")));
  EXPECT_TRUE(marked(Named<app::Panel>(*form, "TargetPanel")));
  QDragLeaveEvent leave;
  QApplication::sendEvent(grid, &leave);
  EXPECT_FALSE(marked(Named<app::Panel>(*form, "SourcePanel")));
  EXPECT_FALSE(marked(Named<app::Panel>(*form, "TargetPanel")));
  // A refused drag marks nothing; a drop takes the mark away.
  QDragEnterEvent refused(QPoint(10, 10), actions, &web, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Named<app::Panel>(*form, "SourcePanel"), &refused);
  EXPECT_FALSE(marked(Named<app::Panel>(*form, "SourcePanel")));
  ASSERT_TRUE(
      DropOn(Named<app::Panel>(*form, "TargetPanel"), QPoint(100, 10), {Uri(source.path())}));
  EXPECT_FALSE(marked(Named<app::Panel>(*form, "TargetPanel")));
}

TEST_F(DropTest, AFolderNameThatIsNotUtf8KeepsItsExactBytes) {
  const std::string odd = source.Dir("caf\xe9 \xff%");
  WriteFile(odd + "/x.txt", "");
  ASSERT_TRUE(DropOn(Named<app::Panel>(*form, "SourcePanel"), QPoint(100, 10), {Uri(odd)}));
  EXPECT_EQ(form->SideSpec(Side::kSource), odd + "/*.*");
  EXPECT_EQ(form->SourceList().Count(), 1u);
}

TEST_F(DesktopTest, AFileCellsToolTipGivesItsFullNameDateTimeAndSize) {
  const std::string long_name = std::string(60, 'n') + " <b>tagged<i>.txt";
  source.File(long_name, std::string(2048, 'x'));
  source.SetTime(long_name, LocalSeconds(1998, 1, 12, 11, 40, 0));
  target.File("empty.txt");
  target.SetTime("empty.txt", LocalSeconds(2001, 9, 30, 23, 59, 0));
  OpenBoth();
  auto tip_at = [&](int col, int row) {
    // A tip goes after a short delay; the next one is read once it has.
    QToolTip::hideText();
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 60000));
    const QPoint at = CellArea(col, row).center();
    QHelpEvent help(QEvent::ToolTip, at, Grid()->mapToGlobal(at));
    QApplication::sendEvent(Grid(), &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };
  const int row = RowOf(long_name);
  EXPECT_EQ(tip_at(1, row).toStdString(),
            "<p style='white-space:pre'>" + std::string(60, 'n') +
                " &lt;b&gt;tagged&lt;i&gt;.txt<br>01/12/1998 11:40a<br>2,048 bytes</p>");
  const int empty_row = RowOf("empty.txt");
  EXPECT_EQ(tip_at(3, empty_row).toStdString(), "empty.txt\n09/30/2001 11:59p\n0 bytes");
  // No tip where there is no file: the placeholder across from a one-sided file, a mark cell.
  EXPECT_EQ(tip_at(3, row), QString());
  EXPECT_EQ(tip_at(0, row), QString());
}

TEST_F(DesktopTest, ALongCaptionNeverRunsUnderTheFolderButton) {
  app::Panel* panel = Named<app::Panel>(*form, "SourcePanel");
  const QRect button = Named<app::SpeedButton>(*form, "SpeedSourceBtn")->geometry();
  auto own_painting = [&] {
    QImage image(panel->size(), QImage::Format_RGB32);
    panel->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return image;
  };
  for (const std::string& spec :
       {std::string("/tmp/") + std::string(200, 'x') + "/*.*", std::string("/tmp/*.*")}) {
    SCOPED_TRACE(spec.size());
    form->SetSideSpec(Side::kSource, spec);
    const QImage image = own_painting();
    // Inside the bevels the button's strip is bare; the caption is drawn.
    EXPECT_EQ(CountPixels(image, button.adjusted(0, 0, 2, 0), IsInk), 0);
    EXPECT_GT(CountPixels(image, panel->CaptionArea(), IsInk), 0);
    // Centred in the panel, as ever.
    const QRect area = panel->CaptionArea();
    EXPECT_EQ(area.left() + area.right(), panel->rect().left() + panel->rect().right());
  }
  // The short one keeps its place in the middle; the long one is cut in its middle.
  EXPECT_EQ(panel->toolTip().toStdString(), "/tmp/*.*");
}

// Every menu item (the recent list's own too) and the desktop's additions are described.
TEST_F(DesktopTest, TheHelpFileDescribesEveryMenuItemAndTheNewWays) {
  form->RememberComparison();  // nothing: no sides yet
  form->OpenSides(source.Spec(), target.Spec());
  form->RememberComparison();  // so that Clear List is there
  Named<QAction>(*form, "Contents1")->trigger();
  ASSERT_NE(form->Help(), nullptr);
  ASSERT_TRUE(form->Help()->Loaded());
  const QString text = form->Help()->Browser()->toPlainText();
  std::vector<QString> topics;
  for (QMenu* menu : {Named<QMenu>(*form, "File1"), Named<QMenu>(*form, "RecentComparisons1"),
                      Named<QMenu>(*form, "Help1")}) {
    for (QAction* a : menu->actions()) {
      // The pairs themselves are no topic.
      if (a->isSeparator() ||
          a->objectName().contains(QRegularExpression(QStringLiteral("^Recent[0-9]"))))
        continue;
      topics.push_back(a->text().remove(QLatin1Char('&')).remove(QStringLiteral("...")));
    }
  }
  for (const char* extra :
       {"F5", "Ctrl+L", "Home", "Type or paste a folder", "dirtwin32.conf", "XDG_CONFIG_HOME",
        "Drag a folder", "tool tip", "screen reader", "Try 'dirtwin32 --help'.", "--mode=MODE",
        "Dirtwin32 listing", "All files (*)", "Text files (*.txt)"}) {
    topics.push_back(QString::fromUtf8(extra));
  }
  for (const QString& topic : topics) {
    EXPECT_TRUE(text.contains(topic, Qt::CaseInsensitive)) << topic.toStdString();
  }
}

// The portal's theme is asked for on GNOME and KDE only, and never over the user's own choice.
TEST(DesktopPortal, IsPreferredOnGnomeAndKdeUnlessAThemeIsChosen) {
  struct Case {
    const char* desktop;  // nullptr: unset
    const char* theme;    // nullptr: unset
    const char* after;    // nullptr: still unset
  };
  const std::vector<Case> cases = {
      {"GNOME", nullptr, "xdgdesktopportal"},
      {"ubuntu:GNOME", nullptr, "xdgdesktopportal"},
      {"KDE", "", "xdgdesktopportal"},
      {"XFCE", nullptr, nullptr},
      {"GNOME-Flashback", nullptr, nullptr},
      {nullptr, nullptr, nullptr},
      {"KDE", "gtk3", "gtk3"},
  };
  for (const Case& c : cases) {
    const ScopedEnv desktop("XDG_CURRENT_DESKTOP", c.desktop);
    const ScopedEnv theme_before("QT_QPA_PLATFORMTHEME", c.theme);
    app::PreferDesktopPortal();
    const char* theme = std::getenv("QT_QPA_PLATFORMTHEME");
    EXPECT_EQ(theme ? std::string(theme) : "(unset)", c.after ? c.after : "(unset)")
        << (c.desktop ? c.desktop : "(unset)");
  }
}

}  // namespace
}  // namespace dirtwin::testing
