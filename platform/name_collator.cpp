#include "platform/name_collator.h"

#include <unicode/ucol.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstring>
#include <memory>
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

// The sort key of a text straight from ICU, with its terminating zero dropped.
std::string IcuKey(UCollator* collator, const std::vector<UChar>& text) {
  std::string key(text.size() * 4 + 16, '\0');
  int32_t needed =
      ucol_getSortKey(collator, text.data(), static_cast<int32_t>(text.size()),
                      reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
  if (needed > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<size_t>(needed));
    needed = ucol_getSortKey(collator, text.data(), static_cast<int32_t>(text.size()),
                             reinterpret_cast<uint8_t*>(key.data()), needed);
  }
  key.resize(needed > 0 ? static_cast<size_t>(needed) - 1 : 0);
  return key;
}

std::string IcuKey(UCollator* collator, std::string_view ascii) {
  return IcuKey(collator, std::vector<UChar>(ascii.begin(), ascii.end()));
}

}  // namespace

// Keys of ASCII names made without ICU. Under most locales an ASCII character has one
// collation element of its own, whatever stands next to it: the key of such a name is the
// primary weights of its characters one after the other, the level separator and the
// compressed run of as many common secondary weights. The weights are taken from ICU at
// start-up, and every character is tried alone, doubled and next to every other, so a
// character of a contraction ("ch" in Czech, "aa" in Danish), one with an accent-like
// secondary weight ("y" in Lithuanian) or anything else the model does not reproduce byte for
// byte goes to ICU. The keys are ICU's own bytes, so they mix with ICU's keys in one order.
class AsciiKeys {
 public:
  explicit AsciiKeys(UCollator* collator);

  bool Covers(std::string_view text) const {
    for (char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x80 || chars_[byte].size == kUnsafe) return false;
    }
    return !text.empty();
  }
  // The order of the keys of two texts that Covers, as memcmp gives it, without making them:
  // the primary weights byte by byte, then the runs of common secondary weights.
  int Compare(std::string_view a, std::string_view b) const {
    // Each character weighs the same wherever it stands: a common start weighs the same.
    const size_t common = CommonStart(a, b);
    return CompareByCharacters(a.substr(common), b.substr(common));
  }
  // Appends the key of a text that Covers.
  void Append(std::string_view text, std::string& out) const {
    size_t weighted = 0;
    for (char c : text) {
      const Char& ch = chars_[static_cast<unsigned char>(c)];
      out.append(ch.primary, ch.size);
      weighted += ch.size != 0;
    }
    out.push_back(kLevelSeparator);
    AppendCommonSecondaries(weighted, out);
  }

 private:
  static constexpr uint8_t kUnsafe = 0xFF;
  static constexpr char kLevelSeparator = 0x01;
  struct Char {
    uint8_t size = kUnsafe;  // bytes of the primary weight; 0 for an ignorable character
    char primary[4] = {};
    uint32_t order = 0;  // the weight's bytes as a big-endian number, zeros after them
  };
  // A run of n common secondary weights as ICU writes it at the end of the level: runs of 33
  // each as one middle byte, then the low byte plus what is left.
  static void AppendCommonSecondaries(size_t n, std::string& out) {
    if (n == 0) return;
    for (--n; n >= 33; n -= 33) out.push_back(0x25);
    out.push_back(static_cast<char>(0x05 + n));
  }
  static size_t CommonStart(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    for (uint64_t x, y; i + 8 <= n; i += 8) {
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) break;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
  }
  // With no weight the start of another, the first two characters that weigh differently
  // decide, and two texts whose weights are the same have as many of them: the same key.
  int CompareByCharacters(std::string_view a, std::string_view b) const {
    const char *p = a.data(), *p_end = p + a.size();
    const char *q = b.data(), *q_end = q + b.size();
    for (;;) {
      while (p != p_end && chars_[static_cast<unsigned char>(*p)].size == 0) ++p;
      while (q != q_end && chars_[static_cast<unsigned char>(*q)].size == 0) ++q;
      if (p == p_end || q == q_end) return p == p_end ? (q == q_end ? 0 : -1) : 1;
      const uint32_t x = chars_[static_cast<unsigned char>(*p++)].order;
      const uint32_t y = chars_[static_cast<unsigned char>(*q++)].order;
      if (x != y) return x < y ? -1 : 1;
    }
  }
  std::string Model(std::string_view text) const {
    std::string key;
    Append(text, key);
    return key;
  }
  void TakeSingles(UCollator* collator);
  void DropTailoredSequences(UCollator* collator);
  void CheckPairs(UCollator* collator);
  bool CheckRuns(UCollator* collator) const;

  // Gives each character its order; whether no weight is the start of another.
  bool PrefixFree();

  std::array<Char, 128> chars_;
};

AsciiKeys::AsciiKeys(UCollator* collator) {
  UErrorCode status = U_ZERO_ERROR;
  // Backward accents and the case level write the levels in ways the model does not.
  const bool plain = ucol_getAttribute(collator, UCOL_FRENCH_COLLATION, &status) == UCOL_OFF &&
                     ucol_getAttribute(collator, UCOL_CASE_LEVEL, &status) == UCOL_OFF;
  if (U_FAILURE(status) || !plain) return;
  TakeSingles(collator);
  // Numbers collated by value weigh a digit by its neighbours.
  if (ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF) {
    for (char d = '0'; d <= '9'; ++d) chars_[static_cast<unsigned char>(d)].size = kUnsafe;
  }
  DropTailoredSequences(collator);
  CheckPairs(collator);
  // Keys are compared from the names character by character, which needs that no weight
  // begins another (ICU's weights never have, for any locale tried).
  if (!CheckRuns(collator) || !PrefixFree()) chars_.fill(Char{});
}

bool AsciiKeys::PrefixFree() {
  for (Char& ch : chars_) {
    if (ch.size == kUnsafe) continue;
    ch.order = 0;
    for (size_t i = 0; i < ch.size; ++i) {
      ch.order |= static_cast<uint32_t>(static_cast<unsigned char>(ch.primary[i])) << (24 - 8 * i);
    }
  }
  for (const Char& x : chars_) {
    for (const Char& y : chars_) {
      if (x.size == kUnsafe || y.size == kUnsafe || x.size == 0 || y.size == 0) continue;
      if (x.size < y.size && std::memcmp(x.primary, y.primary, x.size) == 0) return false;
    }
  }
  return true;
}

void AsciiKeys::TakeSingles(UCollator* collator) {
  for (int c = 1; c < 128; ++c) {
    const std::string one(1, static_cast<char>(c));
    const std::string key = IcuKey(collator, one);
    Char& ch = chars_[static_cast<size_t>(c)];
    if (key == std::string(1, kLevelSeparator)) {
      ch.size = 0;  // ignorable: no weight on either level
      continue;
    }
    const size_t separator = key.find(kLevelSeparator);
    // One primary weight and one common secondary weight, nothing more.
    if (separator == 0 || separator > 4 || key.compare(separator, std::string::npos, "\x01\x05")) {
      continue;
    }
    ch.size = static_cast<uint8_t>(separator);
    std::memcpy(ch.primary, key.data(), separator);
    // Doubled: a repeated lead byte that ICU compresses, or a contraction of the two.
    if (IcuKey(collator, one + one) != Model(one + one)) ch.size = kUnsafe;
  }
}

// Characters of the locale's tailored sequences of ASCII characters (contractions of any
// length, and characters weighed by what precedes them) go to ICU. The root collation has
// none; a locale without rules of its own has nothing to look up.
void AsciiKeys::DropTailoredSequences(UCollator* collator) {
  int32_t rules_length = 0;
  ucol_getRules(collator, &rules_length);
  if (rules_length == 0) return;
  UErrorCode status = U_ZERO_ERROR;
  USet* tailored = ucol_getTailoredSet(collator, &status);
  if (U_FAILURE(status) || tailored == nullptr) {
    chars_.fill(Char{});
    return;
  }
  std::vector<UChar> text(64);
  for (int32_t i = 0, count = uset_getItemCount(tailored); i < count; ++i) {
    UChar32 first = 0, last = 0;
    status = U_ZERO_ERROR;
    const int32_t length = uset_getItem(tailored, i, &first, &last, text.data(),
                                        static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;  // longer than any sequence of ASCII here
    if (length < 2) continue;                         // a range of single characters
    const auto end = text.begin() + length;
    if (!std::all_of(text.begin(), end, [](UChar u) { return u < 0x80; })) continue;
    for (auto it = text.begin(); it != end; ++it) chars_[*it].size = kUnsafe;
  }
  uset_close(tailored);
}

// A text in which each two of the characters, in either order and each doubled, stand next
// to each other once: an Euler circuit of the complete graph on them, loops included.
std::string EveryPair(const std::vector<char>& chars) {
  const size_t k = chars.size();
  std::vector<size_t> next_edge(k, 0), stack{0}, circuit;
  circuit.reserve(k * k + 1);
  while (!stack.empty()) {
    const size_t v = stack.back();
    if (next_edge[v] < k) {
      stack.push_back(next_edge[v]++);
    } else {
      circuit.push_back(v);
      stack.pop_back();
    }
  }
  std::string text;
  text.reserve(circuit.size());
  for (auto it = circuit.rbegin(); it != circuit.rend(); ++it) text.push_back(chars[*it]);
  return text;
}

// Every weighed character before and after every other; an ignorable one between, before,
// after and next to itself. A pair that keys otherwise sends both to ICU. All of them are
// tried in one text first, which a collator that leaves ASCII plain keys as the model does.
void AsciiKeys::CheckPairs(UCollator* collator) {
  std::vector<char> weighed, ignorable;
  for (int c = 1; c < 128; ++c) {
    const uint8_t size = chars_[static_cast<size_t>(c)].size;
    if (size == 0) ignorable.push_back(static_cast<char>(c));
    if (size != 0 && size != kUnsafe) weighed.push_back(static_cast<char>(c));
  }
  if (weighed.empty()) return;
  const char w = weighed.front();
  std::string all = EveryPair(weighed);
  for (char i : ignorable) all += std::string{i, w, i, i, w};
  if (IcuKey(collator, all) == Model(all)) return;

  const auto check = [&](std::string_view text) {
    if (!Covers(text)) return;
    if (IcuKey(collator, text) == Model(text)) return;
    for (char c : text) chars_[static_cast<unsigned char>(c)].size = kUnsafe;
  };
  for (char a : weighed) {
    for (char b : weighed) check(std::string{a, b});
  }
  for (char i : ignorable) {
    check(std::string{i, w});
    check(std::string{w, i});
    check(std::string{w, i, w});
    check(std::string{i, i});
  }
}

// Long names: the runs of common secondary weights at every length where their writing changes.
bool AsciiKeys::CheckRuns(UCollator* collator) const {
  char w = 0;
  for (int c = 1; c < 128 && w == 0; ++c) {
    const uint8_t size = chars_[static_cast<size_t>(c)].size;
    if (size != 0 && size != kUnsafe) w = static_cast<char>(c);
  }
  if (w == 0) return true;
  for (size_t n : {3, 4, 32, 33, 34, 35, 66, 67, 68, 100, 255, 1024}) {
    const std::string text(n, w);
    if (IcuKey(collator, text) != Model(text)) return false;
  }
  return true;
}

struct NameCollator::Impl {
  UCollator* collator = nullptr;
  // Shared by the clones: the weights are the same.
  std::shared_ptr<const AsciiKeys> ascii;
  // Scratch space reused between calls, which is why a collator belongs to one thread.
  mutable std::vector<UChar> utf16;
  ~Impl() {
    if (collator) ucol_close(collator);
  }
};

NameCollator::NameCollator() : NameCollator(std::string(std::setlocale(LC_COLLATE, nullptr))) {}

NameCollator::NameCollator(const std::string& locale_name) : impl_(new Impl) {
  impl_->collator = OpenCollator(locale_name);
  impl_->ascii = std::make_shared<const AsciiKeys>(impl_->collator);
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
  impl->ascii = impl_->ascii;
  return NameCollator(impl);
}

bool NameCollator::KeysWithoutIcu(std::string_view utf8) const {
  return impl_->ascii->Covers(utf8);
}

int NameCollator::CompareAsciiKeys(std::string_view a, std::string_view b) const {
  return impl_->ascii->Compare(a, b);
}

void NameCollator::AppendAsciiKey(std::string_view ascii, std::string& out) const {
  impl_->ascii->Append(ascii, out);
}

bool NameCollator::AppendSortKey(std::string_view utf8, std::string& out) const {
  if (impl_->ascii->Covers(utf8)) {
    impl_->ascii->Append(utf8, out);
    return true;
  }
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
  return false;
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
