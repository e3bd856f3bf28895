// Where the help file lives: beside the program, its extension replaced by ".HLP".
#pragma once

#include <QString>

namespace dirtwin::app {

// The program's path with the extension of its file name replaced by ".HLP", or ".HLP"
// appended where the name has none (a leading dot does not start an extension).
QString HelpFilePath(const QString& program_path);

}  // namespace dirtwin::app
