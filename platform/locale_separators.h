// The user's date, time and thousands separators, with the United States ones as fallback.
#pragma once

#include <string>

namespace dirtwin::platform {

struct LocaleSeparators {
  std::string date = "/";
  std::string time = ":";
  std::string thousands = ",";
};

// The separators of the process locale (LC_ALL as setlocale left it), read once and cached.
const LocaleSeparators& CurrentSeparators();

// Forgets the cached separators, for tests that switch locales.
void ResetCurrentSeparators();

}  // namespace dirtwin::platform
