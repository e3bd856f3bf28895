/*
 * Installs a message box handler for the object's lifetime: it records each box, runs on_box, then
 * takes the next queued answer; destruction restores the previous handler.
 */
#include "tests/support/box_recorder.h"

namespace dirtwin::testing {

BoxRecorder::BoxRecorder() {
  previous_ = platform::SetMessageBoxHandler([this](const platform::BoxRequest& request) {
    boxes.push_back(request);
    if (on_box) on_box(request);
    if (answers.empty()) return platform::BoxAnswer::kOk;
    platform::BoxAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  });
}

BoxRecorder::~BoxRecorder() { platform::SetMessageBoxHandler(previous_); }

}  // namespace dirtwin::testing
