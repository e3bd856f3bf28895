#include "platform/name_collator.h"

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/utf8.h"

namespace dirtwin::platform {
namespace {

// The ICU locale for the process's collation locale: "de_DE.UTF-8@euro" gives "de_DE";
// C and POSIX give the root collation (ICU's en_US_POSIX would order the cases apart).
std::string IcuLocaleOf(const std::string& posix_name) {
  std::string name = posix_name.substr(0, posix_name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "";
  return name;
}

UCollator* OpenCollator(const std::string& locale_name) {
  UErrorCode status = U_ZERO_ERROR;
  std::string icu = IcuLocaleOf(locale_name);
  UCollator* collator = ucol_open(icu.c_str(), &status);
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    collator = ucol_open("", &status);
  }
  if (U_FAILURE(status) || collator == nullptr) throw std::runtime_error("cannot open a collator");
  // Secondary strength: letter case ignored, accents kept.
  ucol_setStrength(collator, UCOL_SECONDARY);
  return collator;
}

// Converts to UTF-16 with U+FFFD for invalid bytes; true when the result holds a U+FFFD.
// (Asking the converter for its count of substitutions takes it off its fast path.)
bool ToUtf16(std::string_view utf8, std::vector<UChar>& out) {
  out.resize(utf8.size() + 1);
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) length = 0;
  out.resize(static_cast<size_t>(length));
  return std::find(out.begin(), out.end(), UChar{0xFFFD}) != out.end();
}

// Every invalid byte reads as U+FFFD, so "x\xFF" and "x\xFE" would collate equal and pair
// as one file. What follows the collation key of such a name: a zero (no key holds one, so
// the order of the keys stays that of the collator) and the invalid bytes in their order.
void AppendInvalidBytes(std::string_view utf8, std::string& out) {
  size_t start = out.size();
  out.push_back('\0');
  for (size_t pos = 0; pos < utf8.size();) {
    size_t length = base::Utf8CharLength(utf8, pos);
    if (length == 1 && static_cast<unsigned char>(utf8[pos]) >= 0x80) out.push_back(utf8[pos]);
    pos += length;
  }
  if (out.size() == start + 1) out.resize(start);  // only real U+FFFD characters
}

}  // namespace

struct NameCollator::Impl {
  UCollator* collator = nullptr;
  // Scratch space reused between calls, which is why a collator belongs to one thread.
  mutable std::vector<UChar> utf16;
  ~Impl() {
    if (collator) ucol_close(collator);
  }
};

NameCollator::NameCollator() : NameCollator(std::string(std::setlocale(LC_COLLATE, nullptr))) {}

NameCollator::NameCollator(const std::string& locale_name) : impl_(new Impl) {
  impl_->collator = OpenCollator(locale_name);
}

NameCollator::NameCollator(Impl* impl) : impl_(impl) {}

NameCollator::NameCollator(NameCollator&& other) noexcept : impl_(other.impl_) {
  other.impl_ = nullptr;
}

NameCollator::~NameCollator() { delete impl_; }

NameCollator NameCollator::Clone() const {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* copy = ucol_clone(impl_->collator, &status);
  if (U_FAILURE(status) || copy == nullptr) throw std::runtime_error("cannot clone the collator");
  Impl* impl = new Impl;
  impl->collator = copy;
  return NameCollator(impl);
}

void NameCollator::AppendSortKey(std::string_view utf8, std::string& out) const {
  bool invalid = ToUtf16(utf8, impl_->utf16);
  const UChar* text = impl_->utf16.data();
  auto length = static_cast<int32_t>(impl_->utf16.size());
  size_t start = out.size();
  // Sort keys are rarely longer than four bytes a character; grow once when they are.
  size_t guess = static_cast<size_t>(length) * 4 + 16;
  out.resize(start + guess);
  int32_t needed =
      ucol_getSortKey(impl_->collator, text, length, reinterpret_cast<uint8_t*>(out.data() + start),
                      static_cast<int32_t>(guess));
  if (needed > static_cast<int32_t>(guess)) {
    out.resize(start + static_cast<size_t>(needed));
    needed = ucol_getSortKey(impl_->collator, text, length,
                             reinterpret_cast<uint8_t*>(out.data() + start), needed);
  }
  // Drop the terminating zero: keys then order as std::string::compare orders them.
  out.resize(start + static_cast<size_t>(needed > 0 ? needed - 1 : 0));
  if (invalid) AppendInvalidBytes(utf8, out);
}

std::string NameCollator::SortKey(std::string_view utf8) const {
  std::string key;
  AppendSortKey(utf8, key);
  return key;
}

const NameCollator& DefaultCollator() {
  static const NameCollator collator;
  return collator;
}

}  // namespace dirtwin::platform
