// The main window, a view of the comparison document: it builds the tool bar, the mode buttons,
// the side headers, the comparison grid, the file counts and the status bar with its gauge,
// forwards the user's actions to the document and repaints on its notices. The recent pairs,
// drops, printing, the listing's progress, the tool tips and the row tools are parts of their own.
#pragma once

#include <QMainWindow>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/settings_file.h"
#include "core/comparison.h"
#include "core/comparison_document.h"
#include "fileops/transfer_plan.h"

class QAction;
class QPrinter;
class QDialog;
class QMenu;
class QPushButton;
class QRadioButton;

namespace dirtwin::app {

class ComparisonCells;
class ComparisonToolTips;
class Gauge;
class HelpWindow;
class ListingProgress;
class Panel;
class PrintCommands;
class RecentPairsMenu;
class RowFileTools;
class SpeedButton;
class StringGrid;

// One half of the window: the source (left) or the target (right).
using core::Side;

class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  // Builds every control; the sides are empty until listed.
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The comparison the window shows, which owns the sides, the lists, the table and its marks;
  // the window forwards the user's actions to it and repaints on its notices.
  core::ComparisonDocument& Document() { return document_; }
  const core::ComparisonTable& Table() const { return document_.Table(); }
  const core::EntryList& SourceList() const { return document_.List(Side::kSource); }
  const core::EntryList& TargetList() const { return document_.List(Side::kTarget); }
  // The list listed last; null before any listing.
  const core::EntryList* ActiveList() const;

  // The directory spec of a side (shown as its panel's caption, exact bytes).
  const std::string& SideSpec(Side side) const { return document_.Spec(side); }
  void SetSideSpec(Side side, std::string_view spec) { document_.SetSpec(side, spec); }

  // One side listed again from its spec, the table rebuilt.
  void ListSide(Side side);
  // Both sides listed again from their specs, the table built once.
  void ListBothSides();
  // Sets both specs and lists both sides (the command line's two sides, a pair reopened).
  void OpenSides(std::string_view source_spec, std::string_view target_spec);

  // Why the side's last listing did not read its whole folder; empty when it did.
  std::error_code ListingError(Side side) const { return document_.ListingError(side); }
  // How long a listing runs before the window shows that it waits (the wait cursor, the
  // counts of names read, input held off); a quicker listing shows nothing of it.
  void SetQuietListingTime(std::chrono::milliseconds time) { quiet_listing_time_ = time; }
  // Rebuilds the table in the selected mode and focuses the grid at (0, 0).
  void Match();

  // The help file: the program's path with its extension replaced by ".HLP".
  const QString& HelpFile() const { return help_file_; }
  void SetHelpFile(const QString& path) { help_file_ = path; }
  // The help window, once OnHelpContents has opened it.
  HelpWindow* Help() const { return help_window_; }

  // The About box, made at program start so that its icon is the program's; OnAbout makes one
  // when none was given.
  QDialog* AboutBox() const { return about_box_; }
  void SetAboutBox(QDialog* box) { about_box_ = box; }
  // The printer the listing printout goes to, made on first use; each printout starts from
  // the printer the last one set up.
  const std::shared_ptr<QPrinter>& Printer() const;
  void SetPrinter(std::shared_ptr<QPrinter> printer);

  // Commands a caller may run as the user would.
  void OnSwap();
  void OnMarkAll();
  void OnUnmarkAll();
  void OnMarkNewer();
  void OnMarkSourceOnly();
  void OnMarkDifferent();
  void OnInvertMarks();
  // The current row's file (the source's, else the target's) in the desktop's application.
  void OnOpen();
  void OnAbout();
  // The current row's mark toggled, as a double click does.
  void OnGridDoubleClick();
  // Both sides listed again, as after a command: what changed on disk shows (F5).
  void OnRefresh();
  // File > Recent Comparisons > Clear List.
  void OnClearRecent();

  // Keeps the geometry and the recent pairs in settings from now on; restores the geometry
  // the file holds and fills File > Recent Comparisons from it.
  void UseSettings(const SettingsFile& settings);
  // The pairs of File > Recent Comparisons, the latest first.
  const std::vector<ComparedPair>& RecentPairs() const;
  // Puts the two sides' specs at the head of the recent pairs (when both are set), as for a
  // pair opened whole: both sides given on the command line, or a recent pair chosen again.
  void RememberComparison();
  // A rule for this window's session only, the command line's: taken and shown, while the
  // remembered one stays; a choice made in the menu after it is remembered alone.
  void UseSessionRule(const core::ComparisonRule& rule);

  // The command Compare Pair runs: the one chosen under Options > Diff Tool, empty for the
  // first installed of the known tools.
  const std::string& DiffTool() const;
  void SetDiffTool(const std::string& command);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Building: the bars top to bottom with their controls, then the menu.
  void BuildControls();
  Panel* BuildToolBar(QWidget* frame);
  Panel* BuildSideHeaders(QWidget* frame);
  StringGrid* BuildGrid(QWidget* frame);
  Panel* BuildFileCounts(QWidget* frame);
  Panel* BuildStatusBar(QWidget* frame);
  void BuildMenu();
  void BuildOptionsMenu();
  // An item of menu with its object name; AddCommand also runs handler when it is chosen.
  static QAction* AddItem(QMenu* menu, const char* name, const char* caption);
  QAction* AddCommand(QMenu* menu, const char* name, const char* caption,
                      void (MainWindow::*handler)());
  // Runs handler, through the command guard, when button is clicked.
  void WireButton(SpeedButton* button, void (MainWindow::*handler)());
  // A menu item's or button's handler through the command guard, the pair shown kept first
  // when the command works on it.
  std::function<void()> Command(void (MainWindow::*handler)());
  // The mode buttons and the grid's events.
  void ConnectControls();

  // The grid's columns fill its width, the side headers and the count panels above and below
  // the columns they name.
  void LayOutColumns();
  // The first showing: the hidden column, the layout, the empty sides.
  void OnFirstShow();
  // The grid focused at (0, 0) and the columns laid out, as after every rebuild.
  void ShowMatched();

  // Commands.
  void OnPickSource();
  void OnPickTarget();
  // File > Open Source/Target Snapshot: a snapshot file chosen in a file dialog stands for the
  // side.
  void OnOpenSourceSnapshot();
  void OnOpenTargetSnapshot();
  void OnCopy();
  void OnMove();
  void OnDelete();
  void OnSynchronise();
  void OnPrintListing();
  void OnSaveListing();
  void OnPrinterSetup();
  // The diff tool on the two files of the current row, when it holds a pair.
  void OnComparePair();
  // The file manager with the current row's file selected, else its folder opened.
  void OnShowInFolder();
  // Asks for the diff tool's command and keeps it in the settings.
  void OnDiffTool();
  void OnExit();
  void OnHelpContents();
  void OnGridKeyDown(int key, Qt::KeyboardModifiers shift);
  // Lists both sides of a pair of File > Recent Comparisons, as the command line's two sides.
  void OpenRecent(const ComparedPair& pair);
  // A folder dropped on a side (or a file, for its folder): that side with its mask, listed.
  void DropFolder(Side side, const std::string& folder);
  // Recent Comparisons keeps the pairs the user came for, not each pair a change of one side
  // passes through on the way to the next. A side chosen alone (the picker, a drop) leaves its
  // pair pending; the pair is kept once the user does something with it (a command on its
  // files, rows or listing, a mark, another mode, Refresh) or closes the window while it is
  // shown, and passed by when a side is chosen again first.
  void NoteSideChosen();
  void KeepShownPair();
  // Whether a command works on the comparison shown, so that its pair is one to keep.
  static bool WorksOnThePair(void (MainWindow::*handler)());

  // Options: the rule pairs are judged by, remembered with the settings.
  void OnCompareBy(core::CompareBy by);
  void OnTimeTolerance();
  void OnHourShifts();
  void OnExclude();
  void OnShowHidden();
  void OnIncludeSubfolders();
  void OnMatchCase();
  // Takes the rule, matches again (lists again for hidden files) and shows it; what it changes
  // is remembered.
  void ApplyRule(const core::ComparisonRule& rule);
  // The Options menu's checks and the status line follow the document's rule; the status line
  // also says what the last listing left out.
  void ShowRule();
  // What the sides' last listings could not take in, for the status line; "" when nothing.
  std::string ListingGapsText() const;
  // Under the content rule, compares the contents of the pairs of equal size, with progress
  // and Esc to cancel, and shows the verdicts; nothing under another rule.
  void CompareContents();

  // Options > Compact Rows: one line a file, rows half as tall; off at first.
  void ShowCompactRows(bool compact);
  // Whether Delete moves the files to the trash (Options > Delete to Trash); off at first.
  bool DeleteToTrash() const;
  // The directory picker for one side.
  void ChooseDirectory(Side side);
  // Copy or Move of the marked rows.
  void CopyMove(fileops::Transfer transfer);
  // The snapshot file as the side, listed; one that cannot be read is named in a box and the
  // side stays as it was.
  void OpenSnapshot(Side side, const std::string& path);
  // Why a command may not run while a side is a snapshot's (its files are not here, nothing may
  // be written there); empty when it may.
  std::string SnapshotBlocks(fileops::Transfer transfer) const;
  std::string SnapshotBlocksDelete() const;
  // Copy, Move and Delete enabled, or disabled with a tool tip saying why, as the sides are.
  void ShowSnapshotCommands();
  // A box for each side just read from a snapshot that could not be read.
  void ReportSnapshotProblems(const core::ComparisonDocument::Reading& reading);

  // Reads the sides and takes them into the document, the table rebuilt once; the window stays
  // painted meanwhile and shows the names read of a long listing.
  void ListSides(std::initializer_list<Side> sides);
  // Takes a finished reading into the document, under the wait cursor, and shows the rows.
  void TakeListing(core::ComparisonDocument::Reading& reading);
  // The mode of the selected radio button.
  core::MatchMode SelectedMode() const;

  // What the grid, the headers and the count panels follow of the document.
  class DocumentView;

  // The controls the window changes once they are built; each keeps its object name.
  StringGrid* grid_ = nullptr;
  Panel* source_header_ = nullptr;
  Panel* target_header_ = nullptr;
  Panel* source_count_ = nullptr;
  Panel* target_count_ = nullptr;
  // The lowest bar: the rule's summary, and the gauge of a command or a comparison.
  Panel* status_bar_ = nullptr;
  Gauge* command_gauge_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QRadioButton* all_files_button_ = nullptr;
  QRadioButton* different_files_button_ = nullptr;
  QRadioButton* alike_files_button_ = nullptr;
  // Options > Compare by ..., in the order of core::CompareBy.
  std::array<QAction*, 4> compare_by_items_{};
  QAction* show_hidden_item_ = nullptr;
  QAction* include_subfolders_item_ = nullptr;
  QAction* match_case_item_ = nullptr;
  QAction* compact_rows_item_ = nullptr;
  QAction* delete_to_trash_item_ = nullptr;
  QAction* never_replace_newer_item_ = nullptr;
  // Copy, Move and Delete, held back while a side is a snapshot, and the menu that shows why.
  QMenu* file_menu_ = nullptr;
  QAction* copy_item_ = nullptr;
  QAction* move_item_ = nullptr;
  QAction* delete_item_ = nullptr;
  SpeedButton* copy_button_ = nullptr;
  SpeedButton* move_button_ = nullptr;
  SpeedButton* delete_button_ = nullptr;

  core::ComparisonDocument document_;
  std::unique_ptr<ComparisonCells> cells_;
  std::unique_ptr<ComparisonToolTips> tool_tips_;
  std::unique_ptr<PrintCommands> print_commands_;
  std::unique_ptr<ListingProgress> listing_progress_;
  std::unique_ptr<RowFileTools> row_tools_;
  std::unique_ptr<DocumentView> document_view_;
  RecentPairsMenu* recent_pairs_ = nullptr;
  QDialog* about_box_ = nullptr;
  HelpWindow* help_window_ = nullptr;
  QString help_file_;
  std::chrono::milliseconds quiet_listing_time_{200};
  std::optional<SettingsFile> settings_;
  // The rule the settings hold, when a session rule is in force instead.
  std::optional<core::ComparisonRule> remembered_rule_;
  // The pair shown came from a side chosen alone, and has not been kept yet.
  bool pair_pending_ = false;
  bool closing_ = false;
  bool shown_ = false;
  bool geometry_restored_ = false;
};

}  // namespace dirtwin::app
