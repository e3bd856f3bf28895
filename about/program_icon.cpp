#include "about/program_icon.h"

#include <QString>

// The pictures are compiled into this static library; naming its resource here keeps the
// linker from dropping them.
static void InitProgramIconResource() {
  static const bool done = [] {
    Q_INIT_RESOURCE(program_icon);
    return true;
  }();
  (void)done;
}

namespace dirtwin::about {

QIcon ProgramIcon() {
  InitProgramIconResource();
  QIcon icon;
  icon.addFile(QString::fromLatin1(kProgramIcon32), QSize(32, 32));
  icon.addFile(QString::fromLatin1(kProgramIcon16), QSize(16, 16));
  return icon;
}

}  // namespace dirtwin::about
