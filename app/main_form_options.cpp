// The Options menu: what makes the two files of a pair the same, the time tolerance, the hour
// shifts to ignore and hidden files. The rule lives in the document; the window shows it and
// keeps it in the settings.
#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>

#include "app/file_text.h"
#include "app/listing_progress.h"
#include "app/main_form.h"
#include "app/panel.h"
#include "core/content_comparison.h"
#include "platform/command_guard.h"

namespace dirtwin::app {
namespace {

// A small dialog of one field, OK and Cancel.
class OptionDialog : public QDialog {
 public:
  // The field comes in without a parent and becomes the dialog's child when the layout takes it,
  // so it is deleted with the dialog. Its value must be read while the dialog is still in scope.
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
  // Lets the caller grey OK out while the field holds text it cannot use, as HourShiftsClick does.
  QPushButton* Ok() const { return buttons_->button(QDialogButtonBox::Ok); }

 private:
  QDialogButtonBox* buttons_;
};

}  // namespace

// The check marks only mirror the document: a click goes through a handler to ApplyRule, and
// ShowRule then sets the marks from the rule in force.
void MainWindow::BuildOptionsMenu() {
  OptionsMenu = menuBar()->addMenu(QStringLiteral("&Options"));
  OptionsMenu->setObjectName("Options1");
  OptionsMenu->menuAction()->setObjectName("Options1Action");
  auto* rules = new QActionGroup(this);
  rules->setExclusive(true);
  auto radio = [&](const char* name, const char* caption, core::CompareBy by) {
    QAction* action = OptionsMenu->addAction(QString::fromUtf8(caption));
    action->setObjectName(name);
    action->setCheckable(true);
    rules->addAction(action);
    // QAction sends triggered for the user's choice and not for setChecked, so ShowRule can check
    // an item without starting another ApplyRule. The lambda outlives this call, so it holds by as
    // a value.
    connect(action, &QAction::triggered, this,
            [this, by] { platform::RunCommand([this, by] { CompareByClick(by); }); });
    return action;
  };
  CompareTimeItem = radio("CompareTime", "Compare by &Time", core::CompareBy::kTime);
  CompareTimeSizeItem =
      radio("CompareTimeSize", "Compare by Time &and Size", core::CompareBy::kTimeAndSize);
  CompareSizeItem = radio("CompareSize", "Compare by Si&ze", core::CompareBy::kSize);
  CompareContentItem = radio("CompareContent", "Compare by &Content", core::CompareBy::kContent);
  OptionsMenu->addSeparator()->setObjectName("OptionsSeparator1");
  auto item = [&](const char* name, const char* caption, void (MainWindow::*handler)()) {
    QAction* action = OptionsMenu->addAction(QString::fromUtf8(caption));
    action->setObjectName(name);
    connect(action, &QAction::triggered, this,
            [this, handler] { platform::RunCommand([this, handler] { (this->*handler)(); }); });
    return action;
  };
  TimeToleranceItem = item("TimeTolerance", "Time T&olerance...", &MainWindow::TimeToleranceClick);
  HourShiftsItem = item("HourShifts", "Ignore &Hour Shifts...", &MainWindow::HourShiftsClick);
  OptionsMenu->addSeparator()->setObjectName("OptionsSeparator2");
  ShowHiddenItem = item("ShowHidden", "Show Hi&dden Files", &MainWindow::ShowHiddenClick);
  ShowHiddenItem->setCheckable(true);
  // Last, since ShowRule uses the four rule items and ShowHiddenItem without a null check.
  ShowRule();
}

void MainWindow::ShowRule() {
  const core::ComparisonRule& rule = document_.Rule();
  // Indexed by the enum's value, so the order here must follow core::CompareBy; two items
  // exchanged would put the check mark on the wrong rule.
  QAction* const by[] = {CompareTimeItem, CompareTimeSizeItem, CompareSizeItem, CompareContentItem};
  by[static_cast<int>(rule.by)]->setChecked(true);
  ShowHiddenItem->setChecked(rule.show_hidden);
  // Only a rule other than the default is named, so the default window stays as it was.
  if (GaugeBar) GaugeBar->SetCaption(core::RuleSummary(rule));
}

// The option handlers pass a changed copy of the document's rule. The document takes it first,
// then the settings if there are any, and the window is brought up to date last.
void MainWindow::ApplyRule(const core::ComparisonRule& rule) {
  // Choosing what is already in force neither writes the settings nor lists again. ShowRule still
  // runs, to put the check marks back in step.
  if (rule == document_.Rule()) {
    ShowRule();
    return;
  }
  // True means the sides must be listed again; otherwise the lists already read serve the new
  // rule.
  const bool relist = document_.SetRule(rule);
  if (settings_) settings_->WriteRule(rule);
  ShowRule();
  if (relist) {
    // One side with a spec is enough to list both; with neither there is nothing to read.
    if (!document_.Spec(Side::kSource).empty() || !document_.Spec(Side::kTarget).empty()) {
      ListBothSides();
    }
  } else {
    // Does nothing unless the new rule compares by content. After a listing, TakeListing makes
    // this call instead.
    CompareContents();
  }
}

void MainWindow::CompareByClick(core::CompareBy by) {
  core::ComparisonRule rule = document_.Rule();
  rule.by = by;
  ApplyRule(rule);
}

void MainWindow::ShowHiddenClick() {
  core::ComparisonRule rule = document_.Rule();
  // Flipped from the document's value and not from the item's check mark, which Qt has already
  // toggled by now.
  rule.show_hidden = !rule.show_hidden;
  ApplyRule(rule);
}

void MainWindow::TimeToleranceClick() {
  auto* seconds = new QSpinBox;
  seconds->setObjectName("ToleranceSeconds");
  // One below the range stands for no tolerance: the two-second stamps.
  seconds->setRange(-1, static_cast<int>(core::kMaxToleranceSeconds));
  // Shown in place of the minimum, -1. Zero stays a tolerance of its own, 0 s, distinct from none.
  seconds->setSpecialValueText(QStringLiteral("None (two-second steps)"));
  seconds->setSuffix(QStringLiteral(" s"));
  const core::ComparisonRule& now = document_.Rule();
  // Set after the range: a new spin box runs from 0 to 99 and would turn -1 into 0.
  seconds->setValue(now.time.tolerance_seconds ? static_cast<int>(*now.time.tolerance_seconds)
                                               : -1);
  OptionDialog dialog(this, "TimeToleranceDialog", QStringLiteral("Time Tolerance"),
                      QStringLiteral("Times this far apart are the same:"), seconds);
  if (dialog.exec() != QDialog::Accepted) return;
  core::ComparisonRule rule = now;
  // -1 empties the optional, while 0 and up are stored as they are: 5 is kept as 5 and shown as "5
  // s" next time.
  if (seconds->value() < 0) {
    rule.time.tolerance_seconds.reset();
  } else {
    rule.time.tolerance_seconds = static_cast<uint32_t>(seconds->value());
  }
  ApplyRule(rule);
}

void MainWindow::HourShiftsClick() {
  auto* hours = new QLineEdit;
  hours->setObjectName("HourShiftsEdit");
  hours->setPlaceholderText(QStringLiteral("none, or such as 1 or 1,2"));
  hours->setText(QString::fromStdString(core::HourShiftsText(document_.Rule().time.hour_shifts)));
  OptionDialog dialog(this, "HourShiftsDialog", QStringLiteral("Ignore Hour Shifts"),
                      QStringLiteral("Times these many hours apart are the same:"), hours);
  // OK only for a list that reads, or none.
  auto parse = [hours](std::vector<uint32_t>& out) {
    // Spaces alone count as empty text, which is accepted and leaves an empty list. Clearing out
    // first keeps earlier shifts from staying in it.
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
  // textChanged comes only with a change, so the text the dialog opens with is checked once by
  // hand.
  check();
  if (dialog.exec() != QDialog::Accepted) return;
  core::ComparisonRule rule = document_.Rule();
  // Read again, this time into the copied rule, where it replaces the old shifts. Text that does
  // not parse leaves the rule in force untouched.
  if (!parse(rule.time.hour_shifts)) return;
  ApplyRule(rule);
}

// Runs after a change of rule or a finished listing. The verdicts must be in the lists before
// Rematch, or the rows would be matched without them.
void MainWindow::CompareContents() {
  if (document_.Rule().by != core::CompareBy::kContent || closing_) return;
  const core::ContentVerdicts verdicts = progress_->CompareContents(document_);
  core::TakeContents(document_.MutableLists(), verdicts);
  // Pairs not compared or not read are listed as different, their tool tips say why.
  document_.Rematch();
  ShowRule();
}

}  // namespace dirtwin::app
