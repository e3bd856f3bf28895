// The colour of the newer file of a pair on a cell's ground, and the contrast measure it keeps.
#pragma once

#include <QColor>

namespace dirtwin::app {

// The contrast that text needs against its ground (the WCAG AA level for normal text).
inline constexpr double kTextContrast = 4.5;

// A colour's relative luminance, 0 (black) to 1 (white), as the WCAG defines it over sRGB.
double RelativeLuminance(const QColor& colour);
// The WCAG contrast ratio of two colours, 1 to 21, whichever is the lighter.
double ContrastRatio(const QColor& a, const QColor& b);
// A ground on which white text stands out more than black text does.
bool IsDarkGround(const QColor& ground);

// Pure blue wherever it reaches kTextContrast against the ground. Elsewhere the blue nearest to
// it that does: lightened towards white on a dark ground, darkened towards black on a mid-tone
// ground of a dark theme. A light theme's mid-tone ground (its highlight) keeps pure blue, as
// the program has always drawn it there.
QColor NewerFileColour(const QColor& ground, bool dark_theme);

}  // namespace dirtwin::app
