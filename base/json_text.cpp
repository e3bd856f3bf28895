/*
 * Prepares bytes of uncertain encoding for text output: it checks or repairs UTF-8, converts to
 * and from base64, and quotes JSON strings. The UTF-8 functions rest on Utf8Next, which moves on
 * at every call and marks an invalid byte with a value past the last code point. Repair loses the
 * invalid bytes, while base64 keeps them.
 */
#include "base/json_text.h"

#include <cstdint>
#include <cstdio>

#include "base/utf8.h"

namespace dirtwin::base {

bool IsValidUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    if (Utf8Next(text, pos) >= 0x110000u) return false;
  }
  return true;
}

std::string ShownName(std::string_view name) {
  std::string out;
  for (size_t pos = 0; pos < name.size();) {
    const size_t start = pos;
    // Each invalid byte becomes a three-byte U+FFFD, so the result can be longer than the name.
    if (Utf8Next(name, pos) >= 0x110000u) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(name.substr(start, pos - start));
    }
  }
  return out;
}

namespace {
constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string Base64(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes fill 24 bits, read out as four digits. "Ma" gives 0x4D6100 and so "TWE=", the
    // missing third byte counting as zero.
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size())
      group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kDigits[(group >> 18) & 63]);
    out.push_back(kDigits[(group >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kDigits[group & 63] : '=');
  }
  return out;
}

// Empty text succeeds with no bytes. On failure, bytes may already hold the groups decoded so far,
// so use it only after true.
bool FromBase64(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int values[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<size_t>(k)];
      if (c == '=' && last && k >= 2) {
        values[k] = 0;
        ++padding;
        continue;
      }
      // A digit after padding, or padding anywhere else, is no base64.
      if (padding > 0) return false;
      values[k] = DigitValue(c);
      if (values[k] < 0) return false;
    }
    // "TWE=" gives 0x4D6100, whose low byte is zero as one padding sign demands; "TWF=" gives
    // 0x4D6140 and is refused.
    const uint32_t group =
        static_cast<uint32_t>(values[0] << 18 | values[1] << 12 | values[2] << 6 | values[3]);
    bytes.push_back(static_cast<char>(group >> 16));
    if (padding < 2) bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (padding < 1) bytes.push_back(static_cast<char>(group & 0xFF));
    // The bits the padding stands in for must be zero, so each text has one meaning.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
      return false;
    }
  }
  return true;
}

void AppendJsonString(std::string& out, std::string_view text) {
  out.push_back('"');
  // Unsigned matters: as negative chars, bytes from 0x80 up would pass for control characters.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out.append(escape);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

std::string JsonString(std::string_view text) {
  std::string out;
  AppendJsonString(out, text);
  return out;
}

}  // namespace dirtwin::base
