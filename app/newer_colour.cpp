#include "app/newer_colour.h"

#include <cmath>

namespace dirtwin::app {
namespace {

const QColor kPureBlue(0, 0, 255);

double Linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The first of 0..255 for which reaches holds; it holds at 255 and, once it holds, from there on
// (along each of the two blues below the contrast only grows past the point where it reaches).
template <class Reaches>
int FirstReaching(Reaches reaches) {
  int low = 0, high = 255;
  while (low < high) {
    const int mid = (low + high) / 2;
    if (reaches(mid)) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

}  // namespace

double RelativeLuminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * Linear(rgb.red()) + 0.7152 * Linear(rgb.green()) + 0.0722 * Linear(rgb.blue());
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkGround(const QColor& ground) {
  return ContrastRatio(ground, Qt::white) > ContrastRatio(ground, Qt::black);
}

QColor NewerFileColour(const QColor& ground, bool dark_theme) {
  if (ContrastRatio(kPureBlue, ground) >= kTextContrast) return kPureBlue;
  if (IsDarkGround(ground)) {
    // Towards white: white itself reaches more than 4.58 on any dark ground.
    const int level = FirstReaching(
        [&](int v) { return ContrastRatio(QColor(v, v, 255), ground) >= kTextContrast; });
    return QColor(level, level, 255);
  }
  if (!dark_theme) return kPureBlue;
  // Towards black, the least darkening that reaches; black reaches it on any mid-tone ground.
  const int darkening = FirstReaching(
      [&](int d) { return ContrastRatio(QColor(0, 0, 255 - d), ground) >= kTextContrast; });
  return QColor(0, 0, 255 - darkening);
}

}  // namespace dirtwin::app
