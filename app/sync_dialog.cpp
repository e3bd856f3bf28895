/*
 * Plans a synchronisation of two folders, shows the plan and carries it out. Preview lists both
 * sides afresh, builds the plan and decides whether it may run. Run then executes that same plan
 * and, unless an error stopped it, stores the pair's state for a later Two Way. The copying runs
 * inside the button's slot and lets events through between items, so other slots can fire while it
 * is under way. The running_ flag keeps them from closing the dialog or replacing the plan, and
 * cancelled_ carries a request to stop back into the loop.
 */
#include "app/sync_dialog.h"

#include <sys/statvfs.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <optional>
#include <utility>

#include "base/name_rules.h"
#include "base/path_parts.h"
#include "fileops/pair_state.h"
#include "platform/absolute_path.h"
#include "platform/locale_separators.h"

namespace dirtwin::app {
namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// An empty size text is taken as zero, so a label reads "0 bytes" and never a bare unit.
std::string Bytes(uint64_t bytes) {
  const std::string size = core::SizeText(bytes, platform::CurrentSeparators());
  return (size.empty() ? std::string("0") : size) + " bytes";
}

// Reduces a spec to its directory without trailing slashes: "/a/b//" gives "/a/b", while "/" stays
// because the loop keeps at least one character. Run adds the separator again.
std::string FolderOf(const std::string& spec) {
  std::string folder = platform::AbsolutePath(base::SplitSpec(spec).directory);
  // Where no absolute path comes back, the directory is used as it was written.
  if (folder.empty()) folder = std::string(base::SplitSpec(spec).directory);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Counts the blocks open to ordinary users, not those reserved for the superuser. Nothing is
// returned when the query fails, which Preview shows as unknown and does not treat as a lack of
// space.
std::optional<uint64_t> FreeBytes(const std::string& folder) {
  struct statvfs st;
  if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

// "12 s", "3 min 5 s".
std::string Duration(double seconds) {
  // Rounds to the nearest second before splitting, so 59.6 becomes 60 and reads "1 min 0 s".
  // Minutes are not carried into hours: 3700 reads "61 min 40 s".
  const auto whole = static_cast<long long>(seconds + 0.5);
  if (whole < 60) return std::to_string(whole) + " s";
  return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
}

}  // namespace

SyncDialog::SyncDialog(SyncSetup setup, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)) {
  setObjectName("SyncDialog");
  setWindowTitle(QStringLiteral("Synchronise"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Text("From " + setup_.source_spec + "\nto " + setup_.target_spec)));
  auto* variants = new QHBoxLayout;
  update_ = new QRadioButton(QStringLiteral("&Update"));
  update_->setObjectName("SyncUpdate");
  update_->setToolTip(QStringLiteral("Copy the newer and the source-only files"));
  mirror_ = new QRadioButton(QStringLiteral("&Mirror"));
  mirror_->setObjectName("SyncMirror");
  mirror_->setToolTip(QStringLiteral("Update, and move the target-only files to the Trash"));
  two_way_ = new QRadioButton(QStringLiteral("&Two Way"));
  two_way_->setObjectName("SyncTwoWay");
  two_way_->setToolTip(QStringLiteral("Each side's changes since the last run go to the other"));
  // Checked before the signals are connected, as Preview would otherwise run while the plan view
  // and labels are still null.
  update_->setChecked(true);
  for (QRadioButton* radio : {update_, mirror_, two_way_}) {
    variants->addWidget(radio);
    // A change of variant toggles two buttons, one off and one on; reacting only to the one turned
    // on plans once per change.
    connect(radio, &QRadioButton::toggled, this, [this](bool on) {
      if (on && !running_) Preview();
    });
  }
  variants->addStretch();
  layout->addLayout(variants);
  plan_view_ = new QPlainTextEdit;
  plan_view_->setObjectName("SyncPlan");
  plan_view_->setReadOnly(true);
  plan_view_->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(plan_view_, 1);
  counts_ = new QLabel;
  counts_->setObjectName("SyncCounts");
  space_ = new QLabel;
  space_->setObjectName("SyncSpace");
  progress_ = new QProgressBar;
  progress_->setObjectName("SyncProgress");
  // Progress is in thousandths, since byte totals can exceed the bar's int range.
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  status_ = new QLabel;
  status_->setObjectName("SyncStatus");
  status_->setWordWrap(true);
  for (QWidget* widget : std::initializer_list<QWidget*>{counts_, space_, progress_, status_}) {
    layout->addWidget(widget);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  run_ = new QPushButton(QStringLiteral("&Run"));
  run_->setObjectName("SyncRun");
  cancel_ = new QPushButton(QStringLiteral("Cancel"));
  cancel_->setObjectName("SyncCancel");
  cancel_->setEnabled(false);
  close_ = new QPushButton(QStringLiteral("Close"));
  close_->setObjectName("SyncClose");
  for (QPushButton* button : {run_, cancel_, close_}) buttons->addWidget(button);
  layout->addLayout(buttons);
  connect(run_, &QPushButton::clicked, this, [this] { Run(); });
  // Only sets the flag; the callback in Run reads it before the next item starts.
  connect(cancel_, &QPushButton::clicked, this, [this] { cancelled_ = true; });
  connect(close_, &QPushButton::clicked, this, [this] {
    if (!running_) accept();
  });
  resize(560, 420);
  // Comes last because it writes to nearly every widget made above.
  Preview();
}

// Run is still on the stack while events are processed, so the dialog may not go away under it.
// Closing the window also arrives here.
void SyncDialog::reject() {
  if (running_) {
    cancelled_ = true;
    return;
  }
  QDialog::reject();
}

fileops::SyncVariant SyncDialog::Variant() const {
  if (mirror_->isChecked()) return fileops::SyncVariant::kMirror;
  if (two_way_->isChecked()) return fileops::SyncVariant::kTwoWay;
  return fileops::SyncVariant::kUpdate;
}

void SyncDialog::Preview() {
  // Cleared first, so that each early return below leaves nothing to run.
  runnable_ = false;
  plan_.clear();
  progress_->setValue(0);
  // Listed afresh, in All Files mode: the plan is of the files as they are now.
  source_folder_ = FolderOf(setup_.source_spec);
  target_folder_ = FolderOf(setup_.target_spec);
  // The first problem found wins and skips the later steps.
  std::string problem = setup_.blocked;
  if (problem.empty()) {
    document_.SetSpec(core::Side::kSource, setup_.source_spec);
    document_.SetSpec(core::Side::kTarget, setup_.target_spec);
    document_.SetMode(core::MatchMode::kAllFiles);
    document_.SetRule(setup_.rule);
    document_.ListSides({core::Side::kSource, core::Side::kTarget});
    // With a partial listing, unread files would look absent, and Mirror could then remove their
    // counterparts.
    const bool source_failed = static_cast<bool>(document_.ListingError(core::Side::kSource));
    if (source_failed || document_.ListingError(core::Side::kTarget)) {
      problem = std::string(source_failed ? "The source" : "The target") +
                " could not be read completely: nothing is planned on a part of it.";
    }
  }
  if (problem.empty()) {
    core::ContentProgress progress;
    // A pair whose contents could not be compared is no ground to replace either file.
    if (!document_.CompareContents(progress).empty()) {
      problem = "Some files could not be compared by content: nothing is planned.";
    }
  }
  std::string warning;
  std::optional<fileops::PairState> state;
  // Only Two Way needs the stored state. A warning from loading it does not block the plan; it is
  // shown at the end.
  if (problem.empty() && Variant() == fileops::SyncVariant::kTwoWay) {
    fileops::LoadedPairState loaded = fileops::LoadPairState(source_folder_, target_folder_);
    warning = loaded.warning;
    state = std::move(loaded.state);
  }
  if (!problem.empty()) {
    plan_view_->setPlainText({});
    counts_->setText({});
    space_->setText({});
    status_->setText(Text(problem));
    run_->setEnabled(false);
    return;
  }
  plan_ = fileops::PlanSync(document_.Lists(), Variant(), state ? &*state : nullptr);
  std::string lines;
  for (const fileops::SyncItem& item : plan_) lines += fileops::PlanLine(item) + "\n";
  plan_view_->setPlainText(Text(lines));
  const fileops::SyncCounts counts = fileops::CountPlan(plan_);
  counts_->setText(Text(std::to_string(counts.copy_new) + " new, " +
                        std::to_string(counts.replace) + " to replace, " +
                        std::to_string(counts.remove) + " to delete, " +
                        std::to_string(counts.skip + counts.conflict) + " left alone; " +
                        Bytes(counts.bytes) + " to write"));
  bool fits = true;
  std::string space;
  // The number is the side's index in bytes_into: 1 for the target, 0 for the source. The target
  // is reported even with nothing to write, the source only when it receives bytes.
  for (const auto& [index, name, folder] :
       {std::tuple{1, "Target", &target_folder_}, std::tuple{0, "Source", &source_folder_}}) {
    if (counts.bytes_into[index] == 0 && index == 0) continue;
    const std::optional<uint64_t> free = FreeBytes(*folder);
    if (!space.empty()) space += "\n";
    space += std::string(name) + ": " + Bytes(counts.bytes_into[index]) + " to write, " +
             (free ? Bytes(*free) + " free" : std::string("free space unknown"));
    if (free && counts.bytes_into[index] > *free) {
      fits = false;
      space += ": does not fit";
    }
  }
  space_->setText(Text(space));
  // A plan holding only skipped items and conflicts has nothing to carry out.
  runnable_ = fits && counts.copy_new + counts.replace + counts.remove > 0;
  run_->setEnabled(runnable_);
  // The warning takes precedence over the space message; a lack of space still shows in the space
  // label.
  if (!warning.empty()) {
    status_->setText(Text("Warning: " + warning + "; Two Way acts as without one."));
  } else if (!fits) {
    status_->setText(QStringLiteral("Not enough free space: nothing will be done."));
  } else {
    status_->setText(runnable_ ? QString() : QStringLiteral("Nothing to do."));
  }
}

void SyncDialog::Run() {
  if (!runnable_ || running_) return;
  running_ = true;
  cancelled_ = false;
  run_->setEnabled(false);
  close_->setEnabled(false);
  cancel_->setEnabled(true);
  // A new preview would replace plan_ while it is being carried out.
  for (QRadioButton* radio : {update_, mirror_, two_way_}) radio->setEnabled(false);
  const uint64_t total = fileops::CountPlan(plan_).bytes;
  clock_.start();
  fileops::SyncFolders folders{source_folder_ + "/", target_folder_ + "/",
                               document_.List(core::Side::kSource).Folder(),
                               document_.List(core::Side::kTarget).Folder()};
  fileops::SyncRun run;
  run.before = [&](const fileops::SyncItem& item, uint64_t done) {
    // With 1000 of 4000 bytes done the bar stands at 250. A plan without bytes, such as one of
    // deletions only, keeps it at 0.
    progress_->setValue(total ? static_cast<int>(done * 1000 / total) : 0);
    const double seconds = static_cast<double>(clock_.elapsed()) / 1000.0;
    std::string scratch;
    std::string text = "Now: " + std::string(base::VisibleName(item.file.source_name, scratch));
    // Waits for a measurable speed, which also avoids dividing by zero. For example, 3000000 bytes
    // in 2 s with 6000000 to go gives 1500000 bytes/s and "4 s left".
    if (seconds > 0.5 && done > 0) {
      const double speed = static_cast<double>(done) / seconds;
      text += "\n" + Bytes(static_cast<uint64_t>(speed)) + "/s, " +
              Duration(static_cast<double>(total - done) / speed) + " left";
    }
    status_->setText(Text(text));
    // Between files the dialog answers its buttons: Cancel stops before the next one.
    QCoreApplication::processEvents();
    return !cancelled_;
  };
  const fileops::SyncResult result = fileops::CarryOutSync(plan_, folders, run);
  size_t done = 0, left = 0, failed = 0;
  std::string not_done;
  for (size_t i = 0; i < plan_.size(); ++i) {
    // Outcomes are matched to plan items by index, so the two must stay in the same order.
    const fileops::SyncOutcome& outcome = result.outcomes[i];
    if (outcome.kind == fileops::SyncOutcome::Kind::kDone) {
      ++done;
      continue;
    }
    // Whatever is neither done nor failed counts as left alone, including items never tried after
    // a stop or cancel; those are counted but not listed below.
    ++(outcome.kind == fileops::SyncOutcome::Kind::kFailed ? failed : left);
    if (outcome.kind != fileops::SyncOutcome::Kind::kNotTried) {
      // Shown as the plan shows them, so a line feed in a name or reason breaks no line.
      std::string scratch;
      not_done.append(base::VisibleName(plan_[i].file.source_name, scratch)).append(": ");
      not_done.append(base::VisibleName(outcome.reason, scratch)).append("\n");
    }
  }
  ran_any_ = ran_any_ || done > 0;
  // A run that went through the whole plan fills the bar, even if single items failed; otherwise
  // it stays where it halted.
  progress_->setValue(result.stopped.empty() && !result.cancelled ? 1000 : progress_->value());
  std::string summary = std::to_string(done) + " done, " + std::to_string(left) + " left alone, " +
                        std::to_string(failed) + " failed; " + Bytes(result.bytes_written) +
                        " written.";
  if (result.cancelled) summary = "Cancelled. " + summary;
  if (!result.stopped.empty()) summary = result.stopped + "\n" + summary;
  status_->setText(Text(summary));
  if (!not_done.empty()) plan_view_->setPlainText(Text("Not done:\n" + not_done));
  // A cancelled run gets here too, so what it did finish is recorded.
  if (result.stopped.empty()) {
    // The pair as the run left it, for the next Two Way.
    core::Comparison after;
    after.SetRule(setup_.rule);
    const core::Comparison::SideErrors errors =
        after.ListBothSides(setup_.source_spec, setup_.target_spec);
    // Holds the listing failure until saving replaces it with its own result, where empty means
    // stored.
    std::string problem = "a side could not be listed again";
    if (!errors.source && !errors.target) {
      problem = fileops::SavePairState(
          source_folder_, target_folder_, base::SplitSpec(setup_.source_spec).last,
          setup_.rule.show_hidden, setup_.rule.recursive, after.List(core::Side::kSource),
          after.List(core::Side::kTarget), fileops::LeftAlone(plan_, result));
    }
    if (!problem.empty()) {
      status_->setText(Text(summary + "\nThe pair's state was not stored: " + problem));
    }
  }
  // Run and the variants stay disabled: the plan describes the files before this run and must not
  // be carried out again.
  running_ = false;
  cancel_->setEnabled(false);
  close_->setEnabled(true);
  // Emitted last, when the flags are reset and the dialog can be closed by whoever listens.
  emit RunEnded();
}

}  // namespace dirtwin::app
