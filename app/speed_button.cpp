/*
 * Draws a small picture button: the style paints a push-button bevel and the pixmap goes on top of
 * it. SetGlyph stores the picture with its placement and asks for a repaint; the paint event then
 * takes the corner from GlyphOrigin.
 */
#include "app/speed_button.h"

#include <QPainter>
#include <QStyleOptionButton>

namespace dirtwin::app {

SpeedButton::SpeedButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  resize(25, 25);
}

void SpeedButton::SetGlyph(const QPixmap& glyph, GlyphLayout layout, int margin) {
  glyph_ = glyph;
  layout_ = layout;
  margin_ = margin;
  update();
}

QPoint SpeedButton::GlyphOrigin() const {
  int x = (width() - glyph_.width()) / 2;
  // The margin counts only for kTop. Centred, a 16-pixel picture in the 25-pixel button lands at
  // (25 - 16) / 2 = 4.
  int y = layout_ == GlyphLayout::kTop ? margin_ : (height() - glyph_.height()) / 2;
  return QPoint(x, y);
}

void SpeedButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QStyleOptionButton option;
  option.initFrom(this);
  option.features = QStyleOptionButton::None;
  option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
  style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
  // A pressed button shows its picture one pixel down and right, as pressed keys do.
  QPoint origin = GlyphOrigin() + (isDown() ? QPoint(1, 1) : QPoint(0, 0));
  if (isEnabled()) {
    p.drawPixmap(origin, glyph_);
  } else {
    // QIcon derives the greyed picture from the normal one.
    QIcon icon(glyph_);
    p.drawPixmap(origin, icon.pixmap(glyph_.size(), QIcon::Disabled));
  }
}

}  // namespace dirtwin::app
