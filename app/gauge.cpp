/*
 * Holds a maximum and a progress value and paints them as a bar with a percentage. SetProgress
 * keeps the value between 0 and the maximum, and SetMaxValue runs it again after a change, so the
 * percentage and the bar's width never pass the full gauge.
 */
#include "app/gauge.h"

#include <QPainter>
#include <algorithm>

namespace dirtwin::app {

// paintEvent fills the whole rectangle itself, so Qt need not erase the background first.
Gauge::Gauge(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void Gauge::SetMaxValue(int64_t max_value) {
  max_value_ = max_value;
  // A lower maximum pulls the progress down with it: 80 of 100 becomes 50 of 50.
  SetProgress(progress_);
  update();
}

void Gauge::SetProgress(int64_t progress) {
  int64_t clamped = std::clamp<int64_t>(progress, 0, std::max<int64_t>(max_value_, 0));
  if (clamped == progress_) return;
  progress_ = clamped;
  update();
}

int Gauge::PercentDone() const {
  if (max_value_ <= 0) return 0;
  // Wide enough that progress * 100 never overflows, so the floor is exact for any maximum.
  __extension__ using Wide = __int128;
  // Rounded down: 2 of 3 gives 66, and 100 appears only when the progress reaches the maximum.
  return static_cast<int>(static_cast<Wide>(progress_) * 100 / max_value_);
}

void Gauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect frame = rect();
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  p.drawRect(frame.adjusted(0, 0, -1, -1));
  QRect inside = frame.adjusted(1, 1, -1, -1);
  int percent = PercentDone();
  int bar = max_value_ > 0 ? static_cast<int>(static_cast<double>(progress_) /
                                              static_cast<double>(max_value_) * inside.width())
                           : 0;
  QRect done(inside.left(), inside.top(), bar, inside.height());
  QRect rest(inside.left() + bar, inside.top(), inside.width() - bar, inside.height());
  p.fillRect(done, Qt::black);
  p.fillRect(rest, Qt::white);
  // The text reads black on the white part and white on the black bar.
  const QString text = QString::number(percent) + QLatin1Char('%');
  p.setFont(font());
  p.setClipRect(rest);
  p.setPen(Qt::black);
  p.drawText(inside, Qt::AlignCenter, text);
  p.setClipRect(done);
  p.setPen(Qt::white);
  p.drawText(inside, Qt::AlignCenter, text);
}

}  // namespace dirtwin::app
