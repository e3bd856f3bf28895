/*
 * Runs a folder chooser: a directory tree behind a hidden-folder filter, a field for typed paths
 * and an optional mask field. The tree's selection is the result; typed paths, the Home button and
 * SetSelection all work by moving it, and SelectedPath reads it back. The tree's indexes belong to
 * proxy_ and must be mapped before they are used with model_, and the other way round. A change of
 * selection updates OK and is reported to the callback, which also gets one kInitialized message
 * at the first show. BrowseForFolder wraps a whole run.
 */
#include "picker/browse_dialog.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDialogButtonBox>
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
#include <vector>

#include "picker/caption_rules.h"
#include "picker/directory_model.h"
#include "picker/mask_validator.h"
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
  // A refused row takes its whole subtree out of the tree, which is why SetSelection looks at
  // every folder above its target.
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
    // pw_dir points into buffer; the conversion to std::string copies it before buffer is
    // destroyed.
    return found->pw_dir;
  }
  return {};
}

// Bytes that are not valid UTF-8 become replacement characters, so the result is for display and
// must not be turned back into a path.
QString Shown(const std::string& path) {
  return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
}

// The hidden widget keeps its place in the layout, so ShowMaskField can show it later without
// moving its neighbours.
void KeepRoomWhenHidden(QWidget& widget) {
  QSizePolicy policy = widget.sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  widget.setSizePolicy(policy);
  widget.hide();
}

}  // namespace

BrowseDialog::BrowseDialog(const QString& title_text, BrowseCallbackFn callback, QWidget* parent)
    : QDialog(parent),
      callback_(std::move(callback)),
      model_(new DirectoryModel("/", this)),
      proxy_(new HiddenFilter(this)),
      tree_(new QTreeView(this)),
      title_label_(new QLabel(title_text, this)),
      status_label_(new QLabel(this)),
      hidden_box_(new QCheckBox(tr("Show &hidden folders"), this)),
      path_edit_(new QLineEdit(this)),
      home_button_(new QPushButton(tr("Ho&me"), this)),
      path_problem_(new QLabel(this)),
      mask_label_(new QLabel(this)),
      mask_edit_(new QLineEdit(QStringLiteral("*.*"), this)) {
  setWindowTitle(tr("Choose Folder"));
  setSizeGripEnabled(true);

  // Directory names are shown as they are, never read as markup.
  title_label_->setTextFormat(Qt::PlainText);
  status_label_->setTextFormat(Qt::PlainText);
  path_problem_->setTextFormat(Qt::PlainText);
  // A long path is clipped instead of widening the dialog.
  status_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Room for a line of text is kept even while the status is empty, so that the first status does
  // not push the tree down.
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
    // isHidden() tells whether the label itself was hidden; isVisible() would also be false while
    // the dialog is not on screen.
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

  // setValidator does not take ownership; as a child of the field the validator is deleted with
  // it.
  mask_edit_->setValidator(new MaskValidator(mask_edit_));
  mask_edit_->setAlignment(Qt::AlignLeft);
  mask_edit_->setAccessibleName(tr("File mask"));
  mask_label_->setBuddy(mask_edit_);
  mask_label_->setFixedSize(kMaskLabelSize);
  mask_edit_->setFixedSize(kMaskEditSize);
  KeepRoomWhenHidden(*mask_label_);
  KeepRoomWhenHidden(*mask_edit_);

  proxy_->setSourceModel(model_);
  proxy_->setDynamicSortFilter(true);
  tree_->setModel(proxy_);
  tree_->setAccessibleName(tr("Folders"));
  tree_->setHeaderHidden(true);
  tree_->setUniformRowHeights(true);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->expand(proxy_->mapFromSource(model_->RootIndex()));

  auto* buttons = new QDialogButtonBox(this);
  ok_button_ = buttons->addButton(QDialogButtonBox::Ok);
  QPushButton* cancel_button = buttons->addButton(QDialogButtonBox::Cancel);
  ok_button_->setText(tr("OK"));
  // Nothing is selected yet; UpdateOk enables the button once a usable folder is.
  ok_button_->setEnabled(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &BrowseDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &BrowseDialog::reject);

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

  // Each call puts its second widget right after its first, so the chain has to be built from
  // front to back.
  setTabOrder(path_edit_, home_button_);
  setTabOrder(home_button_, hidden_box_);
  setTabOrder(hidden_box_, tree_);
  setTabOrder(tree_, mask_edit_);
  setTabOrder(mask_edit_, ok_button_);
  setTabOrder(ok_button_, cancel_button);

  // The check box holds the setting and the filter follows it. The cast holds because the
  // constructor makes proxy_ a HiddenFilter.
  connect(hidden_box_, &QCheckBox::toggled, this,
          [this](bool on) { static_cast<HiddenFilter*>(proxy_)->set_show_hidden(on); });
  // setModel gives the tree a new selection model, so these connections must come after it. Both
  // signals are needed: clearSelection, for one, changes the selection but leaves the current
  // index.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &BrowseDialog::OnCurrentChanged);
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &BrowseDialog::OnCurrentChanged);

  resize(400, 460);
}

BrowseDialog::~BrowseDialog() = default;

// Returns true only when the whole path was found. If IndexOfPath gets just part of the way, the
// folder it reached is selected all the same and the result is false. An empty path clears the
// selection and also returns false.
bool BrowseDialog::SetSelection(std::string_view path) {
  if (path.empty()) {
    tree_->selectionModel()->clearCurrentIndex();
    tree_->clearSelection();
    return false;
  }
  bool complete = false;
  const QModelIndex source = model_->IndexOfPath(path, &complete);
  if (!source.isValid()) return false;
  // Done on source indexes and before the mapping below: a row that the filter leaves out has no
  // proxy index, so mapFromSource would give an invalid one.
  for (QModelIndex up = source; up.isValid(); up = up.parent()) {
    if (up.data(DirectoryModel::kHiddenRole).toBool()) SetShowHidden(true);
  }
  const QModelIndex index = proxy_->mapFromSource(source);
  // Opens the folders above the target, not the target itself.
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) tree_->expand(up);
  // In single-selection mode this selects the row as well, which brings OnCurrentChanged and so
  // the callback.
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index, QAbstractItemView::PositionAtCenter);
  return complete;
}

void BrowseDialog::SetStatusText(const QString& text) {
  status_label_->setText(text);
  // The tooltip holds the whole text, since the label may clip it.
  status_label_->setToolTip(text);
}

QString BrowseDialog::StatusText() const { return status_label_->text(); }

// An empty string means that nothing is selected.
std::string BrowseDialog::SelectedPath() const {
  const QModelIndexList selected = tree_->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return {};
  return model_->PathOf(proxy_->mapToSource(selected.front()));
}

// Asks about the folder afresh at each call, so the answer can change while the selection stays
// the same; accept therefore asks again instead of relying on the button's state.
bool BrowseDialog::CanConfirm() const {
  const std::string path = SelectedPath();
  return !path.empty() && PathFits(path) && platform::IsDirectoryPath(path);
}

bool BrowseDialog::ShowHidden() const { return hidden_box_->isChecked(); }

// The returned field still belongs to the dialog and must not be used after the dialog is
// destroyed.
QLineEdit* BrowseDialog::ShowMaskField(const QString& label_text) {
  mask_label_->setText(label_text);
  mask_label_->show();
  mask_edit_->show();
  return mask_edit_;
}

// Returns true only when the tree has moved to the folder. The selected folder is passed as the
// base for resolving the text, or the home folder when nothing is selected. Empty text just clears
// an earlier problem.
bool BrowseDialog::GoToTypedPath(const QString& typed) {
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

QString BrowseDialog::PathProblem() const {
  return path_problem_->isHidden() ? QString() : path_problem_->text();
}

// Each failure marks the path field with its reason and returns false; success clears the mark.
// The checks go from cheap to costly, so the tree is touched only for a path known to be a folder.
bool BrowseDialog::GoToDirectory(const std::string& path) {
  if (!PathFits(path)) {
    MarkPath(tr("The path is too long"));
    return false;
  }
  struct stat st {};
  // stat follows symbolic links, so a link to a folder is accepted.
  if (::stat(path.c_str(), &st) != 0) {
    // Saved at once, because the calls that build the message may change errno.
    const int error = errno;
    // ENOENT and ENOTDIR both mean there is no such folder; other errors, such as EACCES, show the
    // system's text. The two-argument arg() fills both places in one pass, so a "%2" inside the
    // path is left alone.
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
    // stat has found the folder, so if a fresh listing still does not lead to it, some folder
    // above it could not be listed. The earlier selection is put back, as the refresh may have
    // disturbed it.
    if (!complete) {
      if (!before.empty()) SetSelection(before);
      MarkPath(tr("A folder on the way to %1 cannot be read").arg(Shown(path)));
      return false;
    }
  }
  // The result can be ignored: the path is known to be complete by now.
  SetSelection(path);
  MarkPath({});
  return true;
}

// Sets message and field colour together; an empty problem clears both.
void BrowseDialog::MarkPath(const QString& problem) {
  path_problem_->setText(problem);
  path_problem_->setVisible(!problem.isEmpty());
  QPalette palette;  // no colour of its own: the field takes its parent's again
  if (!problem.isEmpty()) palette.setColor(QPalette::Base, QColor(255, 210, 210));
  path_edit_->setPalette(palette);
}

// Goes through the check box, so that its tick and the filter cannot disagree.
void BrowseDialog::SetShowHidden(bool show) { hidden_box_->setChecked(show); }

void BrowseDialog::accept() {
  if (!CanConfirm()) {
    // The folder went away (or never fitted): show the tree as it is now and stay open.
    // The user picks again rather than confirming whatever the selection moved to.
    const QModelIndexList selected = tree_->selectionModel()->selectedIndexes();
    tree_->clearSelection();
    // The folder above is listed again, since its listing holds the stale entry. A top-level row
    // has no parent, so nothing is refreshed for it.
    if (!selected.isEmpty() && selected.front().parent().isValid()) {
      model_->Refresh(proxy_->mapToSource(selected.front().parent()));
    }
    // The refresh can remove the current row and make the view select another one.
    tree_->clearSelection();
    UpdateOk();
    return;
  }
  QDialog::accept();
}

void BrowseDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (initialized_) return;
  // Set before the callback runs, so a show event that the callback causes does not send
  // kInitialized again.
  initialized_ = true;
  // The keyboard starts in the tree, whatever the window system activates first.
  tree_->setFocus(Qt::OtherFocusReason);
  if (callback_) callback_(*this, BrowseMessage::kInitialized, {});
}

// Keys come here when the focused child leaves them unhandled. Those not dealt with here go on to
// QDialog, which gives Escape and Enter their usual effect.
void BrowseDialog::keyPressEvent(QKeyEvent* event) {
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
  // Lists the current folder again, or the root when there is none. OK is updated by hand because
  // the folder's state may have changed without any change of selection.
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

// Runs for both selection-model signals. OK is updated before the check for a repeat, so it is
// brought up to date even when the callback is not told.
void BrowseDialog::OnCurrentChanged() {
  UpdateOk();
  // Current and selection change together most of the time: tell the callback once.
  std::string path = SelectedPath();
  // Choosing "/a" usually brings two calls: the first reports it, the second finds reported_path_
  // already "/a" and stops. reported_ is needed because an empty path is also a valid report,
  // which an unset reported_path_ would otherwise swallow.
  if (reported_ && path == reported_path_) return;
  reported_ = true;
  // Stored before the callback, which may call SetSelection and so enter this method again.
  reported_path_ = path;
  if (callback_) callback_(*this, BrowseMessage::kSelChanged, reported_path_);
}

void BrowseDialog::UpdateOk() { ok_button_->setEnabled(CanConfirm()); }

std::optional<std::string> BrowseForFolder(const QString& title_text, BrowseCallbackFn callback) {
  BrowseDialog dialog(title_text, std::move(callback));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // exec() has only hidden the dialog, so the tree still holds the selection.
  std::string path = dialog.SelectedPath();
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace dirtwin::picker
