#include "app/panel.h"

#include <QPainter>
#include <algorithm>

#include "app/tool_tip.h"

namespace dirtwin::app {
namespace {

// Space between a child button and the caption.
constexpr int kCaptionGap = 2;
// Width of the frame that marks the side a drag would land on.
constexpr int kDropFrame = 2;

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
  // The whole caption on demand, for when the panel has room only for part of it.
  setToolTip(PlainToolTip(shown));
  update();
}

void Panel::SetBevels(Bevel outer, Bevel inner) {
  outer_ = outer;
  inner_ = inner;
  update();
}

void Panel::SetDropHighlighted(bool on) {
  if (on == drop_highlighted_) return;
  drop_highlighted_ = on;
  update();
}

int Panel::BorderWidth() const {
  return (outer_ == Bevel::kNone ? 0 : 1) + (inner_ == Bevel::kNone ? 0 : 1);
}

QRect Panel::CaptionArea() const {
  const int border = BorderWidth();
  const QRect inside = rect().adjusted(border, border, -border, -border);
  // The same room off both ends keeps the caption centred and clear of a button at either.
  int margin = 0;
  for (const QObject* child : children()) {
    const auto* widget = qobject_cast<const QWidget*>(child);
    if (!widget || widget->isHidden()) continue;
    const QRect g = widget->geometry();
    const bool at_left = g.center().x() < inside.center().x();
    margin = std::max(margin, at_left ? g.right() + 1 - inside.left() + kCaptionGap
                                      : inside.right() + 1 - g.left() + kCaptionGap);
  }
  margin = std::min(margin, inside.width() / 2);
  return inside.adjusted(margin, 0, -margin, 0);
}

void Panel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  QRect inside = DrawBevel(p, rect(), outer_, palette());
  inside = DrawBevel(p, inside, inner_, palette());
  if (drop_highlighted_) {
    p.setPen(QPen(palette().color(QPalette::Highlight), kDropFrame));
    p.setBrush(Qt::NoBrush);
    p.drawRect(
        inside.adjusted(kDropFrame / 2, kDropFrame / 2, -kDropFrame / 2 - 1, -kDropFrame / 2 - 1));
  }
  if (caption_.empty()) return;
  p.setPen(palette().color(QPalette::WindowText));
  p.setFont(font());
  // Too long for the panel: the middle gives way, so the root and the mask stay readable.
  const QString text = QString::fromUtf8(caption_.data(), static_cast<qsizetype>(caption_.size()));
  const QRect area = CaptionArea();
  p.setClipRect(area);
  p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine,
             p.fontMetrics().elidedText(text, Qt::ElideMiddle, area.width()));
}

}  // namespace dirtwin::app
