// File > Synchronise...: the variant, a preview of the plan with its counts, bytes and the free
// space, then the run with its progress by bytes, cancelled between files, and a summary.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <string>
#include <vector>

#include "core/comparison_document.h"
#include "core/comparison_rule.h"
#include "fileops/file_commands.h"
#include "fileops/sync_plan.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace dirtwin::app {

// What the dialog synchronises: the two sides' directory specs and the rule in force.
struct SyncSetup {
  std::string source_spec;
  std::string target_spec;
  core::ComparisonRule rule;
  // Why the pair cannot be written to (a snapshot side); empty when it can.
  std::string blocked;
};

class SyncDialog : public QDialog {
  Q_OBJECT

 public:
  SyncDialog(SyncSetup setup, QWidget* parent = nullptr);

  // Whether a run changed anything, so the window lists both sides again.
  bool RanAny() const { return ran_any_; }

  // Escape during a run cancels it between files; the dialog stays until the run has ended.
  void reject() override;

 signals:
  // A run ended (done, stopped or cancelled) and its summary is shown.
  void RunEnded();

 private:
  void Preview();
  void Run();
  fileops::SyncVariant Variant() const;

  SyncSetup setup_;
  core::ComparisonDocument document_;
  std::vector<fileops::SyncItem> plan_;
  std::string source_folder_, target_folder_;  // absolute, without a trailing '/'
  bool runnable_ = false;
  bool running_ = false;
  bool cancelled_ = false;
  bool ran_any_ = false;
  QElapsedTimer clock_;

  QRadioButton* update_ = nullptr;
  QRadioButton* mirror_ = nullptr;
  QRadioButton* two_way_ = nullptr;
  QPlainTextEdit* plan_view_ = nullptr;
  QLabel* counts_ = nullptr;
  QLabel* space_ = nullptr;
  QLabel* status_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* run_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace dirtwin::app
