// Test program run under the fault shim, or as another user: one copy or move through the file
// primitives, inside the command wrapper. Prints each box ("box <text>", a line break in it as
// "\r") and then "result 1" or "result 0" (also when an exception ended it).
// Usage: eio_probe copy|move SOURCE DESTINATION [named] [create]
//   named   every copy through a hidden temporary name
//   create  the destination is only created, as for a one-sided row
#include <cstdio>
#include <cstring>
#include <string>

#include "fileops/fmx_utils.h"
#include "platform/command_guard.h"
#include "platform/file_services.h"
#include "platform/message_box.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  bool named = false;
  auto placement = dirtwin::platform::Placement::kReplace;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "named") == 0) named = true;
    if (std::strcmp(argv[i], "create") == 0) placement = dirtwin::platform::Placement::kCreate;
  }
  dirtwin::platform::SetUnnamedCopies(!named);
  dirtwin::platform::SetMessageBoxHandler([](const dirtwin::platform::BoxRequest& box) {
    std::string text;
    for (char c : box.text) text += c == '\r' ? std::string("\\r") : std::string(1, c);
    std::printf("box %s\n", text.c_str());
    return dirtwin::platform::BoxAnswer::kOk;
  });
  const bool moving = std::strcmp(argv[1], "move") == 0;
  bool done = false;
  dirtwin::platform::RunCommand([&] {
    done = moving ? dirtwin::fileops::MoveFileChecked(argv[2], argv[3], placement)
                  : dirtwin::fileops::CopyFileChecked(argv[2], argv[3], placement);
  });
  std::printf("result %d\n", done ? 1 : 0);
  return 0;
}
