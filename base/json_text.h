// Texts for machine-readable output: names that may not be UTF-8 written so that every reader
// takes them and no byte is lost, JSON strings and base64.
#pragma once

#include <string>
#include <string_view>

namespace dirtwin::base {

bool IsValidUtf8(std::string_view text);

// The text with each invalid byte as U+FFFD: a text every reader of UTF-8 takes.
std::string ShownName(std::string_view name);

// Standard base64 with padding, and back; false for anything that is not base64.
std::string Base64(std::string_view bytes);
bool FromBase64(std::string_view text, std::string& bytes);

// The text as a JSON string with its quotes, control characters escaped; the text's own bytes
// otherwise, so valid UTF-8 in is valid JSON out.
void AppendJsonString(std::string& out, std::string_view text);
std::string JsonString(std::string_view text);

}  // namespace dirtwin::base
