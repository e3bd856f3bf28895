// What a drag from a file manager names: one local folder, or the folder of one local file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dirtwin::app {

// The local path of a file URI ("file:///home/ann/a%20b"), its percent escapes decoded to their
// exact bytes; nothing for another scheme, another host, a query or fragment, a bad escape or
// an escaped zero byte.
std::optional<std::string> LocalPathOfUri(std::string_view uri);

// The folder that a text/uri-list names: its one URI (comments and blank lines aside) as a
// local path; the path itself when it is a folder, else the folder holding it. Nothing for no
// URI or more than one, a path that names nothing, or one too long to list.
std::optional<std::string> DroppedFolder(std::string_view uri_list);

}  // namespace dirtwin::app
