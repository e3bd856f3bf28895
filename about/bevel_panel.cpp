/*
 * Paints a plain background and two nested one-pixel bevels, the inner one drawn a pixel inside
 * the outer, with the colours looked up in the widget's palette at each paint.
 */
#include "about/bevel_panel.h"

#include <QPainter>

namespace dirtwin::about {
namespace {

// One bevel along the edge of r: light above and left when raised, dark when lowered.
void DrawBevel(QPainter& p, const QRect& r, BevelPanel::Bevel bevel, const QPalette& palette) {
  QColor top_left = palette.color(QPalette::Light);
  QColor bottom_right = palette.color(QPalette::Dark);
  if (bevel == BevelPanel::Bevel::kLowered) std::swap(top_left, bottom_right);
  p.setPen(top_left);
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(bottom_right);
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
}

}  // namespace

BevelPanel::BevelPanel(Bevel outer, Bevel inner, QWidget* parent)
    : QWidget(parent), outer_(outer), inner_(inner) {
  // Qt no longer erases the background before a paint, so paintEvent has to cover the whole widget
  // itself, which its fillRect does.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void BevelPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  DrawBevel(p, rect(), outer_, palette());
  DrawBevel(p, rect().adjusted(1, 1, -1, -1), inner_, palette());
}

}  // namespace dirtwin::about
