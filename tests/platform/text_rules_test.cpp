// Masks, DOS times, locale separators, the name comparison, the message box.
#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/command_guard.h"
#include "platform/dos_time.h"
#include "platform/locale_separators.h"
#include "platform/mask.h"
#include "platform/name_collator.h"
#include "tests/support/box_recorder.h"
#include "tests/support/temp_tree.h"

namespace dirtwin::platform {
namespace {

struct MaskCase {
  const char* mask;
  const char* name;
  bool matches;
};

TEST(MaskTest, WildcardsCaseAndDotRules) {
  const MaskCase cases[] = {
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*", "x", true},
      {"*.txt", "NOTES.TXT", true},
      {"*.txt", "notes.txt.bak", false},
      {"*.txt", "txt", false},
      {"?.c", "a.c", true},
      {"?.c", "ab.c", false},
      {"?.c", "\xC3\xA9.c", true},               // one UTF-8 character, two bytes
      {"\xC3\x89*", "\xC3\xA9t\xC3\xA9", true},  // case folding beyond ASCII
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"data.*", "data", true},
      {"data.*", "database", false},
      // A final dot stands for "no extension": names without a dot, and a literal match.
      {"*.", "README", true},
      {"*.", "Makefile.am", false},
      {"*.", ".profile", false},
      {"*.", "odd.", true},  // the name ends in a dot itself
      {"report.", "REPORT", true},
      {"report.", "report.txt", false},
      {"report.", "reports", false},
      {"r?p*.", "rope", true},
      {".", "a", false},
      {"", "a", false},
      {"**", "", true},
      {"?", "\xFF", true},  // an invalid byte is one character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MaskMatches(c.mask, c.name), c.matches) << c.mask << " vs " << c.name;
  }
}

TEST(MaskTest, ManyStarsStayFast) {
  // Backtracking that is not bounded would take ages on this.
  std::string name(5000, 'a');
  EXPECT_FALSE(MaskMatches("*a*a*a*a*a*a*a*a*b", name));
}

TEST(DosTimeTest, PacksFieldsAndClamps) {
  EXPECT_EQ(PackDosDateTime(1998, 3, 7, 14, 5, 32),
            (18u << 25) | (3u << 21) | (7u << 16) | (14u << 11) | (5u << 5) | 16u);
  EXPECT_EQ(PackDosDateTime(1979, 12, 31, 23, 59, 59), kDosTimeMin);
  EXPECT_EQ(PackDosDateTime(2108, 1, 1, 0, 0, 0), kDosTimeMax);
  DosFields f = UnpackDosDateTime(kDosTimeMax);
  EXPECT_EQ(f.year, 2107);
  EXPECT_EQ(f.second, 58);
}

TEST(DosTimeTest, LocalTimeFollowsTheZoneOfTheDate) {
  testing::ScopedTimeZone tz("Europe/Berlin");
  // Summer: UTC+2; winter: UTC+1.
  uint32_t summer = LocalDosDateTime(testing::LocalSeconds(2020, 7, 1, 12, 0, 0));
  uint32_t winter = LocalDosDateTime(testing::LocalSeconds(2020, 1, 1, 12, 0, 0));
  EXPECT_EQ(UnpackDosDateTime(summer).hour, 12);
  EXPECT_EQ(UnpackDosDateTime(winter).hour, 12);
  EXPECT_EQ(LocalDosDateTime(1593597600), summer);  // 2020-07-01 10:00:00 UTC
  // Odd seconds fall into their two-second step; before 1980 and far ahead clamp.
  int64_t base = testing::LocalSeconds(2001, 2, 3, 4, 5, 6);
  EXPECT_EQ(LocalDosDateTime(base), LocalDosDateTime(base + 1));
  EXPECT_NE(LocalDosDateTime(base + 1), LocalDosDateTime(base + 2));
  EXPECT_EQ(LocalDosDateTime(0), kDosTimeMin);
  EXPECT_EQ(LocalDosDateTime(-5000000000LL), kDosTimeMin);
  EXPECT_EQ(LocalDosDateTime(5000000000LL), kDosTimeMax);  // year 2128
}

TEST(DosTimeTest, TimesAtTheEndsOfTheRangeClamp) {
  // A file system such as tmpfs keeps any 64-bit second; years past the range of int too.
  testing::ScopedTimeZone tz("Asia/Tokyo");
  const std::pair<int64_t, uint32_t> cases[] = {
      {INT64_MIN, kDosTimeMin},
      {INT64_MIN + 1, kDosTimeMin},
      {-100000000000000000LL, kDosTimeMin},
      {67768036160227200LL, kDosTimeMax},  // in the last year an int can hold
      {INT64_MAX - 1, kDosTimeMax},
      {INT64_MAX, kDosTimeMax}};
  LocalTimeConverter converter;
  for (const auto& [seconds, stamp] : cases) {
    EXPECT_EQ(LocalDosDateTime(seconds), stamp) << seconds;
    EXPECT_EQ(converter.ToDos(seconds), stamp) << seconds;
  }
}

TEST(DosTimeTest, CachedConversionAgreesWithTheCLibrary) {
  // Zones with ordinary, half-hour and southern daylight saving, and one without; offsets of
  // 5:45 and 12:45, two hours of daylight saving, a negative one (Dublin's winter time) and a
  // day left out (Apia, 2011-12-30).
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe",
                           "Asia/Kolkata", "America/Sao_Paulo", "Asia/Kathmandu", "Pacific/Chatham",
                           "Antarctica/Troll", "Europe/Dublin", "Pacific/Apia"}) {
    testing::ScopedTimeZone tz(zone);
    LocalTimeConverter converter;
    uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      int64_t t = static_cast<int64_t>(state >> 33) % 4200000000LL - 100000000;  // 1966..2102
      ASSERT_EQ(converter.ToDos(t), LocalDosDateTime(t)) << zone << " " << t;
    }
    // Every second around a transition (2021-03-28 in Berlin, 2021-04-04 on Lord Howe).
    for (int64_t t = 1616893200 - 7200; t < 1617544800 + 7200; t += 61) {
      ASSERT_EQ(converter.ToDos(t), LocalDosDateTime(t)) << zone << " " << t;
    }
  }
}

TEST(DosTimeTest, ConvertersSharingTheirDaysAgreeWithTheCLibraryOnEveryThread) {
  for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe", "Pacific/Apia"}) {
    testing::ScopedTimeZone tz(zone);
    const auto shared = std::make_shared<SharedDays>();
    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (int w = 0; w < 4; ++w) {
      threads.emplace_back([&, w] {
        LocalTimeConverter converter(shared);
        // Each thread meets the days in another order; most were looked up by another one.
        uint64_t state = 777 + static_cast<uint64_t>(w);
        for (int i = 0; i < 20000; ++i) {
          state = state * 6364136223846793005ULL + 1442695040888963407ULL;
          const int64_t t = 1293840000 + static_cast<int64_t>(state >> 33) % 400000000LL;
          wrong += converter.ToDos(t) != LocalDosDateTime(t);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0) << zone;
  }
}

TEST(DosTimeTest, CachedConversionCountsLeapSecondsAsTheCLibraryDoes) {
  // Zones of the "right" kind count leap seconds in the file time: a day is not 86,400 of them,
  // and 1483228826 is the leap second that ended 2016.
  if (::access("/usr/share/zoneinfo/right/Europe/Berlin", R_OK) != 0) {
    GTEST_SKIP() << "the time zones that count leap seconds are not installed";
  }
  for (const char* zone : {"right/UTC", "right/Europe/Berlin"}) {
    testing::ScopedTimeZone tz(zone);
    LocalTimeConverter converter;
    for (int64_t t = 1483228826 - 3 * 86400; t < 1483228826 + 3 * 86400; t += 17) {
      ASSERT_EQ(converter.ToDos(t), LocalDosDateTime(t)) << zone << " " << t;
    }
    for (int64_t t = 1483228826 - 120; t < 1483228826 + 120; ++t) {
      ASSERT_EQ(converter.ToDos(t), LocalDosDateTime(t)) << zone << " " << t;
    }
    uint64_t state = 99;
    for (int i = 0; i < 20000; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      const int64_t t = static_cast<int64_t>(state >> 33) % 4200000000LL - 100000000;
      ASSERT_EQ(converter.ToDos(t), LocalDosDateTime(t)) << zone << " " << t;
    }
  }
}

// The separators of a locale, as the program reads them: through the calling thread's locale.
LocaleSeparators SeparatorsIn(locale_t locale) {
  const locale_t previous = uselocale(locale);
  ResetCurrentSeparators();
  LocaleSeparators separators = CurrentSeparators();
  uselocale(previous);
  ResetCurrentSeparators();
  return separators;
}

TEST(LocaleSeparatorsTest, FromLocalesWithUnitedStatesFallback) {
  locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  ASSERT_NE(c, nullptr);
  LocaleSeparators us = SeparatorsIn(c);
  EXPECT_EQ(us.date, "/");
  EXPECT_EQ(us.time, ":");
  EXPECT_EQ(us.thousands, ",");
  freelocale(c);

  locale_t de = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
  if (de == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  LocaleSeparators german = SeparatorsIn(de);
  EXPECT_EQ(german.date, ".");
  EXPECT_EQ(german.time, ":");
  EXPECT_EQ(german.thousands, ".");
  freelocale(de);
}

TEST(NameCollatorTest, CaseIgnoredAccentsKept) {
  NameCollator root("C");
  const auto key = [&](std::string_view name) { return root.SortKey(name); };
  EXPECT_EQ(key("README.TXT"), key("readme.txt"));
  EXPECT_LT(key("a.txt"), key("B.TXT"));
  EXPECT_LT(key("B.TXT"), key("c.txt"));
  EXPECT_NE(key("resume"), key("r\xC3\xA9sum\xC3\xA9"));
  // Invalid bytes keep names apart that would otherwise read alike; case is still ignored.
  EXPECT_NE(key("x\xFF"), key("x\xFE"));
  EXPECT_NE(key("x\xFF"), key("x\xEF\xBF\xBD"));
  EXPECT_EQ(key("X\xFF"), key("x\xFF"));
  NameCollator clone = root.Clone();
  EXPECT_EQ(clone.SortKey("Mixed Case"), root.SortKey("mixed case"));
}

TEST(CommandGuardTest, ExceptionBecomesTheErrorBox) {
  testing::BoxRecorder boxes;
  EXPECT_FALSE(RunCommand([] { throw std::runtime_error("Disk full"); }));
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].kind, BoxKind::kError);
  EXPECT_EQ(boxes.boxes[0].text, "Disk full");
  EXPECT_TRUE(RunCommand([] {}));
  EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST(MessageBoxTest, WithoutAHandlerNothingIsConfirmed) {
  MessageBoxHandler previous = SetMessageBoxHandler(nullptr);
  EXPECT_EQ(ShowMessageBox(BoxKind::kConfirmation, "Delete everything?"), BoxAnswer::kCancel);
  SetMessageBoxHandler(previous);
}

}  // namespace
}  // namespace dirtwin::platform
