#include "app/panel.h"

#include <QPainter>
#include <QTextDocument>

namespace dirtwin::app {
namespace {

// Draws one 1-pixel bevel around r and returns the rectangle inside it.
QRect DrawBevel(QPainter& p, QRect r, Panel::Bevel bevel, const QPalette& palette) {
  if (bevel == Panel::Bevel::kNone) return r;
  QColor top_left = palette.color(QPalette::Light);
  QColor bottom_right = palette.color(QPalette::Dark);
  if (bevel == Panel::Bevel::kLowered) std::swap(top_left, bottom_right);
  p.setPen(top_left);
  p.drawLine(r.left(), r.top(), r.right(), r.top());
  p.drawLine(r.left(), r.top(), r.left(), r.bottom());
  p.setPen(bottom_right);
  p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  p.drawLine(r.right(), r.top(), r.right(), r.bottom());
  return r.adjusted(1, 1, -1, -1);
}

}  // namespace

Panel::Panel(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void Panel::SetCaption(std::string_view caption) {
  if (caption == caption_) return;
  caption_ = std::string(caption);
  const QString shown = QString::fromUtf8(caption_.data(), static_cast<qsizetype>(caption_.size()));
  setAccessibleName(shown);
  // The whole caption on demand, for when the panel has room only for part of it. A tool tip
  // that looks like markup is rendered as markup, so such a name is escaped to show as it is.
  setToolTip(Qt::mightBeRichText(shown)
                 ? QStringLiteral("<p style='white-space:pre'>%1</p>").arg(shown.toHtmlEscaped())
                 : shown);
  update();
}

void Panel::SetBevels(Bevel outer, Bevel inner) {
  outer_ = outer;
  inner_ = inner;
  update();
}

int Panel::BorderWidth() const {
  return (outer_ == Bevel::kNone ? 0 : 1) + (inner_ == Bevel::kNone ? 0 : 1);
}

void Panel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  QRect inside = DrawBevel(p, rect(), outer_, palette());
  inside = DrawBevel(p, inside, inner_, palette());
  if (caption_.empty()) return;
  p.setPen(palette().color(QPalette::WindowText));
  p.setFont(font());
  // Too long for the panel: the middle gives way, so the root and the mask stay readable.
  const QString text = QString::fromUtf8(caption_.data(), static_cast<qsizetype>(caption_.size()));
  p.drawText(inside, Qt::AlignCenter | Qt::TextSingleLine,
             p.fontMetrics().elidedText(text, Qt::ElideMiddle, inside.width()));
}

}  // namespace dirtwin::app
