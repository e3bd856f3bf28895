#include "app/input_hold.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <utility>

namespace dirtwin::app {

InputHold::InputHold(Qt::CursorShape cursor, std::function<void()> on_escape)
    : on_escape_(std::move(on_escape)) {
  qApp->installEventFilter(this);
  QApplication::setOverrideCursor(cursor);
}

InputHold::~InputHold() {
  QApplication::restoreOverrideCursor();
  qApp->removeEventFilter(this);
}

// The event comes to the window before the widget under it, so the place decides, not the
// object the event is sent to.
bool InputHold::OnClickable(QPoint global) const {
  return clickable_ && clickable_->isVisible() &&
         clickable_->rect().contains(clickable_->mapFromGlobal(global));
}

bool InputHold::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // Taken by the focus widget, so no shortcut fires; the key press itself is eaten next.
      event->accept();
      return true;
    case QEvent::KeyPress:
      if (on_escape_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) on_escape_();
      return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      return !OnClickable(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::InputMethod:
      return true;
    default:
      return false;
  }
}

}  // namespace dirtwin::app
