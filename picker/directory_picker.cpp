#include "picker/directory_picker.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "picker/directory_model.h"
#include "picker/mask_validator.h"
#include "picker_rules/caption_rules.h"
#include "platform/file_services.h"
#include "platform/system_error.h"

namespace dirtwin::picker {
namespace {

// Leaves out hidden folders unless they are asked for.
class HiddenFilter : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  bool show_hidden() const { return show_hidden_; }
  void set_show_hidden(bool show) {
    if (show == show_hidden_) return;
    show_hidden_ = show;
    invalidateRowsFilter();
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    if (show_hidden_) return true;
    const QModelIndex index = sourceModel()->index(row, 0, parent);
    return !index.data(DirectoryModel::kHiddenRole).toBool();
  }

 private:
  bool show_hidden_ = false;
};

// The mask field's sizes, in pixels, and the gap between the tree and the label under it.
constexpr QSize kMaskLabelSize(60, 16);
constexpr QSize kMaskEditSize(80, 24);
constexpr int kMaskLabelGap = 4;

constexpr char kTitle[] = "Dirtwin - Choose Directory";

// The home folder: $HOME as the desktop sets it, else the user's entry in the password
// database; empty when neither gives an absolute path.
std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

QString Shown(const std::string& path) {
  return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

// A caption given on the command line may be relative; the listing reads it against the working
// directory, so the first selection does too. Empty when that cannot be made or does not fit.
std::string AgainstWorkingDirectory(const std::string& directory) {
  if (directory.empty() || directory.front() == '/') return directory;
  const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (cwd == nullptr) return {};
  std::string absolute = ComposeCaption(cwd.get(), directory);
  if (!PathFits(absolute)) absolute.clear();
  return absolute;
}

}  // namespace

DirectoryPicker::DirectoryPicker(QWidget* parent)
    : QDialog(parent),
      model_(new DirectoryModel("/", this)),
      proxy_(new HiddenFilter(this)),
      tree_(new QTreeView(this)),
      title_label_(new QLabel(QStringLiteral("Directory:"), this)),
      status_label_(new QLabel(this)),
      hidden_box_(new QCheckBox(tr("Show &hidden folders"), this)),
      path_edit_(new QLineEdit(this)),
      home_button_(new QPushButton(tr("Ho&me"), this)),
      path_problem_(new QLabel(this)),
      mask_label_(new QLabel(QStringLiteral("Files: "), this)),
      mask_edit_(new QLineEdit(QStringLiteral("*.*"), this)),
      mask_("*.*") {
  setWindowTitle(QString::fromUtf8(kTitle));
  setSizeGripEnabled(true);

  // Directory names are shown as they are, never read as markup.
  title_label_->setTextFormat(Qt::PlainText);
  status_label_->setTextFormat(Qt::PlainText);
  path_problem_->setTextFormat(Qt::PlainText);
  // A long path is clipped instead of widening the dialog.
  status_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  status_label_->setMinimumHeight(status_label_->fontMetrics().height());
  path_problem_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  path_problem_->hide();
  QPalette problem_palette = path_problem_->palette();
  problem_palette.setColor(QPalette::WindowText, QColor(170, 0, 0));
  path_problem_->setPalette(problem_palette);

  path_edit_->setObjectName(QStringLiteral("path"));
  path_edit_->setPlaceholderText(tr("Type or paste a folder, then press Enter"));
  path_edit_->setAccessibleName(tr("Folder path"));
  path_edit_->setClearButtonEnabled(true);
  // The field's clear button shows only an icon; a screen reader needs a name for it.
  for (QToolButton* clear : path_edit_->findChildren<QToolButton*>()) {
    clear->setAccessibleName(tr("Clear"));
  }
  home_button_->setObjectName(QStringLiteral("home"));
  home_button_->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
  home_button_->setToolTip(Shown(HomeDirectory()));
  // Enter in the path field goes to the path, never to a button.
  home_button_->setAutoDefault(false);
  connect(path_edit_, &QLineEdit::textEdited, this, [this] {
    if (!path_problem_->isHidden()) MarkPath({});
  });
  connect(home_button_, &QPushButton::clicked, this, [this] {
    const std::string home = HomeDirectory();
    if (home.empty()) {
      MarkPath(tr("No home folder is set"));
      return;
    }
    if (GoToDirectory(ResolveTypedPath("~", {}, home))) tree_->setFocus(Qt::OtherFocusReason);
  });

  mask_edit_->setObjectName(QString::fromLatin1(kMaskEditName));
  mask_edit_->setValidator(new MaskValidator(mask_edit_));
  mask_edit_->setAlignment(Qt::AlignLeft);
  mask_edit_->setAccessibleName(tr("File mask"));
  mask_label_->setBuddy(mask_edit_);
  mask_label_->setFixedSize(kMaskLabelSize);
  mask_edit_->setFixedSize(kMaskEditSize);
  QFont mask_font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  mask_font.setPointSize(8);
  mask_edit_->setFont(mask_font);
  mask_label_->setFont(mask_font);
  // Every change of the field is the mask's.
  connect(mask_edit_, &QLineEdit::textChanged, this,
          [this](const QString& text) { mask_ = LimitMask(text.toStdString()); });

  proxy_->setSourceModel(model_);
  proxy_->setDynamicSortFilter(true);
  tree_->setModel(proxy_);
  tree_->setAccessibleName(tr("Folders"));
  tree_->setHeaderHidden(true);
  tree_->setUniformRowHeights(true);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->expand(proxy_->mapFromSource(model_->RootIndex()));
  tree_->installEventFilter(this);

  auto* buttons = new QDialogButtonBox(this);
  ok_button_ = buttons->addButton(QDialogButtonBox::Ok);
  QPushButton* cancel_button = buttons->addButton(QDialogButtonBox::Cancel);
  ok_button_->setText(tr("OK"));
  ok_button_->setEnabled(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &DirectoryPicker::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &DirectoryPicker::reject);

  auto* top_row = new QHBoxLayout;
  top_row->addWidget(title_label_);
  top_row->addStretch(1);
  top_row->addWidget(hidden_box_);

  auto* path_row = new QHBoxLayout;
  path_row->addWidget(path_edit_, 1);
  path_row->addWidget(home_button_);

  // The mask label right under the tree's left end ...
  auto* tree_column = new QVBoxLayout;
  tree_column->setSpacing(0);
  tree_column->addWidget(tree_, 1);
  tree_column->addSpacing(kMaskLabelGap);
  tree_column->addWidget(mask_label_, 0, Qt::AlignLeft);

  // ... and the mask edit at the tree's left edge, its top level with the buttons' top.
  auto* bottom_row = new QHBoxLayout;
  bottom_row->addWidget(mask_edit_, 0, Qt::AlignLeft | Qt::AlignTop);
  bottom_row->addStretch(1);
  bottom_row->addWidget(buttons, 0, Qt::AlignTop);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top_row);
  layout->addLayout(path_row);
  layout->addWidget(path_problem_);
  layout->addWidget(status_label_);
  layout->addLayout(tree_column, 1);
  layout->addLayout(bottom_row);

  setTabOrder(path_edit_, home_button_);
  setTabOrder(home_button_, hidden_box_);
  setTabOrder(hidden_box_, tree_);
  setTabOrder(tree_, mask_edit_);
  setTabOrder(mask_edit_, ok_button_);
  setTabOrder(ok_button_, cancel_button);

  connect(hidden_box_, &QCheckBox::toggled, this,
          [this](bool on) { static_cast<HiddenFilter*>(proxy_)->set_show_hidden(on); });
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &DirectoryPicker::OnCurrentChanged);
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &DirectoryPicker::OnCurrentChanged);
  connect(this, &DirectoryPicker::SelectionChanged, this, [this](const std::string& path) {
    status_label_->setText(Shown(path));
    status_label_->setToolTip(Shown(path));
  });

  resize(400, 460);
}

DirectoryPicker::~DirectoryPicker() = default;

void DirectoryPicker::StartAt(std::string_view caption, std::string_view mask,
                              std::string_view other_caption) {
  std::string start_mask(mask);
  start_directory_.clear();
  if (!caption.empty()) {
    CaptionParts parts = SplitCaption(caption);
    start_directory_ = AgainstWorkingDirectory(parts.initial_directory);
    start_mask = std::move(parts.mask);
  } else {
    // A first pick starts near what the user has: the other side's folder, else home.
    if (!other_caption.empty()) {
      start_directory_ = AgainstWorkingDirectory(SplitCaption(other_caption).initial_directory);
    }
    if (start_directory_.empty()) start_directory_ = HomeDirectory();
  }
  mask_edit_->setText(Shown(start_mask));
  // After the field's change: the field can only show a mask that is no UTF-8, but the mask
  // keeps its bytes until the user edits it.
  mask_ = LimitMask(start_mask);
  if (shown_) SetSelection(SelectionPath(start_directory_));
}

std::string DirectoryPicker::ChosenCaption() const {
  return chosen_.empty() ? std::string() : ComposeCaption(chosen_, mask_);
}

bool DirectoryPicker::SetSelection(std::string_view path) {
  if (path.empty()) {
    tree_->selectionModel()->clearCurrentIndex();
    tree_->clearSelection();
    return false;
  }
  bool complete = false;
  const QModelIndex source = model_->IndexOfPath(path, &complete);
  if (!source.isValid()) return false;
  for (QModelIndex up = source; up.isValid(); up = up.parent()) {
    if (up.data(DirectoryModel::kHiddenRole).toBool()) SetShowHidden(true);
  }
  const QModelIndex index = proxy_->mapFromSource(source);
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
  return complete;
}

QString DirectoryPicker::StatusText() const { return status_label_->text(); }

std::string DirectoryPicker::SelectedPath() const {
  const QModelIndexList selected = tree_->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return {};
  return model_->PathOf(proxy_->mapToSource(selected.front()));
}

bool DirectoryPicker::CanConfirm() const {
  const std::string path = SelectedPath();
  return !path.empty() && PathFits(path) && platform::IsDirectoryPath(path);
}

bool DirectoryPicker::ShowHidden() const { return hidden_box_->isChecked(); }

bool DirectoryPicker::GoToTypedPath(const QString& typed) {
  if (typed.isEmpty()) {
    MarkPath({});
    return false;
  }
  const std::string home = HomeDirectory();
  const std::string selected = SelectedPath();
  const std::string path =
      ResolveTypedPath(typed.toStdString(), selected.empty() ? home : selected, home);
  if (path.empty()) {
    MarkPath(tr("Not a folder path: %1").arg(typed));
    return false;
  }
  return GoToDirectory(path);
}

QString DirectoryPicker::PathProblem() const {
  return path_problem_->isHidden() ? QString() : path_problem_->text();
}

bool DirectoryPicker::GoToDirectory(const std::string& path) {
  if (!PathFits(path)) {
    MarkPath(tr("The path is too long"));
    return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    MarkPath(error == ENOENT || error == ENOTDIR
                 ? tr("No such folder: %1").arg(Shown(path))
                 : tr("%1: %2").arg(Shown(path), Shown(platform::SystemErrorText(error))));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    MarkPath(tr("Not a folder: %1").arg(Shown(path)));
    return false;
  }
  bool complete = false;
  const QModelIndex deepest = model_->IndexOfPath(path, &complete);
  if (!complete && deepest.isValid()) {
    // The folder may be newer than the tree's listing of the one above it.
    const std::string before = SelectedPath();
    model_->Refresh(deepest);
    model_->IndexOfPath(path, &complete);
    if (!complete) {
      if (!before.empty()) SetSelection(before);
      MarkPath(tr("A folder on the way to %1 cannot be read").arg(Shown(path)));
      return false;
    }
  }
  SetSelection(path);
  MarkPath({});
  return true;
}

void DirectoryPicker::MarkPath(const QString& problem) {
  path_problem_->setText(problem);
  path_problem_->setVisible(!problem.isEmpty());
  QPalette palette;  // no colour of its own: the field takes its parent's again
  if (!problem.isEmpty()) palette.setColor(QPalette::Base, QColor(255, 210, 210));
  path_edit_->setPalette(palette);
}

void DirectoryPicker::SetShowHidden(bool show) { hidden_box_->setChecked(show); }

void DirectoryPicker::accept() {
  if (!CanConfirm()) {
    // The folder went away (or never fitted): show the tree as it is now and stay open.
    // The user picks again rather than confirming whatever the selection moved to.
    const QModelIndexList selected = tree_->selectionModel()->selectedIndexes();
    tree_->clearSelection();
    if (!selected.isEmpty() && selected.front().parent().isValid()) {
      model_->Refresh(proxy_->mapToSource(selected.front().parent()));
    }
    tree_->clearSelection();
    UpdateOk();
    return;
  }
  chosen_ = SelectedPath();
  QDialog::accept();
}

void DirectoryPicker::done(int result) {
  if (result != Accepted) chosen_.clear();
  QDialog::done(result);
}

void DirectoryPicker::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // The keyboard starts in the tree, whatever the window system activates first.
  tree_->setFocus(Qt::OtherFocusReason);
  // The top-left corner at the pointer, wherever the pointer is: the dialog may reach past the
  // screen's edge, as the folder browser always has.
  move(QCursor::pos());
  SetSelection(SelectionPath(start_directory_));
}

void DirectoryPicker::keyPressEvent(QKeyEvent* event) {
  // The path field ignores Enter, which comes here: it goes to the typed path and never
  // confirms the dialog. Once the folder is selected the keyboard is in the tree, where the
  // next Enter is OK.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      focusWidget() == path_edit_) {
    if (GoToTypedPath(path_edit_->text())) tree_->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (event->key() == Qt::Key_L && event->modifiers() == Qt::ControlModifier) {
    path_edit_->setFocus(Qt::ShortcutFocusReason);
    path_edit_->selectAll();
    return;
  }
  if (event->key() == Qt::Key_F5) {
    const QModelIndex current = tree_->currentIndex();
    const QModelIndex target =
        current.isValid() ? current : proxy_->mapFromSource(model_->RootIndex());
    model_->Refresh(proxy_->mapToSource(target));
    tree_->expand(target);
    UpdateOk();
    return;
  }
  if (event->key() == Qt::Key_H && event->modifiers() == Qt::ControlModifier) {
    SetShowHidden(!ShowHidden());
    return;
  }
  QDialog::keyPressEvent(event);
}

bool DirectoryPicker::eventFilter(QObject* watched, QEvent* event) {
  if (watched != tree_ || event->type() != QEvent::KeyPress) {
    return QDialog::eventFilter(watched, event);
  }
  // The tree's own type-ahead would jump to whatever folder starts with the letters of a path
  // the user types, and Enter would confirm it: typed text starts a path in the path field
  // instead, whose Enter goes to that path; a paste goes there too. The tree keeps its own
  // keys: arrows, Enter, and + - * to open and close folders.
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->matches(QKeySequence::Paste)) {
    // A path pasted there goes to the field in place of what it held.
    path_edit_->setFocus(Qt::OtherFocusReason);
    path_edit_->clear();
    path_edit_->paste();
    if (!path_problem_->isHidden()) MarkPath({});
    return true;
  }
  const QString text = key->text();
  const Qt::KeyboardModifiers held =
      key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (held || text.isEmpty() || !text.front().isPrint() || text == QLatin1String("+") ||
      text == QLatin1String("-") || text == QLatin1String("*")) {
    return QDialog::eventFilter(watched, event);
  }
  path_edit_->setFocus(Qt::OtherFocusReason);
  path_edit_->setText(text);
  if (!path_problem_->isHidden()) MarkPath({});
  return true;
}

void DirectoryPicker::OnCurrentChanged() {
  UpdateOk();
  // Current and selection change together most of the time: tell it once.
  std::string path = SelectedPath();
  if (reported_ && path == reported_path_) return;
  reported_ = true;
  reported_path_ = path;
  emit SelectionChanged(reported_path_);
}

void DirectoryPicker::UpdateOk() { ok_button_->setEnabled(CanConfirm()); }

}  // namespace dirtwin::picker
