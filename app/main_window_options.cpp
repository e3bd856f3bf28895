// The Options menu: what makes the two files of a pair the same, the time tolerance, the hour
// shifts to ignore, hidden files, subfolders and the patterns to exclude. The rule lives in the
// document; the window shows it and keeps it in the settings.
#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/file_text.h"
#include "app/listing_progress.h"
#include "app/main_window.h"
#include "app/options_menu.h"
#include "app/panel.h"
#include "base/exclude_rules.h"
#include "base/name_rules.h"
#include "core/content_comparison.h"
#include "core/rule_fields.h"
#include "platform/command_guard.h"

namespace dirtwin::app {
namespace {

// A small dialog of one field, OK and Cancel.
class OptionDialog : public QDialog {
 public:
  // The form layout gives the field to the dialog as its child, so callers create it without a
  // parent and may read it after exec() for as long as the dialog object lives.
  OptionDialog(QWidget* parent, const char* name, const QString& title, const QString& label,
               QWidget* field)
      : QDialog(parent) {
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(title);
    auto* form = new QFormLayout(this);
    form->addRow(label, field);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  }
  QPushButton* Ok() const { return buttons_->button(QDialogButtonBox::Ok); }

 private:
  QDialogButtonBox* buttons_;
};

// The status line's word on the files a content comparison could not read: the first one
// named with the system's reason, the tool tips of the rows telling the rest.
std::string NotComparedText(const std::vector<core::ContentFailure>& failures) {
  // The list must not be empty; ShowRule tests that before it calls.
  const core::ContentFailure& first = failures.front();
  // The status line is one line, whatever the name holds.
  std::string scratch;
  const std::string path(base::VisibleName(first.path, scratch));
  // One failure gives "not compared: a.txt: reason"; three give "3 files not compared, the first
  // a.txt: reason".
  if (failures.size() == 1) return "not compared: " + path + ": " + first.error;
  return std::to_string(failures.size()) + " files not compared, the first " + path + ": " +
         first.error;
}

}  // namespace

// ShowRule comes last because it dereferences the item pointers filled in here, including the
// entry of compare_by_items_ for the current rule. An item that ShowRule sets must therefore be
// created before that call.
void MainWindow::BuildOptionsMenu() {
  QMenu* options = OptionsMenuOf(*menuBar(), nullptr);
  auto* rules = new QActionGroup(this);
  rules->setExclusive(true);
  auto radio = [&](const char* name, const char* caption, core::CompareBy by) {
    QAction* action = AddItem(options, name, caption);
    action->setCheckable(true);
    rules->addAction(action);
    // The connection is to triggered, which setChecked does not emit, so ShowRule can set the
    // marks without starting a command. The value of by is captured by copy because the click
    // comes long after this call has returned.
    connect(action, &QAction::triggered, this,
            [this, by] { platform::RunCommand([this, by] { OnCompareBy(by); }); });
    compare_by_items_[static_cast<size_t>(by)] = action;
  };
  radio("CompareTime", "Compare by &Time", core::CompareBy::kTime);
  radio("CompareTimeSize", "Compare by Time &and Size", core::CompareBy::kTimeAndSize);
  radio("CompareSize", "Compare by Si&ze", core::CompareBy::kSize);
  radio("CompareContent", "Compare by &Content", core::CompareBy::kContent);
  options->addSeparator()->setObjectName("OptionsSeparator1");
  AddCommand(options, "TimeTolerance", "Time T&olerance...", &MainWindow::OnTimeTolerance);
  AddCommand(options, "HourShifts", "Ignore &Hour Shifts...", &MainWindow::OnHourShifts);
  options->addSeparator()->setObjectName("OptionsSeparator2");
  show_hidden_item_ =
      AddCommand(options, "ShowHidden", "Show Hi&dden Files", &MainWindow::OnShowHidden);
  show_hidden_item_->setCheckable(true);
  include_subfolders_item_ = AddCommand(options, "IncludeSubfolders", "&Include Subfolders",
                                        &MainWindow::OnIncludeSubfolders);
  include_subfolders_item_->setCheckable(true);
  match_case_item_ = AddCommand(options, "MatchCase", "&Match Case", &MainWindow::OnMatchCase);
  match_case_item_->setCheckable(true);
  AddCommand(options, "Exclude", "E&xclude...", &MainWindow::OnExclude);
  ShowRule();
}

// Brings the menu marks and the status line in step with the document. It changes no rule and
// starts no listing, so it may be called after any change.
void MainWindow::ShowRule() {
  const core::ComparisonRule& rule = document_.Rule();
  compare_by_items_[static_cast<size_t>(rule.by)]->setChecked(true);
  show_hidden_item_->setChecked(rule.show_hidden);
  include_subfolders_item_->setChecked(rule.recursive);
  match_case_item_->setChecked(rule.match_case);
  // Only a rule other than the default is named, so the default window stays as it was; what
  // a listing left out or a content read could not compare is never left unsaid.
  std::string status = core::RuleSummary(rule);
  const std::vector<core::ContentFailure>& failures = document_.ContentFailures();
  // Each part puts "; " in front of itself only when something already stands in the status. With
  // no rule summary, one content failure and a gap, the line reads "not compared: ...; Source:
  // ...".
  if (!failures.empty()) status += (status.empty() ? "" : "; ") + NotComparedText(failures);
  const std::string gaps = ListingGapsText();
  if (!gaps.empty()) status += (status.empty() ? "" : "; ") + gaps;
  for (const auto& [side, name] : {std::pair{Side::kSource, "source"}, {Side::kTarget, "target"}}) {
    const std::string& warning = document_.ListingWarning(side);
    if (!warning.empty())
      status += (status.empty() ? "" : "; ") + std::string(name) + " snapshot " + warning;
  }
  status_bar_->SetCaption(status);
}

// The way each menu choice takes effect: document, settings, marks, then a new listing or content
// comparison. Callers pass an edited copy of the document's rule, since both the test for a change
// and CarryChanges need the old rule beside the new one.
void MainWindow::ApplyRule(const core::ComparisonRule& rule) {
  // An unchanged rule writes no settings and reads no folders, but the marks are still set again,
  // as a click may have altered them.
  if (rule == document_.Rule()) {
    ShowRule();
    return;
  }
  // Under a session rule only the choice made is remembered, over the rule the settings hold.
  if (remembered_rule_) core::CarryChanges(document_.Rule(), rule, *remembered_rule_);
  // This replaces the old rule, so it has to follow CarryChanges, which compares the two. The
  // result tells whether the sides must be listed again.
  const bool relist = document_.SetRule(rule);
  // If a session compares by content while the settings hold compare by time, switching hidden
  // files on writes the time rule with hidden files on; the session's content choice is not
  // written. Without settings_ nothing is kept.
  if (settings_) settings_->WriteRule(remembered_rule_ ? *remembered_rule_ : rule);
  ShowRule();
  if (relist) {
    // One chosen side is enough for a listing; with neither chosen there is nothing to read.
    if (!document_.Spec(Side::kSource).empty() || !document_.Spec(Side::kTarget).empty()) {
      ListBothSides();
    }
  } else {
    // The lists still hold, so at most the file contents need comparing; CompareContents returns
    // at once under any other kind of rule.
    CompareContents();
  }
}

// Puts a rule in force without writing it to the settings. From then on ApplyRule saves
// remembered_rule_ instead of the rule in use.
void MainWindow::UseSessionRule(const core::ComparisonRule& rule) {
  // Taken before SetRule overwrites it, and only the first time: a second session rule must not
  // make the first one look like the user's own.
  if (!remembered_rule_) remembered_rule_ = document_.Rule();
  // SetRule stands first in the condition so that it runs whether or not a side is chosen.
  if (document_.SetRule(rule) &&
      (!document_.Spec(Side::kSource).empty() || !document_.Spec(Side::kTarget).empty())) {
    ListBothSides();
  } else {
    CompareContents();
  }
  ShowRule();
}

void MainWindow::OnCompareBy(core::CompareBy by) {
  core::ComparisonRule rule = document_.Rule();
  rule.by = by;
  ApplyRule(rule);
}

// The new state is flipped from the document's rule, not read from the menu item; ShowRule then
// sets the mark to match. The two toggles below work the same way.
void MainWindow::OnShowHidden() {
  core::ComparisonRule rule = document_.Rule();
  rule.show_hidden = !rule.show_hidden;
  ApplyRule(rule);
}

void MainWindow::OnIncludeSubfolders() {
  core::ComparisonRule rule = document_.Rule();
  rule.recursive = !rule.recursive;
  ApplyRule(rule);
}

void MainWindow::OnMatchCase() {
  core::ComparisonRule rule = document_.Rule();
  rule.match_case = !rule.match_case;
  ApplyRule(rule);
}

void MainWindow::OnTimeTolerance() {
  auto* seconds = new QSpinBox;
  seconds->setObjectName("ToleranceSeconds");
  // One below the range stands for no tolerance: the two-second stamps.
  seconds->setRange(-1, static_cast<int>(core::kMaxToleranceSeconds));
  // Qt shows this text in place of the number when the box is at its minimum, here -1.
  seconds->setSpecialValueText(QStringLiteral("None (two-second steps)"));
  seconds->setSuffix(QStringLiteral(" s"));
  const core::ComparisonRule& now = document_.Rule();
  seconds->setValue(now.time.tolerance_seconds ? static_cast<int>(*now.time.tolerance_seconds)
                                               : -1);
  OptionDialog dialog(this, "TimeToleranceDialog", QStringLiteral("Time Tolerance"),
                      QStringLiteral("Times this far apart are the same:"), seconds);
  if (dialog.exec() != QDialog::Accepted) return;
  // The edit goes into a copy, so ApplyRule can still see the old rule in the document.
  core::ComparisonRule rule = now;
  // None and zero are different rules: -1 clears the optional, while 0 stores a tolerance of zero
  // seconds.
  if (seconds->value() < 0) {
    rule.time.tolerance_seconds.reset();
  } else {
    rule.time.tolerance_seconds = static_cast<uint32_t>(seconds->value());
  }
  ApplyRule(rule);
}

void MainWindow::OnHourShifts() {
  auto* hours = new QLineEdit;
  hours->setObjectName("HourShiftsEdit");
  hours->setPlaceholderText(QStringLiteral("none, or such as 1 or 1,2"));
  hours->setText(QString::fromStdString(core::HourShiftsText(document_.Rule().time.hour_shifts)));
  OptionDialog dialog(this, "HourShiftsDialog", QStringLiteral("Ignore Hour Shifts"),
                      QStringLiteral("Times these many hours apart are the same:"), hours);
  // OK only for a list that reads, or none.
  auto parse = [hours](std::vector<uint32_t>& out) {
    // Text of spaces only trims to empty and counts as no shifts, leaving out empty;
    // ParseHourShifts is then not called.
    const std::string text = hours->text().trimmed().toStdString();
    std::string why;
    out.clear();
    return text.empty() || core::ParseHourShifts(text, out, why);
  };
  auto check = [&] {
    std::vector<uint32_t> out;
    dialog.Ok()->setEnabled(parse(out));
  };
  connect(hours, &QLineEdit::textChanged, &dialog, check);
  // The text was set before the signal was connected, so the first state of OK has to be worked
  // out by hand.
  check();
  if (dialog.exec() != QDialog::Accepted) return;
  core::ComparisonRule rule = document_.Rule();
  // Parsed once more, this time straight into the copy of the rule; a failure returns with the
  // document untouched.
  if (!parse(rule.time.hour_shifts)) return;
  ApplyRule(rule);
}

void MainWindow::OnExclude() {
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("ExcludeDialog"));
  dialog.setWindowTitle(QStringLiteral("Exclude"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* about = new QLabel(
      QStringLiteral("Files and folders to leave out on both sides, one pattern a line:\n"
                     "name (at any depth), *.o, build/ (folders only), /top (at the side's top),\n"
                     "a/**/b (any folders between), !keep.o (taken back in), # a comment.\n"
                     "Names match exactly, letter case included. An excluded folder is not read."));
  layout->addWidget(about);
  auto* patterns = new QPlainTextEdit;
  patterns->setObjectName(QStringLiteral("ExcludePatterns"));
  patterns->setLineWrapMode(QPlainTextEdit::NoWrap);
  std::string text;
  // Every pattern ends with a newline, so the cursor has an empty last line to type on; lines_of
  // drops that line again.
  for (const std::string& line : document_.Rule().excludes) text += line + '\n';
  patterns->setPlainText(QString::fromStdString(text));
  about->setBuddy(patterns);
  layout->addWidget(patterns);
  // Common patterns the user may add; none is applied unless added and accepted.
  auto* presets = new QHBoxLayout;
  presets->addWidget(new QLabel(QStringLiteral("Add:")));
  static constexpr const char* kPresets[] = {".git/", "node_modules/", "__pycache__/", "*.tmp",
                                             "~*"};
  for (const char* preset : kPresets) {
    auto* button = new QPushButton(QString::fromLatin1(preset));
    button->setObjectName(QStringLiteral("ExcludePreset"));
    // Push buttons in a QDialog are auto-default, so without this Enter could press a preset
    // instead of OK.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, &dialog, [patterns, preset] {
      const QString line = QString::fromLatin1(preset);
      QStringList lines = patterns->toPlainText().split(QLatin1Char('\n'));
      // Only an exact match of the whole line counts as already there; "build/.git/" does not stop
      // ".git/" from being added.
      if (lines.contains(line)) return;
      while (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
      // The empty string at the end makes join finish with a newline. With "*.o" and two blank
      // lines in the box, adding "*.tmp" gives "*.o", "*.tmp" and one empty line.
      lines << line << QString();
      patterns->setPlainText(lines.join(QLatin1Char('\n')));
    });
    presets->addWidget(button);
  }
  presets->addStretch();
  layout->addLayout(presets);
  auto* fault = new QLabel;
  fault->setObjectName(QStringLiteral("ExcludeFault"));
  fault->setWordWrap(true);
  layout->addWidget(fault);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // The lines as typed, without the blank ones at the end; OK only while every one reads.
  auto lines_of = [patterns] {
    std::vector<std::string> lines = base::PatternLines(patterns->toPlainText().toStdString());
    // Only the end is trimmed. Blank lines between patterns stay, so the line number in a fault
    // message matches what the user sees. A line of spaces that counts as a pattern stops the
    // trimming.
    while (!lines.empty() && !base::IsPatternLine(lines.back()) &&
           lines.back().find_first_not_of(' ') == std::string::npos) {
      lines.pop_back();
    }
    return lines;
  };
  auto check = [&] {
    const std::vector<std::string> lines = lines_of();
    QString why;
    // Stops at the first fault, so the label names one line at a time, counted from 1.
    for (size_t i = 0; i < lines.size() && why.isEmpty(); ++i) {
      const std::string problem = base::PatternFault(lines[i]);
      if (!problem.empty()) {
        // The last two texts go in through a single arg call, so a pattern that itself contains
        // "%3" is not taken for a place to fill in.
        why = QStringLiteral("Line %1: '%2' cannot be used: %3")
                  .arg(i + 1)
                  .arg(QString::fromStdString(lines[i]), QString::fromStdString(problem));
      }
    }
    fault->setText(why);
    fault->setVisible(!why.isEmpty());
    buttons->button(QDialogButtonBox::Ok)->setEnabled(why.isEmpty());
  };
  connect(patterns, &QPlainTextEdit::textChanged, &dialog, check);
  // Run once by hand, since the text was filled in before the connection; this also hides the
  // empty fault label.
  check();
  patterns->setFocus();
  if (dialog.exec() != QDialog::Accepted) return;
  core::ComparisonRule rule = document_.Rule();
  rule.excludes = lines_of();
  // Tested again on the lines about to be stored; one fault drops the whole edit and the old
  // patterns stay in force.
  for (const std::string& line : rule.excludes) {
    if (!base::PatternFault(line).empty()) return;
  }
  ApplyRule(rule);
}

// Does nothing unless the rule compares by content and the window is still open, so callers need
// not test either. The closing ShowRule is needed because the failures it names are known only
// after the comparison.
void MainWindow::CompareContents() {
  if (document_.Rule().by != core::CompareBy::kContent || closing_) return;
  // Pairs not compared or not read are listed as different, their tool tips say why.
  listing_progress_->CompareContents(document_);
  ShowRule();
}

}  // namespace dirtwin::app
