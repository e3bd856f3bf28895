/*
 * Builds the main window and turns its menus, buttons and keys into work on the comparison
 * document. The constructor makes the controls, then the menu, then the connections, and only then
 * registers the view through which the document's notices repaint the grid and refill the
 * captions. A command goes from an action or button through the command guard to a handler;
 * handlers mostly change the document and let its notices update the screen. Choosing a mode or
 * taking a listing also puts the grid's cursor back at the top and lays out the columns. The
 * column layout, computed from the grid's width, also places the headers and counts, so the hidden
 * target mark column must stay at width 0.
 */
#include "app/main_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "app/about_factory.h"
#include "app/button_pictures.h"
#include "app/comparison_cells.h"
#include "app/comparison_tool_tips.h"
#include "app/drop_target.h"
#include "app/gauge.h"
#include "app/help_file.h"
#include "app/help_window.h"
#include "app/listing_progress.h"
#include "app/newer_colour.h"
#include "app/options_menu.h"
#include "app/panel.h"
#include "app/print_commands.h"
#include "app/qt_message_box.h"
#include "app/recent_pairs_menu.h"
#include "app/speed_button.h"
#include "app/string_grid.h"
#include "platform/command_guard.h"

namespace dirtwin::app {
namespace {

// Shared by every fixed bar and by FormResize, so the headers and counts fill their bars. A
// 25-pixel button placed at y 4 leaves 4 pixels below it: 4 + 25 + 4 = 33.
constexpr int kBarHeight = 33;

// The hourglass on a few controls for as long as it lives, whatever way the work ends.
class WaitCursor {
 public:
  // Sets the cursor on the widgets named, not on the whole application. The pointers are kept, so
  // the widgets must outlive this object.
  explicit WaitCursor(std::initializer_list<QWidget*> widgets) : widgets_(widgets) {
    for (QWidget* w : widgets_) w->setCursor(Qt::WaitCursor);
  }
  // unsetCursor returns a widget to the cursor it inherits from its parent; a cursor of its own
  // set before this object was made does not come back.
  ~WaitCursor() {
    for (QWidget* w : widgets_) w->unsetCursor();
  }
  // A copy's destructor would take the hourglass away while the original's work still runs.
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  std::vector<QWidget*> widgets_;
};

// The size is in pixels, not points, to agree with the controls' geometry, which is given in
// pixels as well. The style hint guides the choice of a substitute where the family is not
// installed.
QFont PixelFont(const char* family, int pixels, QFont::StyleHint hint) {
  QFont font(QString::fromLatin1(family));
  font.setPixelSize(pixels);
  font.setStyleHint(hint);
  return font;
}

using Bevel = Panel::Bevel;

// The parent owns the panel, as with every control made here, so the plain pointers kept in the
// window are not deleted by hand.
Panel* MakePanel(QWidget* parent, const char* name, Bevel outer, Bevel inner) {
  auto* panel = new Panel(parent);
  panel->setObjectName(name);
  panel->SetBevels(outer, inner);
  return panel;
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

}  // namespace

// The window's controls as views of the document: the grid repaints on its notices, the side
// panels show its specs and the count panels its counts.
class MainWindow::DocumentView : public core::DocumentListener {
 public:
  // Keeps a reference to the window, which owns this view and unregisters it before destroying it.
  explicit DocumentView(MainWindow& form) : form_(form) {}
  void RowsReset() override { form_.ComparisonGrid->TableChanged(); }
  // A swap exchanges the halves of the rows and leaves their number as it was, so a repaint is
  // enough where RowsReset has the grid take in the table anew.
  void Swapped() override { form_.ComparisonGrid->update(); }
  // A negative row stands for a change to all the marks. For a single row, one cell is enough,
  // because FormShow gives the target mark column no width.
  void MarksChanged(int row) override {
    if (row < 0) {
      form_.ComparisonGrid->update();
    } else {
      form_.ComparisonGrid->CellChanged(core::kSourceMarkCol, row);
    }
  }
  // Both sides are refreshed whichever one changed, so a swap or a clearing needs no case of its
  // own. The count captions also replace the "Reading... N" text that ListingProgress leaves in
  // the same panels.
  void SidesChanged() override {
    const core::ComparisonDocument& document = form_.document_;
    form_.SourcePanel->SetCaption(document.Spec(Side::kSource));
    form_.TargetPanel->SetCaption(document.Spec(Side::kTarget));
    form_.SourceFiles->SetCaption(document.FilesCaption(Side::kSource));
    form_.TargetFiles->SetCaption(document.FilesCaption(Side::kTarget));
  }

 private:
  MainWindow& form_;
};

// The order matters: BuildMenu adds actions to the grid that BuildControls makes, and Connect
// needs both the controls and the actions. The painter, hints, printing and progress objects take
// references to the finished controls, and the document gets its listener only once there are
// controls to update.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainForm");
  setWindowTitle(QStringLiteral("Dirtwin32"));
  setFont(PixelFont("MS Sans Serif", 13, QFont::SansSerif));
  BuildControls();
  BuildMenu();
  Connect();
  ComparisonGrid->SetTable(&document_.Table());
  cells_ = std::make_unique<ComparisonCells>(document_, *ComparisonGrid);
  ComparisonGrid->SetCellPainter(cells_.get());
  tool_tips_ = std::make_unique<ComparisonToolTips>(document_);
  ComparisonGrid->SetCellHints(tool_tips_.get());
  printing_ = std::make_unique<PrintCommands>(*this, document_, *ComparisonGrid);
  // The last argument is held by reference, so setting closing_ in closeEvent is what ends a wait
  // already running.
  progress_ = std::make_unique<ListingProgress>(*SourceFiles, *TargetFiles, *CommandProgress,
                                                *GaugeBar, closing_);
  document_view_ = std::make_unique<DocumentView>(*this);
  document_.AddListener(document_view_.get());
  // The design's client area, 672 x 374 below the menu.
  resize(672, 374 + menuBar()->sizeHint().height());
  auto* drops = new DropTarget(*SourcePanel, *TargetPanel, *ComparisonGrid, this);
  connect(drops, &DropTarget::FolderDropped, this, &MainWindow::DropFolder);
  // A box raised while none of the program's windows is active stands over this one.
  SetMessageBoxOwner(this);
  FormCreate();
}

// The listener must leave the document before the member that owns it is destroyed, else the
// document would keep a dangling pointer. The child controls are still alive here, as Qt deletes
// them after this body, so the notices of the last clearing still reach them.
MainWindow::~MainWindow() {
  FormDestroy();
  document_.RemoveListener(document_view_.get());
}

void MainWindow::BuildControls() {
  auto* frame = new QWidget(this);
  frame->setObjectName("ClientArea");
  setCentralWidget(frame);
  // Top to bottom, each bar as high as the design has it; the grid takes what is left.
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(BuildToolBar(frame));
  column->addWidget(BuildSideHeaders(frame));
  column->addWidget(BuildGrid(frame), 1);
  column->addWidget(BuildFileCounts(frame));
  column->addWidget(BuildGaugeBar(frame));
}

// The tool buttons and, in FilesPanel, the three mode buttons.
Panel* MainWindow::BuildToolBar(QWidget* frame) {
  SpeedPanel = MakePanel(frame, "SpeedPanel", Bevel::kRaised, Bevel::kLowered);
  SpeedPanel->setFixedHeight(kBarHeight);
  SpeedCopyBtn = MakeButton(SpeedPanel, "SpeedCopyBtn", "Copy", 8, CopyPicture());
  SpeedMoveBtn = MakeButton(SpeedPanel, "SpeedMoveBtn", "Move", 40, MovePicture());
  SpeedDeleteBtn = MakeButton(SpeedPanel, "SpeedDeleteBtn", "Delete", 72, DeletePicture());
  // Sets the same picture that MakeButton already set, this time with the kTop layout.
  SpeedDeleteBtn->SetGlyph(DeletePicture(), SpeedButton::GlyphLayout::kTop, 2);
  SpeedSwapBtn = MakeButton(SpeedPanel, "SpeedSwapBtn", "Swap", 104, SwapPicture());
  SpeedMarkBtn = MakeButton(SpeedPanel, "SpeedMarkBtn", "Mark All", 136, MarkPicture());
  SpeedUnMarkBtn = MakeButton(SpeedPanel, "SpeedUnMarkBtn", "UnMark All", 168, UnMarkPicture());
  FilesPanel = MakePanel(SpeedPanel, "FilesPanel", Bevel::kRaised, Bevel::kLowered);
  FilesPanel->setGeometry(208, 4, 313, 25);
  // Radio buttons with the same parent exclude one another, so giving all three FilesPanel as
  // parent is what keeps just one mode selected.
  auto make_radio = [this](const char* name, const char* caption, int x, int width) {
    auto* radio = new QRadioButton(QString::fromUtf8(caption), FilesPanel);
    radio->setObjectName(name);
    radio->setGeometry(x, 4, width, 17);
    return radio;
  };
  AllFiles = make_radio("AllFiles", "A&ll Files", 16, 73);
  DifferentFiles = make_radio("DifferentFiles", "D&ifferent Files", 96, 113);
  AlikeFiles = make_radio("AlikeFiles", "Ali&ke Files", 216, 89);
  // Selected before Connect wires the toggled signals, so this first choice runs no match on a
  // document that has nothing listed.
  AllFiles->setChecked(true);
  return SpeedPanel;
}

// The two headers with the sides' specs and folder buttons; FormResize sizes them.
Panel* MainWindow::BuildSideHeaders(QWidget* frame) {
  SideHeaders = MakePanel(frame, "Panel1", Bevel::kNone, Bevel::kNone);
  SideHeaders->setFixedHeight(kBarHeight);
  SourcePanel = MakePanel(SideHeaders, "SourcePanel", Bevel::kNone, Bevel::kRaised);
  // A starting size only: FormResize replaces it as soon as the width of the grid is known.
  SourcePanel->setGeometry(0, 0, 333, kBarHeight);
  SpeedSourceBtn =
      MakeButton(SourcePanel, "SpeedSourceBtn", "Source Directory", 8, DirectoryPicture());
  TargetPanel = MakePanel(SideHeaders, "TargetPanel", Bevel::kNone, Bevel::kRaised);
  TargetPanel->setGeometry(333, 0, 333, kBarHeight);
  SpeedTargetBtn =
      MakeButton(TargetPanel, "SpeedTargetBtn", "Target Directory", 8, DirectoryPicture());
  return SideHeaders;
}

StringGrid* MainWindow::BuildGrid(QWidget* frame) {
  ComparisonGrid = new StringGrid(frame);
  ComparisonGrid->setObjectName("StringGrid1");
  QFont grid_font = PixelFont("Courier New", 12, QFont::TypeWriter);
  grid_font.setFixedPitch(true);
  ComparisonGrid->setFont(grid_font);
  return ComparisonGrid;
}

// The two file counts under the grid; FormResize sizes them as the headers.
Panel* MainWindow::BuildFileCounts(QWidget* frame) {
  FileCounts = MakePanel(frame, "Panel2", Bevel::kNone, Bevel::kNone);
  FileCounts->setFixedHeight(kBarHeight);
  SourceFiles = MakePanel(FileCounts, "SourceFiles", Bevel::kRaised, Bevel::kNone);
  SourceFiles->setGeometry(0, 0, 333, kBarHeight);
  TargetFiles = MakePanel(FileCounts, "TargetFiles", Bevel::kRaised, Bevel::kNone);
  TargetFiles->setGeometry(333, 0, 333, kBarHeight);
  return FileCounts;
}

// The lowest bar, with the gauge inside its bevel, hidden until a command shows it.
Panel* MainWindow::BuildGaugeBar(QWidget* frame) {
  GaugeBar = MakePanel(frame, "Panel4", Bevel::kRaised, Bevel::kNone);
  GaugeBar->setFixedHeight(kBarHeight);
  auto* gauge_box = new QHBoxLayout(GaugeBar);
  gauge_box->setContentsMargins(1, 1, 1, 1);
  CommandProgress = new Gauge(GaugeBar);
  CommandProgress->setObjectName("Gauge1");
  // ListingProgress shows the gauge once a comparison of contents has lasted a moment, and hides
  // it again at the end.
  CommandProgress->setVisible(false);
  gauge_box->addWidget(CommandProgress);
  return GaugeBar;
}

void MainWindow::BuildMenu() {
  auto item = [this](QMenu* menu, const char* name, const char* caption) {
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(name);
    return action;
  };
  auto separator = [](QMenu* menu, const char* name) {
    QAction* action = menu->addSeparator();
    action->setObjectName(name);
    return action;
  };
  menuBar()->setObjectName("MainMenu1");
  FileMenu = menuBar()->addMenu(QStringLiteral("&File"));
  FileMenu->setObjectName("File1");
  // A menu and the action that opens it are two objects, so each gets a name of its own.
  FileMenu->menuAction()->setObjectName("File1Action");
  SourceDirectoryItem = item(FileMenu, "Directory1", "&Source Directory...");
  TargetDirectoryItem = item(FileMenu, "TargetDirectory1", "&Target Directory...");
  RefreshItem = item(FileMenu, "Refresh1", "&Refresh");
  RefreshItem->setShortcut(QKeySequence(Qt::Key_F5));
  RefreshItem->setShortcutContext(Qt::WindowShortcut);
  RecentMenu = FileMenu->addMenu(QStringLiteral("Rec&ent Comparisons"));
  RecentMenu->setObjectName("RecentComparisons1");
  RecentMenu->menuAction()->setObjectName("RecentComparisons1Action");
  recent_pairs_ = new RecentPairsMenu(*RecentMenu, this);
  CopySelected = item(FileMenu, "CopySelected", "&Copy...");
  MoveSelected = item(FileMenu, "MoveSelected", "&Move...");
  DeleteSelected = item(FileMenu, "DeleteSelected", "&Delete...");
  // Del only on the grid, which gives it no meaning of its own.
  DeleteSelected->setShortcut(QKeySequence(Qt::Key_Delete));
  // A shortcut of this context fires only while a widget that holds the action has the focus.
  // Being in the menu is not enough for that, so the action is added to the grid as well.
  DeleteSelected->setShortcutContext(Qt::WidgetShortcut);
  ComparisonGrid->addAction(DeleteSelected);
  Swap = item(FileMenu, "Swap", "S&wap");
  MarkAllItem = item(FileMenu, "MarkAll1", "M&ark All");
  UnmarkAllItem = item(FileMenu, "UnMarkAll1", "&UnMark All");
  OpenSeparator = separator(FileMenu, "OpenSeparator");
  OpenItem = item(FileMenu, "Open1", "&Open");
  // Enter only on the grid, which gives it no meaning of its own.
  OpenItem->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  // As with Del, the action must also belong to the grid for its keys to work there. Return is the
  // main key and Enter the one on the number pad, so both are listed.
  OpenItem->setShortcutContext(Qt::WidgetShortcut);
  ComparisonGrid->addAction(OpenItem);
  ComparePairItem = item(FileMenu, "ComparePair1", "Compare Pa&ir");
  ComparePairItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  ShowInFolderItem = item(FileMenu, "ShowInFolder1", "Show in &Folder");
  PrintSeparator = separator(FileMenu, "N1");
  PrintListingItem = item(FileMenu, "PrintListing1", "&Print Listing...");
  PrintListingItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  SaveListingItem = item(FileMenu, "SaveListing1", "Save &Listing...");
  SaveListingItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  PrinterSetupItem = item(FileMenu, "PrinterSetup1", "Pri&nter Setup...");
  ExitSeparator = separator(FileMenu, "N3");
  ExitItem = item(FileMenu, "Exit1", "E&xit");
  ExitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  BuildOptionsMenu();
  HelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
  HelpMenu->setObjectName("Help1");
  HelpMenu->menuAction()->setObjectName("Help1Action");
  OptionsMenu = OptionsMenuOf(*menuBar(), HelpMenu);
  separator(OptionsMenu, "OptionsSeparator3");
  DeleteToTrashItem = item(OptionsMenu, "DeleteToTrash1", "Delete to T&rash");
  // Being checkable, the item flips its own state on a click, and its triggered signal then
  // carries the new state, which Connect writes to the settings.
  DeleteToTrashItem->setCheckable(true);
  DiffToolItem = item(OptionsMenu, "DiffTool1", "Di&ff Tool...");
  ContentsItem = item(HelpMenu, "Contents1", "&Contents");
  ContentsItem->setShortcut(QKeySequence(Qt::Key_F1));
  // F1 works from whichever control of the window has the focus.
  ContentsItem->setShortcutContext(Qt::WindowShortcut);
  AboutSeparator = separator(HelpMenu, "N2");
  AboutItem = item(HelpMenu, "About1", "&About...");
}

// Called once, after the controls and the menu are built; a second call would connect every signal
// twice and run each command twice.
void MainWindow::Connect() {
  // Every command runs through the one guard, so an exception becomes the error box.
  auto guarded = [this](void (MainWindow::*handler)()) {
    // The handler is captured by value, since the slot runs long after guarded has returned and
    // its parameter is gone.
    return [this, handler] { platform::RunCommand([this, handler] { (this->*handler)(); }); };
  };
  // Gives a menu item and its button the same handler, so the two ways into a command cannot drift
  // apart. Either may be null, for a command that has only one of them.
  auto wire = [&](QAction* action, SpeedButton* button, void (MainWindow::*handler)()) {
    if (action) connect(action, &QAction::triggered, this, guarded(handler));
    if (button) connect(button, &QAbstractButton::clicked, this, guarded(handler));
  };
  wire(SourceDirectoryItem, SpeedSourceBtn, &MainWindow::OnPickSource);
  wire(TargetDirectoryItem, SpeedTargetBtn, &MainWindow::OnPickTarget);
  wire(RefreshItem, nullptr, &MainWindow::OnRefresh);
  wire(CopySelected, SpeedCopyBtn, &MainWindow::CopySelectedClick);
  wire(MoveSelected, SpeedMoveBtn, &MainWindow::MoveSelectedClick);
  wire(DeleteSelected, SpeedDeleteBtn, &MainWindow::DeleteSelectedClick);
  wire(Swap, SpeedSwapBtn, &MainWindow::OnSwap);
  wire(MarkAllItem, SpeedMarkBtn, &MainWindow::OnMarkAll);
  wire(UnmarkAllItem, SpeedUnMarkBtn, &MainWindow::OnUnmarkAll);
  wire(PrintListingItem, nullptr, &MainWindow::OnPrintListing);
  wire(SaveListingItem, nullptr, &MainWindow::OnSaveListing);
  wire(PrinterSetupItem, nullptr, &MainWindow::OnPrinterSetup);
  wire(ExitItem, nullptr, &MainWindow::OnExit);
  wire(OpenItem, nullptr, &MainWindow::OnOpen);
  wire(ComparePairItem, nullptr, &MainWindow::OnComparePair);
  wire(ShowInFolderItem, nullptr, &MainWindow::OnShowInFolder);
  wire(DiffToolItem, nullptr, &MainWindow::OnDiffTool);
  connect(recent_pairs_, &RecentPairsMenu::PairChosen, this,
          [this](const ComparedPair& pair) { platform::RunCommand([&] { OpenRecent(pair); }); });
  // The user's choice only, never one taken from the settings.
  connect(DeleteToTrashItem, &QAction::triggered, this, [this](bool on) {
    // Without a settings object the choice lasts only as long as the menu item keeps its check
    // mark.
    if (settings_) settings_->WriteDeleteToTrash(on);
  });
  wire(ContentsItem, nullptr, &MainWindow::OnHelpContents);
  wire(AboutItem, nullptr, &MainWindow::OnAbout);
  // A mode's click comes only when its button becomes selected.
  auto mode = [&](QRadioButton* radio, void (MainWindow::*handler)()) {
    auto run = guarded(handler);
    // Choosing another mode toggles two buttons, one off and one on. Without the test of checked,
    // each change of mode would run the match twice.
    connect(radio, &QRadioButton::toggled, this, [run](bool checked) {
      if (checked) run();
    });
  };
  mode(AllFiles, &MainWindow::AllFilesClick);
  mode(DifferentFiles, &MainWindow::DifferentFilesClick);
  mode(AlikeFiles, &MainWindow::AlikeFilesClick);

  connect(ComparisonGrid, &StringGrid::DoubleClicked, this,
          guarded(&MainWindow::OnGridDoubleClick));
  connect(ComparisonGrid, &StringGrid::KeyPressed, this,
          [this](int key, Qt::KeyboardModifiers shift) {
            platform::RunCommand([&] { OnGridKeyDown(key, shift); });
          });
  // The columns and headers derive from the grid's client width, so they are laid out again
  // whenever it changes, even if the window itself keeps its size.
  connect(ComparisonGrid, &StringGrid::ClientWidthChanged, this, [this] { FormResize(); });
}

// Null while no side has been listed, so callers must test it. The pointer refers to the
// document's own list, not to a copy.
const core::EntryList* MainWindow::ActiveList() const {
  const std::optional<Side> side = document_.LastListed();
  return side ? &document_.List(*side) : nullptr;
}

// All Files is the fallback, not tested for itself, so the result is a valid mode whatever the
// state of the buttons.
core::MatchMode MainWindow::SelectedMode() const {
  if (DifferentFiles->isChecked()) return core::MatchMode::kDifferentFiles;
  if (AlikeFiles->isChecked()) return core::MatchMode::kAlikeFiles;
  return core::MatchMode::kAllFiles;
}

// Applies the selected mode to the lists the document already holds; no folder is read again.
void MainWindow::Match() {
  {
    // The inner block ends the hourglass before ShowMatched moves the focus and the cursor, also
    // when SetMode throws.
    WaitCursor hourglass({AllFiles, DifferentFiles, AlikeFiles, ComparisonGrid});
    document_.SetMode(SelectedMode());
  }
  ShowMatched();
}

// Takes over a finished or cancelled reading. Contents are compared only after a reading that was
// not cancelled, but the grid is reset in both cases, as the rows may have changed either way.
void MainWindow::TakeListing(core::ComparisonDocument::Reading& reading) {
  {
    // Ends with the inner block, before the comparison of contents, which may take long and has a
    // wait of its own.
    WaitCursor hourglass({AllFiles, DifferentFiles, AlikeFiles, ComparisonGrid});
    document_.FinishReading(reading);
  }
  if (!reading.Cancelled()) CompareContents();
  ShowMatched();
}

// The old cursor position may name another file, or no row at all, in the new table, so it goes
// back to the first cell. Focus goes to the grid so that Space, Del and Enter work at once.
void MainWindow::ShowMatched() {
  ComparisonGrid->setFocus();
  ComparisonGrid->SetRow(0);
  ComparisonGrid->SetCol(0);
  FormResize();
}

// A program at /opt/bin/dirtwin32, whose name has no extension, gives /opt/bin/dirtwin32.HLP.
void MainWindow::FormCreate() { help_file_ = HelpFilePath(QApplication::applicationFilePath()); }

// Runs once, at the first showing, and leaves the document empty; running it again would throw
// away the listing on screen.
void MainWindow::FormShow() {
  // Hides the target's mark column. The single cell repainted by MarksChanged, the width sum in
  // FormResize and the arrow keys in OnGridKeyDown all count on this.
  ComparisonGrid->SetColWidth(core::kTargetMarkCol, 0);
  FormResize();
  document_.SetMask("*.*");
  document_.ClearSides();
  ComparisonGrid->setFocus();
}

// Shares the grid's width between the two file columns and lines up the panels above and below
// with them. The default width d is taken off once, for the source mark column, since the target's
// is hidden. With w 600 and d 20, c is 577 / 2 = 288, left is 310 and right 290.
void MainWindow::FormResize() {
  const int w = ComparisonGrid->ClientWidth();
  const int d = ComparisonGrid->DefaultColWidth();
  // A grid narrower than 21 pixels would make the columns negative: they stop at 0.
  const int c = std::max(0, (w - d - 3) / 2);
  ComparisonGrid->SetColWidth(core::kSourceFileCol, c);
  // Reads the width back from the grid instead of using c, so both file columns are equal even if
  // the grid adjusted the value it was given.
  ComparisonGrid->SetColWidth(core::kTargetFileCol, ComparisonGrid->ColWidth(core::kSourceFileCol));
  // The boundary between the sides. DropTarget splits the grid at the source header's right edge,
  // so this value also decides which side a dropped folder goes to.
  const int left = c + d + 2;
  // In a very narrow grid c is 0 but left is still d + 2, which can exceed w; the target's panels
  // then get width 0 rather than a negative one.
  const int right = std::max(0, w - left);
  SourcePanel->setGeometry(0, 0, left, kBarHeight);
  TargetPanel->setGeometry(left, 0, right, kBarHeight);
  SourceFiles->setGeometry(0, 0, left, kBarHeight);
  TargetFiles->setGeometry(left, 0, right, kBarHeight);
}

void MainWindow::FormDestroy() { document_.ClearSides(); }

// Qt sends this event each time the window is shown again, so shown_ keeps the centring and
// FormShow to the first time.
void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // A window put back where the user left it is not moved.
  if (QScreen* s = screen(); s && !geometry_restored_) {
    // The frame's rectangle includes the title bar and borders, so the whole window is centred,
    // within the part of the screen that the desktop leaves free.
    QRect frame = frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    move(frame.topLeft());
  }
  FormShow();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

// closing_ is the flag that ListingProgress checks on every tick, so a wait's inner event loop
// quits soon after it is set, and a comparison of contents is cancelled as well.
void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing is never refused and asks nothing; a listing under way stops (see ReadAhead).
  closing_ = true;
  if (help_window_) help_window_->close();
  // The geometry is saved here, while the window still has its place on the screen. With no
  // settings object nothing is kept.
  if (settings_) settings_->WriteGeometry(saveGeometry());
  event->accept();
}

void MainWindow::OnExit() { close(); }

void MainWindow::OnHelpContents() {
  // Made at the first request and then reused, so asking again does not pile up windows. The file
  // is read anew on each request.
  if (!help_window_) help_window_ = new HelpWindow(this);
  help_window_->ShowContents(help_file_);
}

void MainWindow::OnAbout() {
  if (!about_box_) about_box_ = CreateAboutBox(this);
  // The box is modal: exec returns only when the user has closed it, and the object is kept for
  // the next time.
  about_box_->exec();
}

// The three mode handlers are alike because Match asks SelectedMode which button is on; each runs
// after its button has become checked.
void MainWindow::AllFilesClick() { Match(); }

void MainWindow::DifferentFilesClick() { Match(); }

void MainWindow::AlikeFilesClick() { Match(); }

// The specs, lists, rows, marks and counts change halves; no match runs.
void MainWindow::OnSwap() { document_.Swap(); }

void MainWindow::OnMarkAll() { document_.MarkAll(); }

void MainWindow::OnUnmarkAll() { document_.UnmarkAll(); }

// Also the first half of the Space key, so a change here alters both ways of marking.
void MainWindow::OnGridDoubleClick() {
  const int row = ComparisonGrid->Row();
  document_.ToggleMark(row);
}

// Runs ahead of the grid's own handling of the key, which the two arrow cases rely on. Space
// toggles the mark and then moves on, so holding it marks a run of files: in a grid of 5 rows,
// Space on row 2 marks it and goes to row 3, while on row 4, the last, the cursor stays.
void MainWindow::OnGridKeyDown(int key, Qt::KeyboardModifiers shift) {
  switch (key) {
    case Qt::Key_Space: {
      OnGridDoubleClick();
      // Drops the other modifier bits, such as the number pad's, so the comparison below means
      // Shift alone. Shift+Space goes up; Ctrl+Shift+Space goes down like plain Space.
      const auto held = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
      const int row = ComparisonGrid->Row();
      if (held == Qt::ShiftModifier) {
        // On the first row Shift+Space still toggles the mark but has nowhere to go.
        if (row > 0) ComparisonGrid->SetRow(row - 1);
      } else if (row < ComparisonGrid->RowCount() - 1) {
        ComparisonGrid->SetRow(row + 1);
      }
      break;
    }
    // The grid then moves one further, so the cursor steps over the hidden column.
    case Qt::Key_Left:
      // From the target's file column the cursor is put on the hidden mark column first, and the
      // grid's own step then lands on the source's file column. Without this, one press would
      // leave the cursor on a column with no width.
      if (ComparisonGrid->Col() == core::kTargetFileCol)
        ComparisonGrid->SetCol(core::kTargetMarkCol);
      break;
    case Qt::Key_Right:
      // The same step in the other direction, from the source's file column to the target's.
      if (ComparisonGrid->Col() == core::kSourceFileCol)
        ComparisonGrid->SetCol(core::kTargetMarkCol);
      break;
    default:
      break;
  }
}

}  // namespace dirtwin::app
