// The name comparison: locale-aware, case ignored, accents kept (ICU, strength secondary).
#pragma once

#include <string>
#include <string_view>

namespace dirtwin::platform {

// Wraps one ICU collator. Sort keys compare with memcmp / std::string::compare exactly as the
// collator compares the texts. Not thread-safe; Clone() gives each thread its own.
class NameCollator {
 public:
  // The collator of ICU's default locale (which follows LC_ALL/LANG); root under C or POSIX.
  NameCollator();
  // The collator of a named locale ("de_DE", "", "C" meaning root).
  explicit NameCollator(const std::string& locale_name);
  ~NameCollator();
  NameCollator(const NameCollator&) = delete;
  NameCollator& operator=(const NameCollator&) = delete;
  NameCollator(NameCollator&& other) noexcept;

  NameCollator Clone() const;

  // The sort key of a UTF-8 text; invalid bytes count as U+FFFD, and a text that has some
  // is equal only to texts with the same invalid bytes.
  std::string SortKey(std::string_view utf8) const;
  // Appends the sort key (without its terminating zero) to out; true when it was made from the
  // ASCII weights, as KeysWithoutIcu tells.
  bool AppendSortKey(std::string_view utf8, std::string& out) const;
  // Whether the key of the text is made from the collator's ASCII weights, without ICU: the
  // same bytes ICU would give, only sooner.
  bool KeysWithoutIcu(std::string_view utf8) const;
  // The order of the sort keys of two texts that both key without ICU (<0, 0, >0, as memcmp
  // orders the keys), without making the keys; safe on any thread, as no scratch is used.
  int CompareAsciiKeys(std::string_view a, std::string_view b) const;
  // Appends the key of a text that keys without ICU; safe on any thread, as CompareAsciiKeys.
  void AppendAsciiKey(std::string_view ascii, std::string& out) const;

 private:
  struct Impl;
  explicit NameCollator(Impl* impl);
  Impl* impl_;
};

// The collator of the process, made once.
const NameCollator& DefaultCollator();

}  // namespace dirtwin::platform
