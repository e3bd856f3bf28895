// The folder browser: a modal dialog that lets the user pick one existing directory from the
// tree under "/", with a title text above the tree and a status line the caller writes.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QCheckBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTreeView;

namespace dirtwin::picker {

class DirectoryModel;

// What the browser tells its callback.
enum class BrowseMessage {
  kInitialized = 1,  // the dialog is laid out and about to show
  kSelChanged = 2,   // the selection changed; the path is the new one's (empty for none)
};

class BrowseDialog;

// The browser's callback: the dialog, the message, the selection's path. Its result is unused.
using BrowseCallbackFn =
    std::function<int(BrowseDialog& dialog, BrowseMessage message, const std::string& path)>;

class BrowseDialog : public QDialog {
  Q_OBJECT

 public:
  // title_text is shown above the tree.
  explicit BrowseDialog(const QString& title_text, BrowseCallbackFn callback = {},
                        QWidget* parent = nullptr);
  ~BrowseDialog() override;

  // Selects a directory by its absolute path, opening the tree down to it (and showing hidden
  // folders when the path passes through one); an empty path clears the selection. A missing
  // part selects the deepest directory that exists; returns true only when all of it was found.
  bool SetSelection(std::string_view path);
  // The status line's text.
  void SetStatusText(const QString& text);
  QString StatusText() const;

  // The selected directory's path (file-system bytes); empty when nothing is selected.
  std::string SelectedPath() const;
  // Whether OK would be accepted now: the selection is a directory that exists and whose path
  // fits.
  bool CanConfirm() const;

  bool ShowHidden() const;
  void SetShowHidden(bool show);

  QTreeView* Tree() const { return tree_; }
  QPushButton* OkButton() const { return ok_button_; }
  QLabel* TitleLabel() const { return title_label_; }

  // OK is taken only for a directory that (still) exists.
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnCurrentChanged();
  void UpdateOk();

  BrowseCallbackFn callback_;
  DirectoryModel* model_;
  QSortFilterProxyModel* proxy_;
  QTreeView* tree_;
  QLabel* title_label_;
  QLabel* status_label_;
  QCheckBox* hidden_box_;
  QPushButton* ok_button_;
  bool initialized_ = false;
  bool reported_ = false;      // a selection change has been told to the callback
  std::string reported_path_;  // the path it was told last
};

// Runs the browser modally: the chosen directory's path, or nothing when the user cancelled.
std::optional<std::string> BrowseForFolder(const QString& title_text, BrowseCallbackFn callback);

}  // namespace dirtwin::picker
