// The fields of the comparison rule, each described once: its command-line option, its key in
// the settings file, how its value is read and written, and its words in the status line. The
// command line, the settings, the carrying of a choice over a session rule, the default test
// and the summary all walk this table, so a new field is one entry in it.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/exclude_rules.h"
#include "core/comparison_rule.h"

namespace dirtwin::core {

struct RuleField {
  std::string_view option;        // the command line's spelling: "--compare"
  std::string_view short_option;  // such as "-r"; empty when it has none
  bool takes_value;               // "--compare=RULE"; otherwise a switch that turns it on
  bool snapshot_keeps;            // a snapshot of one side records it (hidden files)
  bool relists;                   // it decides what a listing reads: a change reads the sides again
  std::string_view settings_key;  // "options/compare"
  std::string_view damaged;       // the settings warning for a value that does not read

  // The option's value (empty for a switch) into the rule; false with the values to use.
  bool (*take_option)(std::string_view value, ComparisonRule& rule, std::string& use);
  // The field as the settings file keeps it, and read back from there (false: damaged).
  std::string (*stored)(const ComparisonRule& rule);
  bool (*restore)(std::string_view text, ComparisonRule& rule);
  // Whether two rules agree on the field, and the field copied from one rule to another.
  bool (*same)(const ComparisonRule& a, const ComparisonRule& b);
  void (*copy)(const ComparisonRule& from, ComparisonRule& into);
  // The field's words in the status line's summary, empty when it adds none.
  std::string (*summary)(const ComparisonRule& rule);
  // take_option's `use` is the whole reason the value was refused (it names the value), not
  // the values to use.
  bool says_why = false;
  // The settings file holds the field only while it is not as a rule made fresh has it.
  bool stored_when_set = false;
};

// Every field, in the order the summary names them.
std::span<const RuleField> RuleFields();

// Copies into `into` each field that after changed from before and leaves the others: a
// choice made over a rule of the moment, carried to the rule that is kept.
void CarryChanges(const ComparisonRule& before, const ComparisonRule& after, ComparisonRule& into);

// The rule in a few words for the window's status, such as "Compare by content"; empty for
// the default rule.
std::string RuleSummary(const ComparisonRule& rule);

// The rule's exclude patterns compiled, for one listing of both sides; null when there are none.
std::shared_ptr<const base::ExcludeRules> CompileExcludes(const ComparisonRule& rule);

// Takes an exclude pattern in after the rule's others; false, with why, for one that cannot be
// used.
bool AddExclude(std::string_view line, ComparisonRule& rule, std::string& why);

}  // namespace dirtwin::core
