/*
 * Turns text into a tool tip shown literally.
 */
#include "app/tool_tip.h"

#include <QTextDocument>

namespace dirtwin::app {

QString PlainToolTip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  // Escaping comes first, so the line-break tags added afterwards survive.
  return QStringLiteral("<p style='white-space:pre'>%1</p>")
      .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

}  // namespace dirtwin::app
