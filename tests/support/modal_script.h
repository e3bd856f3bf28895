// Test helper: answers the modal dialogs a command opens, one step for each dialog in turn.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QObject>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace dirtwin::testing {

class ModalScript {
 public:
  using Step = std::function<void(QWidget* dialog)>;

  // Starts watching for modal dialogs; each one shown gets the next step once its own event
  // loop runs and it is the active window, as a user meets it. A dialog without a step, or one
  // its step leaves open, fails the test and is rejected.
  explicit ModalScript(std::vector<Step> steps);
  ~ModalScript();
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  // The object names of the dialogs met, in order.
  const std::vector<std::string>& Seen() const { return seen_; }
  size_t StepsLeft() const { return steps_.size(); }

 private:
  class Watcher;
  void Shown(QWidget* modal);
  void Answer(QWidget* modal);

  std::deque<Step> steps_;
  std::vector<std::string> seen_;
  Watcher* watcher_;
};

// Runs action on the one dialog of type D that opens modally while this object lives. An action
// that leaves the dialog open gets it rejected at once, so a test can never hang on it.
template <class D>
class WhenDialogOpens {
 public:
  explicit WhenDialogOpens(std::function<void(D&)> action)
      : script_({[this, action = std::move(action)](QWidget* widget) {
          auto* dialog = qobject_cast<D*>(widget);
          ASSERT_NE(dialog, nullptr)
              << "another dialog opened: " << widget->objectName().toStdString();
          ran_ = true;
          action(*dialog);
          if (dialog->isVisible()) {
            left_open_ = true;
            dialog->reject();
          }
        }}) {}

  bool ran() const { return ran_; }
  // The action left the dialog open (and it was rejected).
  bool left_open() const { return left_open_; }

 private:
  bool ran_ = false;
  bool left_open_ = false;
  ModalScript script_;
};

}  // namespace dirtwin::testing
