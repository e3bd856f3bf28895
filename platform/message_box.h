// The message-box service: one replaceable handler shows every box the program raises.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dirtwin::platform {

// kRepeated: a failure whose cause has failed a file before in the same command; OK skips the
// rest like it ("Skip All Like This"), Cancel stops the command.
enum class BoxKind { kError, kInformation, kConfirmation, kRepeated };
enum class BoxAnswer { kOk, kCancel };

// A box to show; a '\r' in text is a line break.
struct BoxRequest {
  BoxKind kind;
  std::string text;
};

using MessageBoxHandler = std::function<BoxAnswer(const BoxRequest&)>;

// Installs the handler (the window installs one that shows QMessageBox, tests one that records).
// Returns the handler it replaces.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// Shows a box through the installed handler; with none installed, writes to stderr and answers
// kCancel, so nothing destructive goes on unconfirmed.
BoxAnswer ShowMessageBox(BoxKind kind, std::string_view text);

}  // namespace dirtwin::platform
