// The directory picker: a modal dialog that picks one existing directory for a side from the
// tree under "/", with a field that takes a typed or pasted path, a Home button, a status line
// that shows the selected folder, and the "Files: " mask field. It opens with its top-left
// corner at the pointer.
#pragma once

#include <QDialog>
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

// The mask edit's object name.
inline constexpr char kMaskEditName[] = "255";

class DirectoryPicker : public QDialog {
  Q_OBJECT

 public:
  explicit DirectoryPicker(QWidget* parent = nullptr);
  ~DirectoryPicker() override;

  // Where the pick starts. A side's caption gives the folder selected first (read against the
  // working directory when it is relative, as the listing reads it) and the mask shown. An
  // empty caption shows the given mask and starts at the folder of the other side's caption,
  // else at the home folder: never at the root, where nothing of the user's is.
  void StartAt(std::string_view caption, std::string_view mask,
               std::string_view other_caption = {});

  // The mask: the one the pick started with, or what the user made of it in the mask field
  // (at most the mask's 259 characters). It holds also when the pick is cancelled.
  const std::string& Mask() const { return mask_; }
  // The directory that OK confirmed; empty until then.
  const std::string& ChosenDirectory() const { return chosen_; }
  // The side's new caption: the chosen directory and the mask; empty until OK.
  std::string ChosenCaption() const;

  // Selects a directory by its absolute path, opening the tree down to it (and showing hidden
  // folders when the path passes through one); an empty path clears the selection. A missing
  // part selects the deepest directory that exists; returns true only when all of it was found.
  bool SetSelection(std::string_view path);
  // The selected directory's path (file-system bytes); empty when nothing is selected.
  std::string SelectedPath() const;
  // Whether OK would be accepted now: the selection is a directory that exists and whose path
  // fits.
  bool CanConfirm() const;
  // The status line's text: the selected path.
  QString StatusText() const;

  bool ShowHidden() const;
  void SetShowHidden(bool show);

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
  // Any end but OK leaves no chosen directory.
  void done(int result) override;

 signals:
  // The selection changed; path is the new one's (empty for none). Told once for each change.
  void SelectionChanged(const std::string& path);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Text typed in the tree goes to the path field.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnCurrentChanged();
  void UpdateOk();
  // Selects an absolute, normalised path in the tree, or marks the path field with the reason.
  bool GoToDirectory(const std::string& path);
  void MarkPath(const QString& problem);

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
  std::string start_directory_;  // selected when the dialog first shows
  std::string mask_;
  std::string chosen_;
  bool shown_ = false;
  bool reported_ = false;      // a selection change has been told
  std::string reported_path_;  // the path told last
};

}  // namespace dirtwin::picker
