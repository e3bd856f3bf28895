// Test helper: records every message box and answers them from a queue (OK when empty).
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "platform/message_box.h"

namespace dirtwin::testing {

class BoxRecorder {
 public:
  BoxRecorder();
  ~BoxRecorder();
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  std::vector<platform::BoxRequest> boxes;
  std::deque<platform::BoxAnswer> answers;  // next answers; OK once it runs out
  // Called with each box as it shows, to look at what stands behind it.
  std::function<void(const platform::BoxRequest&)> on_box;

 private:
  platform::MessageBoxHandler previous_;
};

}  // namespace dirtwin::testing
