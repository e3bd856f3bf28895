// Test program run under the input/output error shim: one copy or move through the file
// primitives. Prints each box ("box <text>", a line break in it as "\r") and then
// "result 1" or "result 0". Usage: eio_probe copy|move SOURCE DESTINATION [named]
#include <cstdio>
#include <cstring>
#include <string>

#include "fileops/fmx_utils.h"
#include "platform/file_services.h"
#include "platform/message_box.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  dirtwin::platform::SetUnnamedCopies(!(argc > 4 && std::strcmp(argv[4], "named") == 0));
  dirtwin::platform::SetMessageBoxHandler([](const dirtwin::platform::BoxRequest& box) {
    std::string text;
    for (char c : box.text) text += c == '\r' ? std::string("\\r") : std::string(1, c);
    std::printf("box %s\n", text.c_str());
    return dirtwin::platform::BoxAnswer::kOk;
  });
  const bool moving = std::strcmp(argv[1], "move") == 0;
  const bool done = moving ? dirtwin::fileops::MoveFileChecked(argv[2], argv[3])
                           : dirtwin::fileops::CopyFileChecked(argv[2], argv[3]);
  std::printf("result %d\n", done ? 1 : 0);
  return 0;
}
