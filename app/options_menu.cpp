/*
 * Finds the menu bar's Options menu by object name, or creates it before the given Help menu, else
 * at the end.
 */
#include "app/options_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace dirtwin::app {

QMenu* OptionsMenuOf(QMenuBar& bar, QMenu* help_menu) {
  if (auto* menu = bar.findChild<QMenu*>(QStringLiteral("Options1"), Qt::FindDirectChildrenOnly)) {
    return menu;
  }
  auto* menu = new QMenu(QStringLiteral("&Options"), &bar);
  // Later calls find the menu by this name.
  menu->setObjectName(QStringLiteral("Options1"));
  menu->menuAction()->setObjectName(QStringLiteral("Options1Action"));
  if (help_menu) {
    bar.insertMenu(help_menu->menuAction(), menu);
  } else {
    bar.addMenu(menu);
  }
  return menu;
}

}  // namespace dirtwin::app
