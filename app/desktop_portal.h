// The desktop's own dialogs through its XDG portal, where the desktop has one.
#pragma once

namespace dirtwin::app {

// On GNOME and KDE, unless the user chose a platform theme, asks Qt for the portal's theme
// (which keeps the desktop's look and lends the desktop's own file dialog). Call it before the
// application object is made; without the theme's plugin Qt goes on with its usual choice.
void PreferDesktopPortal();

}  // namespace dirtwin::app
