// Holds off the user's input for as long as it lives, so a long piece of work that lets the
// window paint still finishes before any command runs; painting, resizing and closing go on.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace dirtwin::app {

class InputHold : public QObject {
 public:
  // The cursor shows the wait; where on_escape is given, the Esc key calls it (to cancel the
  // work) instead of being held off with the rest.
  explicit InputHold(Qt::CursorShape cursor = Qt::WaitCursor, std::function<void()> on_escape = {});
  // Clicks on the widget (a button that cancels the work) reach it while the rest is held off.
  void LetClicksThrough(QWidget* widget) { clickable_ = widget; }
  ~InputHold() override;
  InputHold(const InputHold&) = delete;
  InputHold& operator=(const InputHold&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool OnClickable(QPoint global) const;

  std::function<void()> on_escape_;
  QPointer<QWidget> clickable_;
};

}  // namespace dirtwin::app
