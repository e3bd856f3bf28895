#include "core/file_entry.h"

#include "platform/dos_time.h"

namespace dirtwin::core {
namespace {

void AppendTwoDigits(std::string& out, int value) {
  out.push_back(static_cast<char>('0' + value / 10 % 10));
  out.push_back(static_cast<char>('0' + value % 10));
}

}  // namespace

std::string DateText(uint32_t stamp, const platform::LocaleSeparators& separators) {
  platform::DosFields f = platform::UnpackDosDateTime(stamp);
  std::string out;
  out.reserve(20);
  out.push_back(' ');
  AppendTwoDigits(out, f.month);
  out += separators.date;
  AppendTwoDigits(out, f.day);
  out += separators.date;
  AppendTwoDigits(out, f.year / 100);
  AppendTwoDigits(out, f.year % 100);
  out.push_back(' ');
  int hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
  AppendTwoDigits(out, hour12);
  out += separators.time;
  AppendTwoDigits(out, f.minute);
  out.push_back(f.hour < 12 ? 'a' : 'p');
  return out;
}

std::string SizeText(uint64_t size, const platform::LocaleSeparators& separators) {
  if (size == 0) return {};
  char digits[24];
  int count = 0;
  for (; size > 0; size /= 10) digits[count++] = static_cast<char>('0' + size % 10);
  std::string out;
  out.reserve(static_cast<size_t>(count) +
              static_cast<size_t>(count / 3) * separators.thousands.size());
  for (int i = count - 1; i >= 0; --i) {
    out.push_back(digits[i]);
    if (i > 0 && i % 3 == 0) out += separators.thousands;
  }
  return out;
}

std::string EntryText(std::string_view name, std::string_view date_text,
                      std::string_view size_text) {
  std::string out;
  out.reserve(name.size() + date_text.size() + size_text.size() + 11);
  out.push_back(' ');
  out.append(name);
  out.push_back(kLineBreak);
  out.append(date_text);
  out.append(" (");
  out.append(size_text);
  out.append(" bytes)");
  return out;
}

std::string_view EntryName(std::string_view text) {
  if (text.size() < 2) return {};
  size_t end = text.find(kLineBreak, 1);
  return text.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

}  // namespace dirtwin::core
