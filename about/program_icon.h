// The program's icon, in its 32 and 16 pixel pictures.
#pragma once

#include <QIcon>

namespace dirtwin::about {

// Resource paths of the two pictures.
inline constexpr const char* kProgramIcon32 = ":/icons/dirtwin32-32.png";
inline constexpr const char* kProgramIcon16 = ":/icons/dirtwin32-16.png";

QIcon ProgramIcon();

}  // namespace dirtwin::about
