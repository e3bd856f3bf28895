/*
 * Keeps one process-wide handler in a function-local static, made on first use, which the setter
 * swaps and each box goes through.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <utility>

namespace dirtwin::platform {
namespace {

MessageBoxHandler& Handler() {
  static MessageBoxHandler handler;
  return handler;
}

}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

BoxAnswer ShowMessageBox(BoxKind kind, std::string_view text) {
  BoxRequest request{kind, std::string(text)};
  if (Handler()) return Handler()(request);
  // The precision bounds the print, as a string_view need not end in a zero.
  std::fprintf(stderr, "Dirtwin32: %.*s\n", static_cast<int>(text.size()), text.data());
  return BoxAnswer::kCancel;
}

}  // namespace dirtwin::platform
