// The Options menu between File and Help, which several features fill in.
#pragma once

class QMenu;
class QMenuBar;

namespace dirtwin::app {

// The menu bar's Options menu (object name "Options1"), made just before the Help menu's entry
// when there is none yet, so each feature may add its items in any order.
QMenu* OptionsMenuOf(QMenuBar& bar, QMenu* help_menu);

}  // namespace dirtwin::app
