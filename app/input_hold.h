// Holds off the user's input for as long as it lives, so a long piece of work that lets the
// window paint still finishes before any command runs; painting, resizing and closing go on.
#pragma once

#include <QObject>
#include <functional>

namespace dirtwin::app {

class InputHold : public QObject {
 public:
  // The cursor shows the wait; where on_escape is given, the Esc key calls it (to cancel the
  // work) instead of being held off with the rest.
  explicit InputHold(Qt::CursorShape cursor = Qt::WaitCursor, std::function<void()> on_escape = {});
  ~InputHold() override;
  InputHold(const InputHold&) = delete;
  InputHold& operator=(const InputHold&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> on_escape_;
};

}  // namespace dirtwin::app
