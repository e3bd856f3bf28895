/*
 * Builds the help path by comparing the last dot with the last slash: "/a.d/prog" becomes
 * "/a.d/prog.HLP".
 */
#include "app/help_file.h"

namespace dirtwin::app {

QString HelpFilePath(const QString& program_path) {
  const qsizetype slash = program_path.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = program_path.lastIndexOf(QLatin1Char('.'));
  if (dot > slash + 1) return program_path.left(dot) + QStringLiteral(".HLP");
  return program_path + QStringLiteral(".HLP");
}

}  // namespace dirtwin::app
