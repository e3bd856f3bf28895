/*
 * Watches the two headers and the grid through one event filter and turns drops on them into
 * FolderDropped signals. Enter, move and drop events share one path: the widget or the pointer's x
 * gives the side, the URI list gives the folder, and the event is accepted or refused. An accepted
 * drop clears the frame and emits the signal inside the command guard, while a drag only frames
 * the header.
 */
#include "app/drop_target.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>
#include <string_view>

#include "app/dropped_folder.h"
#include "app/panel.h"
#include "platform/command_guard.h"

namespace dirtwin::app {
namespace {

// Link, else copy: a drop is never taken as a move, which would let the file manager remove
// what was dropped.
Qt::DropAction ActionFor(const QDropEvent& drop) {
  if (drop.possibleActions() & Qt::LinkAction) return Qt::LinkAction;
  if (drop.possibleActions() & Qt::CopyAction) return Qt::CopyAction;
  return Qt::IgnoreAction;
}

}  // namespace

DropTarget::DropTarget(Panel& source_header, Panel& target_header, QWidget& grid, QObject* parent)
    : QObject(parent), source_header_(source_header), target_header_(target_header), grid_(grid) {
  for (QWidget* zone :
       {static_cast<QWidget*>(&source_header_), static_cast<QWidget*>(&target_header_), &grid_}) {
    zone->setAcceptDrops(true);
    zone->installEventFilter(this);
  }
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  const bool zone = watched == &source_header_ || watched == &target_header_ || watched == &grid_;
  // A leave event is no QDropEvent, so it is dealt with before the cast below.
  if (zone && type == QEvent::DragLeave) {
    Highlight(std::nullopt);
    return false;
  }
  const bool drag = type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
  if (!drag || !zone) return QObject::eventFilter(watched, event);
  // Drag enter and drag move events derive from QDropEvent, so one cast serves the three types.
  auto* drop = static_cast<QDropEvent*>(event);
  core::Side side = watched == &target_header_ ? core::Side::kTarget : core::Side::kSource;
  // The grid's halves: a point left of the source header's edge is the source's.
  if (watched == &grid_ && drop->position().toPoint().x() >= source_header_.width()) {
    side = core::Side::kTarget;
  }
  const QByteArray uris = drop->mimeData()->data(QStringLiteral("text/uri-list"));
  // Worked out afresh on every move, file system checks included.
  const std::optional<std::string> folder =
      DroppedFolder(std::string_view(uris.constData(), static_cast<size_t>(uris.size())));
  const Qt::DropAction action = ActionFor(*drop);
  // Refused: the cursor says so and nothing is done.
  if (!folder || action == Qt::IgnoreAction) {
    Highlight(std::nullopt);
    drop->ignore();
    return true;
  }
  drop->setDropAction(action);
  drop->accept();
  if (type == QEvent::Drop) {
    Highlight(std::nullopt);
    platform::RunCommand([&] { emit FolderDropped(side, *folder); });
  } else {
    Highlight(side);
  }
  return true;
}

void DropTarget::Highlight(std::optional<core::Side> side) {
  // An empty optional equals neither side, so nullopt clears both frames, and a side given clears
  // the other's.
  source_header_.SetDropHighlighted(side == core::Side::kSource);
  target_header_.SetDropHighlighted(side == core::Side::kTarget);
}

}  // namespace dirtwin::app
