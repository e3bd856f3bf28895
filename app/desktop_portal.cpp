/*
 * Chooses Qt's platform theme through the process environment: a non-empty value already there
 * wins, else a GNOME or KDE entry in the desktop list selects the portal's theme.
 */
#include "app/desktop_portal.h"

#include <cstdlib>
#include <string_view>

namespace dirtwin::app {

void PreferDesktopPortal() {
  const char* chosen = std::getenv("QT_QPA_PLATFORMTHEME");
  if (chosen && *chosen) return;
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  if (!desktops) return;
  // A colon-separated list, such as "ubuntu:GNOME".
  std::string_view rest(desktops);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view name = rest.substr(0, colon);
    if (name == "GNOME" || name == "KDE") {
      ::setenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal", 1);
      return;
    }
    // With no colon left the whole rest goes, which ends the loop.
    rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
  }
}

}  // namespace dirtwin::app
