// Where the file commands and their primitives report: the confirmation they ask for and the
// outcome of each file they refuse or fail on. The window shows boxes; tests record.
#pragma once

#include <string_view>

#include "platform/message_box.h"

namespace dirtwin::fileops {

class CommandReport {
 public:
  virtual ~CommandReport() = default;
  // A confirmation box; only kOk goes on.
  virtual platform::BoxAnswer Ask(std::string_view question) = 0;
  // An information box (a refusal, a guard) or an error box (a failure).
  virtual void Tell(platform::BoxKind kind, std::string_view text) = 0;
  // A failure whose cause failed a file before: kOk skips the rest like it, kCancel stops.
  virtual platform::BoxAnswer AskRepeated(std::string_view text) = 0;
};

// The report through the program's message boxes.
CommandReport& MessageBoxReport();

}  // namespace dirtwin::fileops
