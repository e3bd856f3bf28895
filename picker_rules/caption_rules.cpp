#include "picker_rules/caption_rules.h"

#include <algorithm>
#include <vector>

#include "base/ascii.h"
#include "base/path_parts.h"
#include "base/utf8.h"

namespace dirtwin::picker {

std::string LimitMask(std::string_view mask) {
  return std::string(mask.substr(0, base::Utf8Offset(mask, kMaskMaxChars)));
}

CaptionParts SplitCaption(std::string_view caption) {
  const base::SpecParts spec = base::SplitSpec(caption);
  CaptionParts parts;
  parts.mask = LimitMask(spec.last);
  std::string_view directory = spec.directory;
  // "/a/" loses its '/', the root keeps it, and "/a//" is left alone as the rule for a
  // separator doubled before the end says.
  if (directory.size() >= 2 && directory[directory.size() - 2] != '/') {
    directory.remove_suffix(1);
  }
  if (PathFits(directory)) parts.initial_directory = std::string(directory);
  return parts;
}

std::string ComposeCaption(std::string_view path, std::string_view mask) {
  std::string caption(path);
  if (caption.empty() || caption.back() != '/') caption += '/';
  caption += mask;
  return caption;
}

std::string SelectionPath(std::string_view initial_directory) {
  return std::string(base::WithoutTrailingSlashes(initial_directory));
}

namespace {

// "%41" becomes "A"; a '%' that starts no escape stays as it is.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] == '%' && pos + 2 < text.size() && base::HexDigitValue(text[pos + 1]) >= 0 &&
        base::HexDigitValue(text[pos + 2]) >= 0) {
      out += static_cast<char>(base::HexDigitValue(text[pos + 1]) * 16 +
                               base::HexDigitValue(text[pos + 2]));
      pos += 2;
    } else {
      out += text[pos];
    }
  }
  return out;
}

// "/a//b/./c/../d/" becomes "/a/b/d"; ".." at the root stays at the root.
std::string Normalized(std::string_view absolute) {
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos < absolute.size()) {
    const size_t end = std::min(absolute.find('/', pos), absolute.size());
    const std::string_view part = absolute.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return "/";
  std::string out;
  for (const std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out;
}

}  // namespace

std::string ResolveTypedPath(std::string_view typed, std::string_view base, std::string_view home) {
  std::string path;
  constexpr std::string_view kFileScheme = "file://";
  if (typed.substr(0, kFileScheme.size()) == kFileScheme) {
    std::string_view rest = typed.substr(kFileScheme.size());
    constexpr std::string_view kLocalHost = "localhost";
    if (rest.substr(0, kLocalHost.size()) == kLocalHost) rest.remove_prefix(kLocalHost.size());
    if (rest.empty() || rest.front() != '/') return {};
    path = PercentDecoded(rest);
  } else if (typed == "~" || typed.substr(0, 2) == "~/") {
    if (home.empty() || home.front() != '/') return {};
    path = std::string(home) + std::string(typed.substr(1));
  } else if (!typed.empty() && typed.front() == '/') {
    path = std::string(typed);
  } else {
    if (typed.empty() || base.empty() || base.front() != '/') return {};
    path = std::string(base) + "/" + std::string(typed);
  }
  // No file-system call takes a zero byte: it would end the path early, at another folder.
  if (path.find('\0') != std::string::npos) return {};
  return Normalized(path);
}

void FitMaskInput(std::string& text, size_t& cursor) {
  std::string kept;
  kept.reserve(text.size());
  size_t new_cursor = 0;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    if (text[pos] == '/') continue;
    if (pos < cursor) ++new_cursor;
    kept += text[pos];
  }
  text = std::move(kept);
  cursor = new_cursor;

  const size_t count = base::Utf8CharCount(text);
  if (count <= kMaskMaxChars) return;
  // Drop the excess from just before the cursor, where an insertion ends.
  std::vector<size_t> starts;
  for (size_t pos = 0; pos < cursor; pos += base::Utf8CharLength(text, pos)) starts.push_back(pos);
  size_t excess = count - kMaskMaxChars;
  const size_t drop = std::min(excess, starts.size());
  if (drop > 0) {
    const size_t from = starts[starts.size() - drop];
    text.erase(from, cursor - from);
    cursor = from;
    excess -= drop;
  }
  // Only when the cursor sat too near the start: cut the end instead.
  if (excess > 0) text = LimitMask(text);
  cursor = std::min(cursor, text.size());
}

}  // namespace dirtwin::picker
