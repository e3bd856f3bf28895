/*
 * Derives the separators from the C library's locale data and keeps them in one mutex-guarded
 * cache. The first CurrentSeparators call fills it; a later setlocale shows only after
 * ResetCurrentSeparators empties it. Missing values take the defaults.
 */
#include "platform/locale_separators.h"

#include <langinfo.h>

#include <mutex>
#include <optional>
#include <string_view>

#include "base/utf8.h"

namespace dirtwin::platform {
namespace {

// The first character between two conversions of a strftime format ("%m/%d/%Y" gives "/").
std::string SeparatorOfFormat(std::string_view format, const std::string& fallback) {
  size_t pos = format.find('%');
  while (pos != std::string_view::npos && pos + 1 < format.size()) {
    // The conversion letter sits at after - 1: in "%-d.%m" that moves from 1 to 2, so the '.' at 3
    // is returned.
    size_t after = pos + 2;
    // Skip the flags and modifiers of a conversion (%Om, %Ey, %-d).
    while (after - 1 < format.size() &&
           (format[after - 1] == 'E' || format[after - 1] == 'O' || format[after - 1] == '-' ||
            format[after - 1] == '_' || format[after - 1] == '0' || format[after - 1] == '^')) {
      ++after;
    }
    if (after < format.size() && format[after] != '%' && format[after] != ' ') {
      return std::string(format.substr(after, base::Utf8CharLength(format, after)));
    }
    pos = format.find('%', after);
  }
  // Reached by a format like "%T", where nothing follows the conversion.
  return fallback;
}

LocaleSeparators FromLanginfo(const char* d_fmt, const char* t_fmt, const char* thousands) {
  LocaleSeparators defaults;
  LocaleSeparators out;
  out.date = SeparatorOfFormat(d_fmt ? d_fmt : "", defaults.date);
  out.time = SeparatorOfFormat(t_fmt ? t_fmt : "", defaults.time);
  // The "C" locale has an empty THOUSEP, which gives ",".
  out.thousands = thousands && *thousands ? thousands : defaults.thousands;
  return out;
}

std::mutex cache_mutex;
std::optional<LocaleSeparators> cache;

}  // namespace

// The reference outlives the lock and is valid only until ResetCurrentSeparators.
const LocaleSeparators& CurrentSeparators() {
  std::lock_guard lock(cache_mutex);
  if (!cache) cache = FromLanginfo(nl_langinfo(D_FMT), nl_langinfo(T_FMT), nl_langinfo(THOUSEP));
  return *cache;
}

void ResetCurrentSeparators() {
  std::lock_guard lock(cache_mutex);
  cache.reset();
}

}  // namespace dirtwin::platform
