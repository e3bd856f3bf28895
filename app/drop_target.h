// Folders dropped on the window: on a side's header, or on the grid's half of a side. The
// header of the side a drag would land on is framed in the highlight colour meanwhile.
#pragma once

#include <QObject>
#include <optional>
#include <string>

#include "core/side.h"

class QEvent;
class QWidget;

namespace dirtwin::app {

class Panel;

class DropTarget final : public QObject {
  Q_OBJECT

 public:
  // Takes drops on the two headers and on the grid, which are split at the source header's
  // right edge.
  DropTarget(Panel& source_header, Panel& target_header, QWidget& grid, QObject* parent = nullptr);

 signals:
  // A folder (or the folder of a file) was dropped on a side.
  void FolderDropped(core::Side side, const std::string& folder);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Marks the header of the side a drag would land on; none for nullopt.
  void Highlight(std::optional<core::Side> side);

  Panel& source_header_;
  Panel& target_header_;
  QWidget& grid_;
};

}  // namespace dirtwin::app
