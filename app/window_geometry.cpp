#include "app/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtEndian>
#include <algorithm>
#include <optional>

namespace dirtwin::app {
namespace {

// The layout QWidget::saveGeometry writes: a magic number, the major and minor version, the
// frame and normal rectangles (left, top, right, bottom), the screen's number, the maximized and
// full-screen flags, then (from version 2 on) the width of the screen it was saved on.
constexpr quint32 kGeometryMagic = 0x1D9D0CB;
constexpr qsizetype kGeometryMajorAt = 4;
constexpr qsizetype kGeometryFrameAt = 8;
constexpr qsizetype kGeometryNormalAt = 24;
constexpr qsizetype kGeometryScreenAt = 40;
constexpr qsizetype kGeometryScreenWidthAt = 46;
// Wider window frames than this are not taken from a saved geometry.
constexpr int kMaxFrameMargin = 200;

// A geometry as if saved on the screen it is restored to, that screen, and the window frame's
// margins as the geometry has them.
struct ScreenGeometry {
  QByteArray geometry;
  const QScreen* screen;
  QMargins frame;
};

// Qt declines a geometry saved on a screen more than 25 % wider or narrower (a laptop with and
// without its monitor, another scale), though nothing in it is damaged; told it was this
// screen, it restores it. Nothing for bytes that are no saved geometry.
std::optional<ScreenGeometry> ForThisScreen(const QByteArray& geometry) {
  if (geometry.size() < kGeometryScreenWidthAt + 4) return std::nullopt;
  const char* bytes = geometry.constData();
  const quint16 major = qFromBigEndian<quint16>(bytes + kGeometryMajorAt);
  if (qFromBigEndian<quint32>(bytes) != kGeometryMagic || major < 2 || major > 3) {
    return std::nullopt;
  }
  // The screen Qt restores to: the saved one, or the first where there are fewer now.
  const QList<QScreen*> screens = QGuiApplication::screens();
  const qint32 number = qFromBigEndian<qint32>(bytes + kGeometryScreenAt);
  const QScreen* screen = screens.value(number < screens.size() ? number : 0, nullptr);
  if (!screen) return std::nullopt;
  auto at = [&](qsizetype offset) { return qFromBigEndian<qint32>(bytes + offset); };
  auto margin = [](qint64 m) {
    return static_cast<int>(std::clamp<qint64>(m, 0, kMaxFrameMargin));
  };
  const QMargins frame(margin(qint64(at(kGeometryNormalAt)) - at(kGeometryFrameAt)),
                       margin(qint64(at(kGeometryNormalAt + 4)) - at(kGeometryFrameAt + 4)),
                       margin(qint64(at(kGeometryFrameAt + 8)) - at(kGeometryNormalAt + 8)),
                       margin(qint64(at(kGeometryFrameAt + 12)) - at(kGeometryNormalAt + 12)));
  QByteArray fitted = geometry;
  qToBigEndian<qint32>(screen->geometry().width(), fitted.data() + kGeometryScreenWidthAt);
  return ScreenGeometry{fitted, screen, frame};
}

// The window, frame and all, within the screen's free area: no larger, and moved in where it
// reaches out. A maximized or full-screen window is the screen's already.
void FitToScreen(QWidget& window, const QScreen& screen, const QMargins& frame) {
  if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  const QRect area = screen.availableGeometry();
  const QRect before = window.geometry().marginsAdded(frame);
  QRect outer(before.topLeft(),
              window.size().boundedTo(area.size().shrunkBy(frame)).grownBy(frame));
  outer.moveLeft(std::clamp(outer.left(), area.left(),
                            std::max(area.left(), area.right() - outer.width() + 1)));
  outer.moveTop(std::clamp(outer.top(), area.top(),
                           std::max(area.top(), area.bottom() - outer.height() + 1)));
  if (outer.size() != before.size()) window.resize(outer.size().shrunkBy(frame));
  // A window's position is its frame's.
  if (outer.topLeft() != before.topLeft()) window.move(outer.topLeft());
}

}  // namespace

bool RestoreSavedGeometry(QWidget& window, const QByteArray& geometry) {
  if (window.restoreGeometry(geometry)) return true;
  const std::optional<ScreenGeometry> fitted = ForThisScreen(geometry);
  if (!fitted || !window.restoreGeometry(fitted->geometry)) return false;
  FitToScreen(window, *fitted->screen, fitted->frame);
  return true;
}

}  // namespace dirtwin::app
