// Tool tips that show their text as it is.
#pragma once

#include <QString>

namespace dirtwin::app {

// A tool tip that looks like markup is rendered as markup, so such a text (a file named
// "<b>x") is escaped to show as it is; line breaks stay line breaks.
QString PlainToolTip(const QString& text);

}  // namespace dirtwin::app
