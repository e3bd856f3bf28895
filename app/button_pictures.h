// The tool-bar pictures, drawn in code as small pixel pictures on a transparent ground.
#pragma once

#include <QPixmap>

namespace dirtwin::app {

QPixmap CopyPicture();       // 18 x 18: two overlapping sheets, black-edged and blue-edged
QPixmap MovePicture();       // 18 x 18: two sheets and a blue arrow arching from one to the other
QPixmap DeletePicture();     // 20 x 20: a white sheet in a grey frame, a blue bar across it
QPixmap SwapPicture();       // 16 x 16: two blue arrows, right above and left below
QPixmap MarkPicture();       // 20 x 20: a square box with a check mark
QPixmap UnMarkPicture();     // 20 x 20: an empty square box
QPixmap DirectoryPicture();  // 20 x 20: three folder cards joined by blue lines

}  // namespace dirtwin::app
