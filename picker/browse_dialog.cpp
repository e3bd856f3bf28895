#include "picker/browse_dialog.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "picker/caption_rules.h"
#include "picker/directory_model.h"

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

// Room between the tree and the buttons, enough for a one-line label under the tree.
constexpr int kGapBelowTree = 22;

}  // namespace

BrowseDialog::BrowseDialog(const QString& title_text, BrowseCallbackFn callback, QWidget* parent)
    : QDialog(parent),
      callback_(std::move(callback)),
      model_(new DirectoryModel("/", this)),
      proxy_(new HiddenFilter(this)),
      tree_(new QTreeView(this)),
      title_label_(new QLabel(title_text, this)),
      status_label_(new QLabel(this)),
      hidden_box_(new QCheckBox(tr("Show &hidden folders"), this)) {
  setWindowTitle(tr("Choose Folder"));
  setSizeGripEnabled(true);

  // Directory names are shown as they are, never read as markup.
  title_label_->setTextFormat(Qt::PlainText);
  status_label_->setTextFormat(Qt::PlainText);
  // A long path is clipped instead of widening the dialog.
  status_label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  status_label_->setMinimumHeight(status_label_->fontMetrics().height());

  proxy_->setSourceModel(model_);
  proxy_->setDynamicSortFilter(true);
  tree_->setModel(proxy_);
  tree_->setHeaderHidden(true);
  tree_->setUniformRowHeights(true);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->expand(proxy_->mapFromSource(model_->RootIndex()));

  auto* buttons = new QDialogButtonBox(this);
  ok_button_ = buttons->addButton(QDialogButtonBox::Ok);
  buttons->addButton(QDialogButtonBox::Cancel);
  ok_button_->setText(tr("OK"));
  ok_button_->setEnabled(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &BrowseDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &BrowseDialog::reject);

  auto* top_row = new QHBoxLayout;
  top_row->addWidget(title_label_);
  top_row->addStretch(1);
  top_row->addWidget(hidden_box_);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top_row);
  layout->addWidget(status_label_);
  layout->addWidget(tree_, 1);
  layout->addSpacing(kGapBelowTree);
  layout->addWidget(buttons);

  connect(hidden_box_, &QCheckBox::toggled, this,
          [this](bool on) { static_cast<HiddenFilter*>(proxy_)->set_show_hidden(on); });
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &BrowseDialog::OnCurrentChanged);
  connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &BrowseDialog::OnCurrentChanged);

  resize(400, 460);
}

BrowseDialog::~BrowseDialog() = default;

bool BrowseDialog::SetSelection(std::string_view path) {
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

void BrowseDialog::SetStatusText(const QString& text) {
  status_label_->setText(text);
  status_label_->setToolTip(text);
}

QString BrowseDialog::StatusText() const { return status_label_->text(); }

std::string BrowseDialog::SelectedPath() const {
  const QModelIndexList selected = tree_->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return {};
  return model_->PathOf(proxy_->mapToSource(selected.front()));
}

bool BrowseDialog::CanConfirm() const {
  const std::string path = SelectedPath();
  struct stat st {};
  return !path.empty() && PathFits(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool BrowseDialog::ShowHidden() const { return hidden_box_->isChecked(); }

void BrowseDialog::SetShowHidden(bool show) { hidden_box_->setChecked(show); }

void BrowseDialog::accept() {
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
  QDialog::accept();
}

void BrowseDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (initialized_) return;
  initialized_ = true;
  // The keyboard starts in the tree, whatever the window system activates first.
  tree_->setFocus(Qt::OtherFocusReason);
  if (callback_) callback_(*this, BrowseMessage::kInitialized, {});
}

void BrowseDialog::keyPressEvent(QKeyEvent* event) {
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

void BrowseDialog::OnCurrentChanged() {
  UpdateOk();
  // Current and selection change together most of the time: tell the callback once.
  std::string path = SelectedPath();
  if (reported_ && path == reported_path_) return;
  reported_ = true;
  reported_path_ = path;
  if (callback_) callback_(*this, BrowseMessage::kSelChanged, reported_path_);
}

void BrowseDialog::UpdateOk() { ok_button_->setEnabled(CanConfirm()); }

std::optional<std::string> BrowseForFolder(const QString& title_text, BrowseCallbackFn callback) {
  BrowseDialog dialog(title_text, std::move(callback));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  std::string path = dialog.SelectedPath();
  if (path.empty()) return std::nullopt;
  return path;
}

}  // namespace dirtwin::picker
