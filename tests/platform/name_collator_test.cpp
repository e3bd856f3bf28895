// The keys of ASCII names made without ICU against ICU itself, under locales whose rules touch
// ASCII letters and under some that do not.
#include "platform/name_collator.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <string>
#include <vector>

namespace dirtwin::platform {
namespace {

// ICU's own comparison at the program's strength, with none of the program's code between.
class IcuOracle {
 public:
  explicit IcuOracle(const char* locale) {
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open(locale, &status);
    EXPECT_TRUE(U_SUCCESS(status)) << locale;
    ucol_setStrength(collator_, UCOL_SECONDARY);
  }
  ~IcuOracle() { ucol_close(collator_); }
  IcuOracle(const IcuOracle&) = delete;
  IcuOracle& operator=(const IcuOracle&) = delete;

  int Compare(const std::string& a, const std::string& b) const {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = ucol_strcollUTF8(collator_, a.data(), static_cast<int32_t>(a.size()),
                                                b.data(), static_cast<int32_t>(b.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
  }
  std::string Key(const std::string& utf8) const {
    std::vector<UChar> text(utf8.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(text.data(), static_cast<int32_t>(text.size()), &length, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &status);
    std::string key(4096, '\0');
    const int32_t size = ucol_getSortKey(collator_, text.data(), length,
                                         reinterpret_cast<uint8_t*>(key.data()), 4096);
    key.resize(static_cast<size_t>(size) - 1);  // without the terminating zero
    return key;
  }

 private:
  UCollator* collator_ = nullptr;
};

bool IsAscii(const std::string& name) {
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Names where the order of plain bytes and the collation part ways, ASCII and not, mixed.
std::vector<std::string> TableOfNames() {
  std::vector<std::string> names = {
      // case pairs
      "README", "readme", "ReadMe", "a", "A", "b", "B", "Z", "z",
      // accents
      "resume", "r\xC3\xA9sum\xC3\xA9", "R\xC3\xA9sum\xC3\xA9", "resum\xC3\xA9", "cote",
      "cot\xC3\xA9", "c\xC3\xB4te", "c\xC3\xB4t\xC3\xA9", "\xC3\xA5", "\xC3\xA4", "\xC3\xB6", "o",
      "ae",
      // digits
      "0", "00", "1", "01", "file1", "file10", "file2", "file02", "2file", "9", "a1b", "a10b",
      // punctuation and spaces
      "a-b", "a_b", "a.b", "a b", "a  b", "ab", "a~b", "_a", "-a", ".a", "!x", "#", "a(1)", "a[1]",
      " a", "a ", "a'b", "a\"b", "a@b", "a+b", "a=b", "a{b}", "a|b", "a\\b", "a/b", "$", "%", "&",
      // sharp s
      "stra\xC3\x9F"
      "e",
      "strasse", "STRASSE", "strasze", "straz",
      // dotted and dotless i
      "i", "I", "\xC4\xB1", "\xC4\xB0", "ix", "Ix", "\xC4\xB1x", "\xC4\xB0x", "iz", "Iz", "h", "j",
      // letters that tailorings join or move: Danish aa, Czech ch, Hungarian dz and cs,
      // Lithuanian y, Spanish and Swedish neighbours
      "aa", "Aa", "AA", "aab", "az", "ch", "Ch", "CH", "cz", "c", "hz", "cs", "dz", "dzs", "d", "y",
      "Y", "yz", "ny", "n", "\xC3\xB1", "th", "oe", "v", "w", "x",
      // control characters: ignorable in the collation
      "a\x01"
      "b",
      "a\x1F"
      "b",
      "\x7F", "a\tb", "\x01", "a\x7F", "\x1B[0m",
      // long runs, across the lengths where a key's run of secondary weights is written anew
      std::string(33, 'a'), std::string(34, 'a'), std::string(66, 'x') + "y",
      std::string(67, 'x') + "\xC3\xA9", std::string(200, 'q') + "1", std::string(255, 'Q')};
  std::string long_mixed;
  for (int i = 0; i < 40; ++i) long_mixed += "Ab-1 ";
  names.push_back(long_mixed);
  return names;
}

int Sign(int value) { return (value > 0) - (value < 0); }

TEST(NameCollatorTest, AsciiKeysAreIcusKeysAndSortMixedListsAsIcuDoes) {
  // The root collation, locales without rules of their own, and locales whose rules move,
  // join or tailor ASCII letters (or reorder scripts, shift punctuation, read accents backward).
  for (const char* locale :
       {"", "en_US", "de_DE", "nl_NL", "tr_TR", "da_DK", "nb_NO", "sv_SE", "cs_CZ", "lt_LT",
        "hu_HU", "es_ES", "pl_PL", "fr_CA", "th_TH", "ja_JP", "zh_CN", "ru_RU"}) {
    SCOPED_TRACE(locale);
    const NameCollator collator(*locale ? locale : "C");
    const IcuOracle icu(locale);
    std::vector<std::string> names = TableOfNames();
    for (const std::string& name : names) {
      if (IsAscii(name)) {
        EXPECT_EQ(collator.SortKey(name), icu.Key(name)) << name;
      }
    }
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
      return collator.SortKey(a) < collator.SortKey(b);
    });
    // In key order, and every two names equal or not exactly as ICU finds them.
    for (size_t i = 0; i < names.size(); ++i) {
      for (size_t j = i; j < names.size(); ++j) {
        const int keys = Sign(collator.SortKey(names[i]).compare(collator.SortKey(names[j])));
        ASSERT_EQ(keys, icu.Compare(names[i], names[j])) << names[i] << " / " << names[j];
      }
    }
  }
}

TEST(NameCollatorTest, AsciiKeysCompareFromTheNamesAsTheKeysDo) {
  // The names of the table the fast path covers, and each with one more character of every
  // kind, so two names differ at every place and in length.
  for (const char* locale : {"", "de_DE", "da_DK", "cs_CZ", "lt_LT", "tr_TR", "ja_JP"}) {
    SCOPED_TRACE(locale);
    const NameCollator collator(*locale ? locale : "C");
    std::vector<std::string> names;
    for (const std::string& name : TableOfNames()) {
      for (const char* more : {"", "a", "Z", "0", "-", " ", "\x01", "~"}) {
        const std::string longer = name + more;
        if (collator.KeysWithoutIcu(longer)) names.push_back(longer);
      }
    }
    ASSERT_GT(names.size(), 100u);
    for (const std::string& a : names) {
      for (const std::string& b : names) {
        ASSERT_EQ(collator.CompareAsciiKeys(a, b),
                  Sign(collator.SortKey(a).compare(collator.SortKey(b))))
            << a << " / " << b;
      }
    }
  }
}

TEST(NameCollatorTest, AsciiKeysOnlyWhereTheLocaleKeepsAsciiPlain) {
  struct Case {
    const char* locale;
    std::vector<std::string> without_icu, with_icu;
  };
  const Case cases[] = {
      {"C",
       {"README.TXT", "a b-c_d.e~1",
        "a\x01"
        "b",
        "IMG_1234.JPG", std::string(300, 'x')},
       {"r\xC3\xA9sum\xC3\xA9", "x\xFF", ""}},
      {"de_DE.UTF-8",
       {"Strasse", "report 2010 (3).pdf"},
       {"stra\xC3\x9F"
        "e"}},
      // The dotless capital I has its own weight there, taken like any other.
      {"tr_TR", {"I", "i", "Ix.txt"}, {"\xC4\xB1"}},
      {"da_DK", {"bb", "ct.txt"}, {"aa", "Aa", "baad"}},
      {"cs_CZ", {"abba"}, {"ch", "chata", "Hrad"}},
      {"lt_LT", {"abc"}, {"y", "Yard"}},
      {"hu_HU", {"abba"}, {"dz", "cs", "gy"}},
      {"fr_CA", {}, {"cote", "abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const NameCollator collator(c.locale);
    const NameCollator clone = collator.Clone();
    for (const std::string& name : c.without_icu) {
      EXPECT_TRUE(collator.KeysWithoutIcu(name)) << name;
      EXPECT_TRUE(clone.KeysWithoutIcu(name)) << name;
    }
    for (const std::string& name : c.with_icu) EXPECT_FALSE(collator.KeysWithoutIcu(name)) << name;
  }
}

}  // namespace
}  // namespace dirtwin::platform
