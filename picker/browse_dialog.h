// The folder browser: a modal dialog that lets the user pick one existing directory from the
// tree under "/", with a title text above the tree, a field that takes a typed or pasted path,
// a Home button, a status line the caller writes, and a mask field the caller may show.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QCheckBox;
class QLabel;
class QLineEdit;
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

  // Shows the mask field: label_text and a one-line edit that keeps the mask's rules, the label
  // under the tree's left end and the edit at the tree's left edge, level with OK. Until then
  // the field is hidden and its room kept, so showing it moves nothing. Returns the edit.
  QLineEdit* ShowMaskField(const QString& label_text);

  // Selects the directory that a typed path names (see ResolveTypedPath; a relative one is read
  // against the selected folder, else the home folder). A path that names no directory the
  // tree can show is refused: the path field is marked, the reason shown under it, and the
  // selection stays. Returns whether the directory was selected.
  bool GoToTypedPath(const QString& typed);
  // The reason the last typed path was refused; empty while the path field is not marked.
  QString PathProblem() const;

  QTreeView* Tree() const { return tree_; }
  QPushButton* OkButton() const { return ok_button_; }
  QLabel* TitleLabel() const { return title_label_; }
  QLineEdit* PathEdit() const { return path_edit_; }
  QPushButton* HomeButton() const { return home_button_; }
  QLabel* MaskLabel() const { return mask_label_; }
  QLineEdit* MaskEdit() const { return mask_edit_; }

  // OK is taken only for a directory that (still) exists.
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnCurrentChanged();
  void UpdateOk();
  // Selects an absolute, normalised path in the tree, or marks the path field with the reason.
  bool GoToDirectory(const std::string& path);
  void MarkPath(const QString& problem);

  BrowseCallbackFn callback_;
  DirectoryModel* model_;
  QSortFilterProxyModel* proxy_;
  QTreeView* tree_;
  QLabel* title_label_;
  QLabel* status_label_;
  QCheckBox* hidden_box_;
  QLineEdit* path_edit_;
  QPushButton* home_button_;
  QLabel* path_problem_;
  QLabel* mask_label_;
  QLineEdit* mask_edit_;
  QPushButton* ok_button_;
  bool initialized_ = false;
  bool reported_ = false;      // a selection change has been told to the callback
  std::string reported_path_;  // the path it was told last
};

// Runs the browser modally: the chosen directory's path, or nothing when the user cancelled.
std::optional<std::string> BrowseForFolder(const QString& title_text, BrowseCallbackFn callback);

}  // namespace dirtwin::picker
