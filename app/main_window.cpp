#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <vector>

#include "app/about_factory.h"
#include "app/button_pictures.h"
#include "app/comparison_cells.h"
#include "app/comparison_tool_tips.h"
#include "app/drop_target.h"
#include "app/gauge.h"
#include "app/grid_columns.h"
#include "app/help_file.h"
#include "app/help_window.h"
#include "app/listing_progress.h"
#include "app/newer_colour.h"
#include "app/options_menu.h"
#include "app/panel.h"
#include "app/print_commands.h"
#include "app/qt_message_box.h"
#include "app/recent_pairs_menu.h"
#include "app/row_file_tools.h"
#include "app/speed_button.h"
#include "app/string_grid.h"
#include "platform/command_guard.h"

namespace dirtwin::app {
namespace {

constexpr int kBarHeight = 33;

// The hourglass on a few controls for as long as it lives, whatever way the work ends.
class WaitCursor {
 public:
  explicit WaitCursor(std::initializer_list<QWidget*> widgets) : widgets_(widgets) {
    for (QWidget* w : widgets_) w->setCursor(Qt::WaitCursor);
  }
  ~WaitCursor() {
    for (QWidget* w : widgets_) w->unsetCursor();
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  std::vector<QWidget*> widgets_;
};

QFont PixelFont(const char* family, int pixels, QFont::StyleHint hint) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixels);
  font.setStyleHint(hint);
  return font;
}

using Bevel = Panel::Bevel;

Panel* MakePanel(QWidget* parent, const char* name, Bevel outer, Bevel inner) {
  auto* panel = new Panel(parent);
  panel->setObjectName(name);
  panel->SetBevels(outer, inner);
  return panel;
}

// The object names of a bar with a panel for each side.
struct SidesBarNames {
  const char* bar;
  const char* source;
  const char* target;
};

// A bar of two panels side by side, a side each, with the bevels given; the window lays them
// out under the columns.
Panel* MakeSidesBar(QWidget* frame, const SidesBarNames& names, Bevel outer, Bevel inner,
                    Panel*& source, Panel*& target) {
  Panel* bar = MakePanel(frame, names.bar, Bevel::kNone, Bevel::kNone);
  bar->setFixedHeight(kBarHeight);
  source = MakePanel(bar, names.source, outer, inner);
  source->setGeometry(0, 0, 333, kBarHeight);
  target = MakePanel(bar, names.target, outer, inner);
  target->setGeometry(333, 0, 333, kBarHeight);
  return bar;
}

// A 25 x 25 picture button at (x, 4) whose hint is its tool tip and its name to screen readers.
SpeedButton* MakeButton(QWidget* parent, const char* name, const char* hint, int x,
                        const QPixmap& picture) {
  auto* button = new SpeedButton(parent);
  button->setObjectName(name);
  button->setToolTip(QString::fromUtf8(hint));
  button->setAccessibleName(QString::fromUtf8(hint));
  button->setGeometry(x, 4, 25, 25);
  button->SetGlyph(picture);
  return button;
}

// Every command runs through the one guard, so an exception becomes the error box.
template <typename Window>
auto Guarded(Window* window, void (Window::*handler)()) {
  return [window, handler] { platform::RunCommand([window, handler] { (window->*handler)(); }); };
}

// A count panel's text: "12 File(s)", empty before anything was matched.
std::string FilesCaption(std::optional<size_t> count) {
  return count ? std::to_string(*count) + " File(s)" : std::string();
}

}  // namespace

QAction* MainWindow::AddItem(QMenu* menu, const char* name, const char* caption) {
  QAction* action = menu->addAction(QString::fromUtf8(caption));
  action->setObjectName(name);
  return action;
}

// The window's controls as views of the document: the grid repaints on its notices, the side
// headers show its specs and the count panels its counts.
class MainWindow::DocumentView : public core::DocumentListener {
 public:
  explicit DocumentView(MainWindow& window) : window_(window) {}
  void RowsReset() override {
    window_.cells_->RowsChanged();
    window_.grid_->TableChanged();
  }
  void Swapped() override { window_.grid_->update(); }
  void MarksChanged(int row) override {
    if (row < 0) {
      window_.grid_->update();
    } else {
      window_.grid_->CellChanged(kSourceMarkCol, row);
    }
  }
  void SidesChanged() override {
    const core::ComparisonDocument& document = window_.document_;
    window_.source_header_->SetCaption(document.Spec(Side::kSource));
    window_.target_header_->SetCaption(document.Spec(Side::kTarget));
    window_.source_count_->SetCaption(FilesCaption(document.FileCount(Side::kSource)));
    window_.target_count_->SetCaption(FilesCaption(document.FileCount(Side::kTarget)));
    window_.ShowSnapshotCommands();
  }

 private:
  MainWindow& window_;
};

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), help_file_(HelpFilePath(QApplication::applicationFilePath())) {
  setObjectName("MainForm");
  setWindowTitle(QStringLiteral("Dirtwin32"));
  setFont(PixelFont("MS Sans Serif", 13, QFont::SansSerif));
  BuildControls();
  BuildMenu();
  ConnectControls();
  grid_->SetTable(&document_.Table());
  cells_ = std::make_unique<ComparisonCells>(document_, *grid_);
  grid_->SetCellPainter(cells_.get());
  tool_tips_ = std::make_unique<ComparisonToolTips>(document_);
  grid_->SetCellHints(tool_tips_.get());
  print_commands_ = std::make_unique<PrintCommands>(*this, document_, *grid_);
  listing_progress_ = std::make_unique<ListingProgress>(
      *source_count_, *target_count_, *command_gauge_, *status_bar_, *cancel_button_, closing_);
  row_tools_ = std::make_unique<RowFileTools>(*this, document_, closing_);
  document_view_ = std::make_unique<DocumentView>(*this);
  document_.AddListener(document_view_.get());
  // A client area of 672 x 374 below the menu at first: both sides' columns fit in it.
  resize(672, 374 + menuBar()->sizeHint().height());
  auto* drops = new DropTarget(*source_header_, *target_header_, *grid_, this);
  connect(drops, &DropTarget::FolderDropped, this, &MainWindow::DropFolder);
  // A box raised while none of the program's windows is active stands over this one.
  SetMessageBoxOwner(this);
}

MainWindow::~MainWindow() {
  document_.ClearSides();
  document_.RemoveListener(document_view_.get());
}

void MainWindow::BuildControls() {
  auto* frame = new QWidget(this);
  frame->setObjectName("ClientArea");
  setCentralWidget(frame);
  // Top to bottom, each bar at its fixed height; the grid takes what is left.
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(BuildToolBar(frame));
  column->addWidget(BuildSideHeaders(frame));
  column->addWidget(BuildGrid(frame), 1);
  column->addWidget(BuildFileCounts(frame));
  column->addWidget(BuildStatusBar(frame));
}

std::function<void()> MainWindow::Command(void (MainWindow::*handler)()) {
  if (!WorksOnThePair(handler)) return Guarded(this, handler);
  return [this, handler] {
    platform::RunCommand([this, handler] {
      KeepShownPair();
      (this->*handler)();
    });
  };
}

bool MainWindow::WorksOnThePair(void (MainWindow::*handler)()) {
  using Handler = void (MainWindow::*)();
  // Not the commands that choose a side, set an option, or open help, About, the printer
  // setup or the diff tool's setting: none of them is about this pair's files.
  const Handler on_the_pair[] = {
      &MainWindow::OnCopy,
      &MainWindow::OnMove,
      &MainWindow::OnDelete,
      &MainWindow::OnSwap,
      &MainWindow::OnMarkAll,
      &MainWindow::OnUnmarkAll,
      &MainWindow::OnOpen,
      &MainWindow::OnComparePair,
      &MainWindow::OnShowInFolder,
      &MainWindow::OnPrintListing,
      &MainWindow::OnSaveListing,
      &MainWindow::OnRefresh,
      &MainWindow::OnGridDoubleClick,
  };
  return std::find(std::begin(on_the_pair), std::end(on_the_pair), handler) !=
         std::end(on_the_pair);
}

void MainWindow::WireButton(SpeedButton* button, void (MainWindow::*handler)()) {
  connect(button, &QAbstractButton::clicked, this, Command(handler));
}

// The tool buttons and, in FilesPanel, the three mode buttons.
Panel* MainWindow::BuildToolBar(QWidget* frame) {
  Panel* bar = MakePanel(frame, "SpeedPanel", Bevel::kRaised, Bevel::kLowered);
  bar->setFixedHeight(kBarHeight);
  copy_button_ = MakeButton(bar, "SpeedCopyBtn", "Copy", 8, CopyPicture());
  WireButton(copy_button_, &MainWindow::OnCopy);
  move_button_ = MakeButton(bar, "SpeedMoveBtn", "Move", 40, MovePicture());
  WireButton(move_button_, &MainWindow::OnMove);
  delete_button_ = MakeButton(bar, "SpeedDeleteBtn", "Delete", 72, DeletePicture());
  delete_button_->SetGlyph(DeletePicture(), SpeedButton::GlyphLayout::kTop, 2);
  WireButton(delete_button_, &MainWindow::OnDelete);
  WireButton(MakeButton(bar, "SpeedSwapBtn", "Swap", 104, SwapPicture()), &MainWindow::OnSwap);
  WireButton(MakeButton(bar, "SpeedMarkBtn", "Mark All", 136, MarkPicture()),
             &MainWindow::OnMarkAll);
  WireButton(MakeButton(bar, "SpeedUnMarkBtn", "UnMark All", 168, UnMarkPicture()),
             &MainWindow::OnUnmarkAll);
  Panel* modes = MakePanel(bar, "FilesPanel", Bevel::kRaised, Bevel::kLowered);
  modes->setGeometry(208, 4, 313, 25);
  auto make_radio = [modes](const char* name, const char* caption, int x, int width) {
    auto* radio = new QRadioButton(QString::fromUtf8(caption), modes);
    radio->setObjectName(name);
    radio->setGeometry(x, 4, width, 17);
    return radio;
  };
  all_files_button_ = make_radio("AllFiles", "A&ll Files", 16, 73);
  different_files_button_ = make_radio("DifferentFiles", "D&ifferent Files", 96, 113);
  alike_files_button_ = make_radio("AlikeFiles", "Ali&ke Files", 216, 89);
  all_files_button_->setChecked(true);
  return bar;
}

// The two headers with the sides' specs and folder buttons; LayOutColumns sizes them.
Panel* MainWindow::BuildSideHeaders(QWidget* frame) {
  Panel* headers = MakeSidesBar(frame, {"Panel1", "SourcePanel", "TargetPanel"}, Bevel::kNone,
                                Bevel::kRaised, source_header_, target_header_);
  WireButton(
      MakeButton(source_header_, "SpeedSourceBtn", "Source Directory", 8, DirectoryPicture()),
      &MainWindow::OnPickSource);
  WireButton(
      MakeButton(target_header_, "SpeedTargetBtn", "Target Directory", 8, DirectoryPicture()),
      &MainWindow::OnPickTarget);
  return headers;
}

StringGrid* MainWindow::BuildGrid(QWidget* frame) {
  grid_ = new StringGrid(frame);
  grid_->setObjectName("StringGrid1");
  QFont grid_font = PixelFont("Courier New", 12, QFont::TypeWriter);
  grid_font.setFixedPitch(true);
  grid_->setFont(grid_font);
  return grid_;
}

// The two file counts under the grid; LayOutColumns sizes them as the headers.
Panel* MainWindow::BuildFileCounts(QWidget* frame) {
  return MakeSidesBar(frame, {"Panel2", "SourceFiles", "TargetFiles"}, Bevel::kRaised, Bevel::kNone,
                      source_count_, target_count_);
}

// The lowest bar: the rule's summary, and the gauge inside its bevel, hidden until a command
// shows it.
Panel* MainWindow::BuildStatusBar(QWidget* frame) {
  status_bar_ = MakePanel(frame, "Panel4", Bevel::kRaised, Bevel::kNone);
  status_bar_->setFixedHeight(kBarHeight);
  auto* gauge_box = new QHBoxLayout(status_bar_);
  gauge_box->setContentsMargins(1, 1, 1, 1);
  command_gauge_ = new Gauge(status_bar_);
  command_gauge_->setObjectName("Gauge1");
  command_gauge_->setVisible(false);
  gauge_box->addWidget(command_gauge_);
  // Shown beside the gauge while contents are compared, the one control that then takes a click.
  cancel_button_ = new QPushButton(QStringLiteral("Cancel"), status_bar_);
  cancel_button_->setObjectName("CancelComparison");
  cancel_button_->setFocusPolicy(Qt::NoFocus);
  cancel_button_->setVisible(false);
  gauge_box->addWidget(cancel_button_);
  return status_bar_;
}

QAction* MainWindow::AddCommand(QMenu* menu, const char* name, const char* caption,
                                void (MainWindow::*handler)()) {
  QAction* action = AddItem(menu, name, caption);
  connect(action, &QAction::triggered, this, Command(handler));
  return action;
}

void MainWindow::BuildMenu() {
  auto separator = [](QMenu* menu, const char* name) { menu->addSeparator()->setObjectName(name); };
  menuBar()->setObjectName("MainMenu1");
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName("File1");
  file->menuAction()->setObjectName("File1Action");
  file_menu_ = file;
  AddCommand(file, "Directory1", "&Source Directory...", &MainWindow::OnPickSource);
  AddCommand(file, "TargetDirectory1", "&Target Directory...", &MainWindow::OnPickTarget);
  AddCommand(file, "SourceSnapshot1", "Open Source Snaps&hot...",
             &MainWindow::OnOpenSourceSnapshot);
  AddCommand(file, "TargetSnapshot1", "Open Tar&get Snapshot...",
             &MainWindow::OnOpenTargetSnapshot);
  QAction* refresh = AddCommand(file, "Refresh1", "&Refresh", &MainWindow::OnRefresh);
  refresh->setShortcut(QKeySequence(Qt::Key_F5));
  refresh->setShortcutContext(Qt::WindowShortcut);
  QMenu* recent = file->addMenu(QStringLiteral("Rec&ent Comparisons"));
  recent->setObjectName("RecentComparisons1");
  recent->menuAction()->setObjectName("RecentComparisons1Action");
  recent_pairs_ = new RecentPairsMenu(*recent, this);
  connect(recent_pairs_, &RecentPairsMenu::PairChosen, this,
          [this](const ComparedPair& pair) { platform::RunCommand([&] { OpenRecent(pair); }); });
  copy_item_ = AddCommand(file, "CopySelected", "&Copy...", &MainWindow::OnCopy);
  move_item_ = AddCommand(file, "MoveSelected", "&Move...", &MainWindow::OnMove);
  delete_item_ = AddCommand(file, "DeleteSelected", "&Delete...", &MainWindow::OnDelete);
  // Del only on the grid, which gives it no meaning of its own.
  delete_item_->setShortcut(QKeySequence(Qt::Key_Delete));
  delete_item_->setShortcutContext(Qt::WidgetShortcut);
  grid_->addAction(delete_item_);
  AddCommand(file, "Synchronise1", "S&ynchronise...", &MainWindow::OnSynchronise)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
  AddCommand(file, "Swap", "S&wap", &MainWindow::OnSwap);
  AddCommand(file, "MarkAll1", "M&ark All", &MainWindow::OnMarkAll);
  AddCommand(file, "UnMarkAll1", "&UnMark All", &MainWindow::OnUnmarkAll);
  // Keys from the window, whichever control has the focus.
  for (auto [name, caption, key, handler] :
       {std::tuple{"MarkNewer1", "Mar&k Newer", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
                   &MainWindow::OnMarkNewer},
        std::tuple{"MarkSourceOnly1", "Mark Source Only",
                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), &MainWindow::OnMarkSourceOnly},
        std::tuple{"MarkDifferent1", "Mark Different",
                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), &MainWindow::OnMarkDifferent},
        std::tuple{"InvertMarks1", "In&vert Marks", QKeySequence(Qt::CTRL | Qt::Key_I),
                   &MainWindow::OnInvertMarks}}) {
    QAction* mark = AddCommand(file, name, caption, handler);
    mark->setShortcut(key);
    mark->setShortcutContext(Qt::WindowShortcut);
  }
  separator(file, "OpenSeparator");
  QAction* open = AddCommand(file, "Open1", "&Open", &MainWindow::OnOpen);
  // Enter only on the grid, which gives it no meaning of its own.
  open->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  open->setShortcutContext(Qt::WidgetShortcut);
  grid_->addAction(open);
  AddCommand(file, "ComparePair1", "Compare Pa&ir", &MainWindow::OnComparePair)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  AddCommand(file, "ShowInFolder1", "Show in &Folder", &MainWindow::OnShowInFolder);
  separator(file, "N1");
  AddCommand(file, "PrintListing1", "&Print Listing...", &MainWindow::OnPrintListing)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  AddCommand(file, "SaveListing1", "Save &Listing...", &MainWindow::OnSaveListing)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  AddCommand(file, "PrinterSetup1", "Pri&nter Setup...", &MainWindow::OnPrinterSetup);
  separator(file, "N3");
  AddCommand(file, "Exit1", "E&xit", &MainWindow::OnExit)
      ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  BuildOptionsMenu();
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName("Help1");
  help->menuAction()->setObjectName("Help1Action");
  QMenu* options = OptionsMenuOf(*menuBar(), help);
  separator(options, "OptionsSeparator3");
  delete_to_trash_item_ = AddItem(options, "DeleteToTrash1", "Delete to T&rash");
  delete_to_trash_item_->setCheckable(true);
  // The user's choice only, never one taken from the settings.
  connect(delete_to_trash_item_, &QAction::triggered, this, [this](bool on) {
    if (settings_) settings_->WriteDeleteToTrash(on);
  });
  never_replace_newer_item_ = AddItem(options, "NeverReplaceNewer1", "&Never Replace Newer Files");
  never_replace_newer_item_->setCheckable(true);
  connect(never_replace_newer_item_, &QAction::triggered, this, [this](bool on) {
    if (settings_) settings_->WriteNeverReplaceNewer(on);
  });
  AddCommand(options, "DiffTool1", "Di&ff Tool...", &MainWindow::OnDiffTool);
  separator(options, "OptionsSeparator4");
  compact_rows_item_ = AddItem(options, "CompactRows", "Compact Ro&ws");
  compact_rows_item_->setCheckable(true);
  connect(compact_rows_item_, &QAction::triggered, this, [this](bool on) {
    ShowCompactRows(on);
    if (settings_) settings_->WriteCompactRows(on);
  });
  QAction* contents = AddCommand(help, "Contents1", "&Contents", &MainWindow::OnHelpContents);
  contents->setShortcut(QKeySequence(Qt::Key_F1));
  // F1 works from whichever control of the window has the focus.
  contents->setShortcutContext(Qt::WindowShortcut);
  separator(help, "N2");
  AddCommand(help, "About1", "&About...", &MainWindow::OnAbout);
}

void MainWindow::ConnectControls() {
  // A mode's click comes only when its button becomes selected.
  for (QRadioButton* radio : {all_files_button_, different_files_button_, alike_files_button_}) {
    connect(radio, &QRadioButton::toggled, this, [this](bool checked) {
      if (!checked) return;
      platform::RunCommand([this] {
        KeepShownPair();
        Match();
      });
    });
  }
  connect(grid_, &StringGrid::DoubleClicked, this, Command(&MainWindow::OnGridDoubleClick));
  connect(grid_, &StringGrid::KeyPressed, this, [this](int key, Qt::KeyboardModifiers shift) {
    platform::RunCommand([&] { OnGridKeyDown(key, shift); });
  });
  connect(grid_, &StringGrid::ClientWidthChanged, this, [this] { LayOutColumns(); });
}

const core::EntryList* MainWindow::ActiveList() const {
  const std::optional<Side> side = document_.LastListed();
  return side ? &document_.List(*side) : nullptr;
}

core::MatchMode MainWindow::SelectedMode() const {
  if (different_files_button_->isChecked()) return core::MatchMode::kDifferentFiles;
  if (alike_files_button_->isChecked()) return core::MatchMode::kAlikeFiles;
  return core::MatchMode::kAllFiles;
}

void MainWindow::Match() {
  {
    WaitCursor hourglass({all_files_button_, different_files_button_, alike_files_button_, grid_});
    document_.SetMode(SelectedMode());
  }
  ShowMatched();
}

void MainWindow::TakeListing(core::ComparisonDocument::Reading& reading) {
  {
    WaitCursor hourglass({all_files_button_, different_files_button_, alike_files_button_, grid_});
    document_.FinishReading(reading);
  }
  ShowRule();
  ReportSnapshotProblems(reading);
  if (!reading.Cancelled()) CompareContents();
  ShowMatched();
}

void MainWindow::ShowMatched() {
  grid_->setFocus();
  grid_->SetRow(0);
  grid_->SetCol(0);
  LayOutColumns();
}

void MainWindow::OnFirstShow() {
  grid_->SetColWidth(kTargetMarkCol, 0);
  LayOutColumns();
  document_.SetMask("*.*");
  document_.ClearSides();
  grid_->setFocus();
}

void MainWindow::LayOutColumns() {
  const int w = grid_->ClientWidth();
  const int d = grid_->DefaultColWidth();
  // A grid narrower than 21 pixels would make the columns negative: they stop at 0.
  const int c = std::max(0, (w - d - 3) / 2);
  grid_->SetColWidth(kSourceFileCol, c);
  grid_->SetColWidth(kTargetFileCol, grid_->ColWidth(kSourceFileCol));
  const int left = c + d + 2;
  const int right = std::max(0, w - left);
  source_header_->setGeometry(0, 0, left, kBarHeight);
  target_header_->setGeometry(left, 0, right, kBarHeight);
  source_count_->setGeometry(0, 0, left, kBarHeight);
  target_count_->setGeometry(left, 0, right, kBarHeight);
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // A window put back where the user left it is not moved.
  if (QScreen* s = screen(); s && !geometry_restored_) {
    QRect frame = frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
  }
  OnFirstShow();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  LayOutColumns();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing is never refused and asks nothing; a listing under way stops.
  closing_ = true;
  // A pair still shown when the window closes is one the user stayed with.
  KeepShownPair();
  if (help_window_) help_window_->close();
  if (settings_) settings_->WriteGeometry(saveGeometry());
  event->accept();
}

void MainWindow::OnExit() { close(); }

void MainWindow::OnHelpContents() {
  if (!help_window_) help_window_ = new HelpWindow(this);
  help_window_->ShowContents(help_file_);
}

void MainWindow::OnAbout() {
  if (!about_box_) about_box_ = CreateAboutBox(this);
  about_box_->exec();
}

// The specs, lists, rows, marks and counts change halves; no match runs.
void MainWindow::OnSwap() {
  document_.Swap();
  ShowRule();  // what a side left out goes with it
}

void MainWindow::OnMarkAll() { document_.MarkAll(); }

void MainWindow::OnUnmarkAll() { document_.UnmarkAll(); }

void MainWindow::OnMarkNewer() { document_.MarkBy(core::ComparisonDocument::MarkRule::kNewer); }

void MainWindow::OnMarkSourceOnly() {
  document_.MarkBy(core::ComparisonDocument::MarkRule::kSourceOnly);
}

void MainWindow::OnMarkDifferent() {
  document_.MarkBy(core::ComparisonDocument::MarkRule::kDifferent);
}

void MainWindow::OnInvertMarks() { document_.InvertMarks(); }

void MainWindow::OnGridDoubleClick() {
  const int row = grid_->Row();
  document_.ToggleMark(row);
}

void MainWindow::OnGridKeyDown(int key, Qt::KeyboardModifiers shift) {
  switch (key) {
    case Qt::Key_Space: {
      KeepShownPair();
      OnGridDoubleClick();
      const auto held = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
      const int row = grid_->Row();
      if (held == Qt::ShiftModifier) {
        if (row > 0) grid_->SetRow(row - 1);
      } else if (row < grid_->RowCount() - 1) {
        grid_->SetRow(row + 1);
      }
      break;
    }
    // The grid then moves one further, so the cursor steps over the hidden column.
    case Qt::Key_Left:
      if (grid_->Col() == kTargetFileCol) grid_->SetCol(kTargetMarkCol);
      break;
    case Qt::Key_Right:
      if (grid_->Col() == kSourceFileCol) grid_->SetCol(kTargetMarkCol);
      break;
    default:
      break;
  }
}

void MainWindow::ShowCompactRows(bool compact) {
  cells_->SetCompact(compact);
  grid_->SetRowHeight(compact ? ComparisonCells::CompactRowHeight() : StringGrid::kRowHeight);
  grid_->update();
}

}  // namespace dirtwin::app
