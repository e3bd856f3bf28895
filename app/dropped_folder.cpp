/*
 * Turns a dropped URI list into one folder path: the list is cut into lines, its single URI is
 * decoded to raw bytes, and the result is checked against the file system. A failed test ends in
 * nullopt, so the caller gets a folder that existed when it was checked, or nothing.
 */
#include "app/dropped_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "base/ascii.h"
#include "base/path_parts.h"
#include "picker_rules/caption_rules.h"
#include "platform/file_services.h"

namespace dirtwin::app {
namespace {

// The host part of a file URI that means this machine.
bool IsThisHost(std::string_view host) {
  if (host.empty() || base::EqualIgnoringAsciiCase(host, "localhost")) return true;
  // Room for the longest host name and its closing zero.
  char name[HOST_NAME_MAX + 1] = {};
  return ::gethostname(name, sizeof name) == 0 && base::EqualIgnoringAsciiCase(host, name);
}

}  // namespace

std::optional<std::string> LocalPathOfUri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() ||
      !base::EqualIgnoringAsciiCase(uri.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  uri.remove_prefix(kScheme.size());
  const size_t slash = uri.find('/');
  if (slash == std::string_view::npos || !IsThisHost(uri.substr(0, slash))) return std::nullopt;
  const std::string_view encoded = uri.substr(slash);
  std::string path;
  path.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    // A query or fragment is not part of a file's name: such a URI is refused, never cut.
    if (c == '?' || c == '#') return std::nullopt;
    if (c != '%') {
      path += c;
      continue;
    }
    // "%20" gives 2 * 16 + 0 = 32, a space; an escape cut short by the end of the text gives -1.
    const int high = i + 1 < encoded.size() ? base::HexDigitValue(encoded[i + 1]) : -1;
    const int low = i + 2 < encoded.size() ? base::HexDigitValue(encoded[i + 2]) : -1;
    if (high < 0 || low < 0) return std::nullopt;
    const char byte = static_cast<char>(high * 16 + low);
    // A zero byte would end the path early in C calls such as stat, which would then look at
    // another name.
    if (byte == '\0') return std::nullopt;
    path += byte;
    // Passes the two digits; the loop's own step passes the percent sign.
    i += 2;
  }
  return path;
}

std::optional<std::string> DroppedFolder(std::string_view uri_list) {
  std::vector<std::string_view> uris;
  while (!uri_list.empty()) {
    const size_t end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    uri_list.remove_prefix(end == std::string_view::npos ? uri_list.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    uris.push_back(line);
  }
  if (uris.size() != 1) return std::nullopt;
  std::optional<std::string> path = LocalPathOfUri(uris.front());
  if (!path) return std::nullopt;
  std::string folder(base::WithoutTrailingSlashes(*path));
  if (!platform::IsDirectoryPath(folder)) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
    // A file stands for the folder it lies in.
    folder = std::string(base::SplitPath(folder).folder);
    if (!platform::IsDirectoryPath(folder)) return std::nullopt;
  }
  // The length tested is the folder's, not that of a dropped file's own path.
  if (!picker::PathFits(folder)) return std::nullopt;
  return folder;
}

}  // namespace dirtwin::app
