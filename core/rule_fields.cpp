/*
 * Holds each choice of a comparison rule as an entry of kFields, a constant table of function
 * pointers. Small accessor types pick out one member of the rule, and templates built on them
 * supply the functions that fields have in common, while lambdas cover the rest. IsDefault,
 * CarryChanges and RuleSummary walk the table from first to last. Exclude patterns are checked
 * before they enter the rule, by AddExclude or by their restore function, and CompileExcludes
 * relies on that.
 */
#include "core/rule_fields.h"

#include <algorithm>

#include "base/json_text.h"

namespace dirtwin::core {
namespace {

// Each field's place in the rule, for the comparisons and copies every field does alike.
struct By {
  // The deduced auto& is const for a const rule and writable otherwise, so one accessor serves
  // both Same, which reads two const rules, and Copy, which assigns through it.
  template <typename Rule>
  auto& operator()(Rule& rule) const {
    return rule.by;
  }
};
struct Tolerance {
  template <typename Rule>
  auto& operator()(Rule& rule) const {
    // An optional: holding nothing means no tolerance, which is a different value from a held 0.
    return rule.time.tolerance_seconds;
  }
};
struct HourShifts {
  template <typename Rule>
  auto& operator()(Rule& rule) const {
    return rule.time.hour_shifts;
  }
};
struct ShowHidden {
  template <typename Rule>
  auto& operator()(Rule& rule) const {
    return rule.show_hidden;
  }
};
struct Recursive {
  template <typename Rule>
  auto& operator()(Rule& rule) const {
    return rule.recursive;
  }
};

struct MatchCase {
  template <typename Rule>
  auto& operator()(Rule& rule) const {
    return rule.match_case;
  }
};

struct Excludes {
  template <typename Rule>
  auto& operator()(Rule& rule) const {
    return rule.excludes;
  }
};

template <typename Field>
bool Same(const ComparisonRule& a, const ComparisonRule& b) {
  return Field()(a) == Field()(b);
}

template <typename Field>
void Copy(const ComparisonRule& from, ComparisonRule& into) {
  Field()(into) = Field()(from);
}

// A choice that is on or off: a switch on the command line, "true" or "false" in the settings.
template <typename Field>
bool TurnOn(std::string_view, ComparisonRule& rule, std::string&) {
  // The option's value is ignored, and a repeated switch changes nothing. This way can only turn
  // the choice on; false comes back through RestoreSwitch.
  Field()(rule) = true;
  return true;
}
template <typename Field>
std::string StoredSwitch(const ComparisonRule& rule) {
  return Field()(rule) ? "true" : "false";
}
template <typename Field>
bool RestoreSwitch(std::string_view text, ComparisonRule& rule) {
  // Other spellings, such as "TRUE", "1" or an empty text, count as damaged, and the rule keeps
  // the value it had.
  if (text != "true" && text != "false") return false;
  Field()(rule) = text == "true";
  return true;
}

// The tolerance and hour shifts say nothing where times do not decide.
bool TimesCount(const ComparisonRule& rule) {
  return rule.by == CompareBy::kTime || rule.by == CompareBy::kTimeAndSize;
}

bool TakeTolerance(std::string_view text, ComparisonRule& rule, std::string& use) {
  uint32_t seconds = 0;
  // Parsed into a local first, so a refused text leaves the rule's tolerance as it was.
  if (!ParseTolerance(text, seconds, use)) return false;
  rule.time.tolerance_seconds = seconds;
  return true;
}

// The comparison stands first because its words open the summary. Entries that leave out says_why
// and stored_when_set get false from RuleField, and the designators must keep that struct's
// declaration order to compile.
const RuleField kFields[] = {
    {
        .option = "--compare",
        .short_option = {},
        .takes_value = true,
        .snapshot_keeps = false,
        .relists = false,
        .settings_key = "options/compare",
        .damaged = "the comparison rule is damaged; ignored",
        .take_option =
            [](std::string_view value, ComparisonRule& rule, std::string& use) {
              // A spelling added to ParseCompareBy has to be added to the text below too, since
              // that is what a refused value is answered with.
              if (ParseCompareBy(value, rule.by)) return true;
              use = "time, time-size, size or content";
              return false;
            },
        .stored = [](const ComparisonRule& rule) { return std::string(CompareByName(rule.by)); },
        .restore = [](std::string_view text,
                      ComparisonRule& rule) { return ParseCompareBy(text, rule.by); },
        .same = &Same<By>,
        .copy = &Copy<By>,
        .summary =
            [](const ComparisonRule& rule) {
              // Indexed by the enumerator's number, so the words must stand in CompareBy's order.
              // A new enumerator without words here would read past the array.
              static constexpr const char* kWords[] = {"time", "time and size", "size", "content"};
              return std::string("Compare by ") + kWords[static_cast<int>(rule.by)];
            },
    },
    {
        .option = "--time-tolerance",
        .short_option = {},
        .takes_value = true,
        .snapshot_keeps = false,
        .relists = false,
        .settings_key = "options/time-tolerance",
        .damaged = "the time tolerance is damaged; ignored",
        .take_option = &TakeTolerance,
        .stored =
            [](const ComparisonRule& rule) {
              const auto& seconds = rule.time.tolerance_seconds;
              // Tests whether a value is held, not whether it is nonzero: a held 0 is written as
              // "0", no tolerance as "none".
              return seconds ? std::to_string(*seconds) : std::string("none");
            },
        .restore =
            [](std::string_view text, ComparisonRule& rule) {
              if (text != "none") {
                // Restoring reports only true or false; the reason is dropped and the table's
                // `damaged` text stands in for it.
                std::string why;
                return TakeTolerance(text, rule, why);
              }
              rule.time.tolerance_seconds.reset();
              return true;
            },
        .same = &Same<Tolerance>,
        .copy = &Copy<Tolerance>,
        .summary =
            [](const ComparisonRule& rule) {
              const auto& seconds = rule.time.tolerance_seconds;
              // A tolerance in a rule that compares by size or content stays in the rule and in
              // its stored form; it only adds no words here.
              if (!TimesCount(rule) || !seconds) return std::string();
              return "within " + std::to_string(*seconds) + " s";
            },
    },
    {
        .option = "--ignore-hour-shift",
        .short_option = {},
        .takes_value = true,
        .snapshot_keeps = false,
        .relists = false,
        .settings_key = "options/ignore-hour-shift",
        .damaged = "the ignored hour shifts are damaged; ignored",
        .take_option =
            [](std::string_view value, ComparisonRule& rule, std::string& use) {
              return ParseHourShifts(value, rule.time.hour_shifts, use);
            },
        .stored = [](const ComparisonRule& rule) { return HourShiftsText(rule.time.hour_shifts); },
        .restore =
            [](std::string_view text, ComparisonRule& rule) {
              std::string why;
              // Empty text means no shifts and clears the list without going through
              // ParseHourShifts, so a stored empty value is not taken for damage.
              if (!text.empty()) return ParseHourShifts(text, rule.time.hour_shifts, why);
              rule.time.hour_shifts.clear();
              return true;
            },
        .same = &Same<HourShifts>,
        .copy = &Copy<HourShifts>,
        .summary =
            [](const ComparisonRule& rule) {
              const auto& hours = rule.time.hour_shifts;
              if (!TimesCount(rule) || hours.empty()) return std::string();
              return "ignoring " + HourShiftsText(hours) + " h";
            },
    },
    {
        .option = "--hidden",
        .short_option = {},
        .takes_value = false,
        .snapshot_keeps = true,
        .relists = true,
        .settings_key = "options/hidden",
        .damaged = "the hidden files choice is damaged; ignored",
        .take_option = &TurnOn<ShowHidden>,
        .stored = &StoredSwitch<ShowHidden>,
        .restore = &RestoreSwitch<ShowHidden>,
        .same = &Same<ShowHidden>,
        .copy = &Copy<ShowHidden>,
        .summary =
            [](const ComparisonRule& rule) {
              return std::string(rule.show_hidden ? "hidden files shown" : "");
            },
    },
    {
        .option = "--recursive",
        .short_option = "-r",
        .takes_value = false,
        .snapshot_keeps = true,
        .relists = true,
        .settings_key = "options/subfolders",
        .damaged = "the subfolders choice is damaged; ignored",
        .take_option = &TurnOn<Recursive>,
        .stored = &StoredSwitch<Recursive>,
        .restore = &RestoreSwitch<Recursive>,
        .same = &Same<Recursive>,
        .copy = &Copy<Recursive>,
        .summary =
            [](const ComparisonRule& rule) {
              return std::string(rule.recursive ? "subfolders included" : "");
            },
    },
    {
        .option = "--match-case",
        .short_option = {},
        .takes_value = false,
        .snapshot_keeps = false,
        .relists = false,
        .settings_key = "options/match-case",
        .damaged = "the match case choice is damaged; ignored",
        .take_option = &TurnOn<MatchCase>,
        .stored = &StoredSwitch<MatchCase>,
        .restore = &RestoreSwitch<MatchCase>,
        .same = &Same<MatchCase>,
        .copy = &Copy<MatchCase>,
        .summary =
            [](const ComparisonRule& rule) {
              return std::string(rule.match_case ? "case matched" : "");
            },
    },
    {
        .option = "--exclude",
        .short_option = {},
        .takes_value = true,
        .snapshot_keeps = false,
        .relists = true,
        .settings_key = "options/exclude",
        .damaged = "the exclude patterns are damaged; ignored",
        .take_option = &AddExclude,
        // The lines as the user wrote them, in base64: names are bytes, which a settings
        // file's text need not keep.
        .stored =
            [](const ComparisonRule& rule) {
              std::string text;
              for (const std::string& line : rule.excludes) {
                // The newline goes between lines, not after each: "*.o" and "tmp" become
                // "*.o\ntmp", which has no newline at its end.
                if (!text.empty()) text.push_back('\n');
                text += line;
              }
              return base::Base64(text);
            },
        .restore =
            [](std::string_view stored, ComparisonRule& rule) {
              std::string text;
              if (!base::FromBase64(stored, text)) return false;
              // Split exactly as joined: every line back, blank ones too.
              std::vector<std::string> lines;
              // The condition tests text, not rest, so an empty text gives no lines, while an
              // empty rest after a newline still gives a blank one. "a\n\nb" gives "a", "" and
              // "b"; "a\n" gives "a" and "". The step past the newline runs only when the break
              // below has not ended the loop.
              for (std::string_view rest = text; !text.empty(); rest.remove_prefix(1)) {
                const size_t end = std::min(rest.find('\n'), rest.size());
                lines.emplace_back(rest.substr(0, end));
                rest.remove_prefix(end);
                if (rest.empty()) break;
              }
              for (const std::string& line : lines) {
                // One faulty pattern refuses the whole stored value, so a rule never takes in just
                // some of the stored lines.
                if (!base::PatternFault(line).empty()) return false;
              }
              // Replaces the patterns the rule had, unlike AddExclude, which adds to them. It
              // comes after the checks so that a refusal leaves the rule untouched.
              rule.excludes = std::move(lines);
              return true;
            },
        .same = &Same<Excludes>,
        .copy = &Copy<Excludes>,
        .summary =
            [](const ComparisonRule& rule) {
              const size_t n = base::PatternCount(rule.excludes);
              if (n == 0) return std::string();
              return std::to_string(n) + (n == 1 ? " exclude pattern" : " exclude patterns");
            },
        .says_why = true,
        .stored_when_set = true,
    },
};

}  // namespace

std::span<const RuleField> RuleFields() { return kFields; }

bool AddExclude(std::string_view line, ComparisonRule& rule, std::string& why) {
  // An empty line is refused here before PatternFault is asked, with a reason of its own.
  const std::string fault = line.empty() ? "it names nothing" : base::PatternFault(line);
  if (!fault.empty()) {
    // The message already names the pattern and the reason, which is why the table's exclude entry
    // sets says_why.
    why = "exclude pattern '" + std::string(line) + "' cannot be used: " + fault;
    return false;
  }
  // Duplicates are not looked for: a pattern given twice is held twice, and since Same compares
  // the whole lists, order and repeats count as differences.
  rule.excludes.emplace_back(line);
  return true;
}

std::shared_ptr<const base::ExcludeRules> CompileExcludes(const ComparisonRule& rule) {
  auto rules = std::make_shared<base::ExcludeRules>();
  std::string bad, why;
  // Each line was checked when it was taken, so this compiles.
  if (!base::ExcludeRules::Compile(rule.excludes, *rules, bad, why) || rules->Empty()) {
    // Null covers both no patterns and a failed compile; the caller cannot tell them apart, and
    // bad and why are dropped.
    return nullptr;
  }
  return rules;
}

bool ComparisonRule::IsDefault() const {
  // Built once, on the first call, and compared field by field, so only members that have an entry
  // in kFields count towards being the default.
  static const ComparisonRule kDefault;
  for (const RuleField& field : kFields) {
    if (!field.same(*this, kDefault)) return false;
  }
  return true;
}

// If before compares by time and after by size, and `into` includes subfolders, `into` ends up
// comparing by size and still including subfolders. A field that is the same in before and after
// is left alone even where `into` differs from both.
void CarryChanges(const ComparisonRule& before, const ComparisonRule& after, ComparisonRule& into) {
  for (const RuleField& field : kFields) {
    if (!field.same(before, after)) field.copy(after, into);
  }
}

std::string RuleSummary(const ComparisonRule& rule) {
  // The comparison's entry always gives words, so without this test the default rule would not
  // come out empty.
  if (rule.IsDefault()) return {};
  std::string text;
  for (const RuleField& field : kFields) {
    const std::string words = field.summary(rule);
    if (words.empty()) continue;
    // Fields without words are skipped before this, so no comma is doubled: time, a tolerance of 2
    // and subfolders read "Compare by time, within 2 s, subfolders included".
    if (!text.empty()) text += ", ";
    text += words;
  }
  return text;
}

}  // namespace dirtwin::core
