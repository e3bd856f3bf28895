// Test helper: answers the modal dialogs a command opens, one step for each dialog in turn.
#pragma once

#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace dirtwin::testing {

class ModalScript {
 public:
  using Step = std::function<void(QWidget* dialog)>;

  // Starts watching for modal dialogs; each new one gets the next step. A dialog without a step,
  // or one left open by its step for seconds, fails the test and is rejected.
  explicit ModalScript(std::vector<Step> steps);
  ~ModalScript();
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  // The object names of the dialogs met, in order.
  const std::vector<std::string>& Seen() const { return seen_; }
  size_t StepsLeft() const { return steps_.size(); }

 private:
  void Poll();

  std::deque<Step> steps_;
  std::vector<std::string> seen_;
  QTimer timer_;
  QWidget* current_ = nullptr;
  int ticks_on_current_ = 0;
};

}  // namespace dirtwin::testing
