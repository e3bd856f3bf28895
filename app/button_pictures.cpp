#include "app/button_pictures.h"

#include <QPainter>
#include <QPolygon>

namespace dirtwin::app {
namespace {

const QColor kBlue(0, 0, 255);
const QColor kGrey(128, 128, 128);
const QColor kSilver(192, 192, 192);
const QColor kYellow(255, 255, 0);

QPixmap Blank(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// A sheet of paper: white inside a 1-pixel edge, a folded top-right corner, three text lines.
void Sheet(QPainter& p, int x, int y, int w, int h, const QColor& edge) {
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(x, y, w, h);
  p.setBrush(Qt::NoBrush);
  p.setPen(edge);
  const int fold = 3;
  QPolygon outline;
  outline << QPoint(x, y) << QPoint(x + w - fold, y) << QPoint(x + w, y + fold)
          << QPoint(x + w, y + h) << QPoint(x, y + h);
  p.drawPolygon(outline);
  p.drawLine(x + w - fold, y, x + w - fold, y + fold);
  p.drawLine(x + w - fold, y + fold, x + w, y + fold);
  p.setPen(kSilver);
  for (int line = y + 4; line < y + h - 1; line += 2) p.drawLine(x + 2, line, x + w - 2, line);
}

void Box(QPainter& p) {
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(3, 3, 13, 13);
  p.setPen(kGrey);
  p.drawLine(4, 4, 15, 4);
  p.drawLine(4, 4, 4, 15);
}

// A folder card: a tab on top of a yellow body, edged black.
void Folder(QPainter& p, int x, int y) {
  p.setPen(Qt::black);
  p.setBrush(kYellow);
  p.drawRect(x, y + 1, 6, 4);
  p.drawLine(x + 1, y, x + 3, y);
}

}  // namespace

QPixmap CopyPicture() {
  QPixmap pixmap = Blank(18);
  QPainter p(&pixmap);
  Sheet(p, 1, 1, 9, 11, Qt::black);
  Sheet(p, 7, 5, 9, 11, kBlue);
  return pixmap;
}

QPixmap MovePicture() {
  QPixmap pixmap = Blank(18);
  QPainter p(&pixmap);
  Sheet(p, 1, 8, 6, 8, Qt::black);
  Sheet(p, 10, 8, 6, 8, kBlue);
  // The arch: up from the first sheet, over, and down onto the second with an arrow head.
  p.setPen(kBlue);
  p.drawLine(4, 6, 4, 3);
  p.drawLine(5, 2, 12, 2);
  p.drawLine(13, 3, 13, 4);
  p.setBrush(kBlue);
  QPolygon head;
  head << QPoint(10, 4) << QPoint(16, 4) << QPoint(13, 7);
  p.drawPolygon(head);
  return pixmap;
}

QPixmap DeletePicture() {
  QPixmap pixmap = Blank(20);
  QPainter p(&pixmap);
  p.setPen(kGrey);
  p.setBrush(Qt::white);
  p.drawRect(3, 1, 13, 17);
  p.setPen(kSilver);
  for (int line = 4; line < 9; line += 2) p.drawLine(5, line, 14, line);
  p.setPen(Qt::black);
  p.setBrush(kBlue);
  p.drawRect(1, 10, 17, 4);
  return pixmap;
}

QPixmap SwapPicture() {
  QPixmap pixmap = Blank(16);
  QPainter p(&pixmap);
  p.setPen(kBlue);
  p.setBrush(kBlue);
  // Upper arrow, pointing right.
  p.drawRect(1, 3, 8, 2);
  QPolygon right;
  right << QPoint(9, 0) << QPoint(14, 4) << QPoint(9, 8);
  p.drawPolygon(right);
  // Lower arrow, pointing left.
  p.drawRect(6, 10, 8, 2);
  QPolygon left;
  left << QPoint(6, 7) << QPoint(1, 11) << QPoint(6, 15);
  p.drawPolygon(left);
  return pixmap;
}

QPixmap MarkPicture() {
  QPixmap pixmap = Blank(20);
  QPainter p(&pixmap);
  Box(p);
  p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.drawPolyline(QPolygon() << QPoint(6, 9) << QPoint(8, 12) << QPoint(13, 6));
  return pixmap;
}

QPixmap UnMarkPicture() {
  QPixmap pixmap = Blank(20);
  QPainter p(&pixmap);
  Box(p);
  return pixmap;
}

QPixmap DirectoryPicture() {
  QPixmap pixmap = Blank(20);
  QPainter p(&pixmap);
  // The tree's lines first, so the cards sit on top of them.
  p.setPen(kBlue);
  p.drawLine(3, 6, 3, 16);
  p.drawLine(3, 10, 9, 10);
  p.drawLine(3, 16, 9, 16);
  Folder(p, 0, 0);
  Folder(p, 9, 7);
  Folder(p, 9, 13);
  return pixmap;
}

}  // namespace dirtwin::app
