#include "picker/directory_picker.h"

#include <unistd.h>

#include <QCursor>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "picker/caption_rules.h"
#include "picker/mask_validator.h"

namespace dirtwin::picker {
namespace {

constexpr int kLabelWidth = 60;
constexpr int kLabelHeight = 16;
constexpr int kLabelGap = 4;  // between the tree and the label under it
constexpr int kEditWidth = 80;
constexpr int kEditHeight = 24;

QPushButton* FindOkButton(QWidget& dialog) {
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->text() == QLatin1String("OK")) return button;
  }
  return nullptr;
}

// The label goes under the tree's left end, the edit at the tree's left edge level with OK.
// Without a tree or an OK button they go to the dialog's lower left corner.
void PlaceMaskControls(QWidget& dialog, QLabel& label, QLineEdit& edit) {
  const QTreeView* tree = dialog.findChild<QTreeView*>();
  const QPushButton* ok = FindOkButton(dialog);
  const int fallback_left = 8;
  const int fallback_top = dialog.height() - kEditHeight - 8;
  QRect tree_rect = tree ? QRect(tree->mapTo(&dialog, QPoint(0, 0)), tree->size()) : QRect();
  const int left = tree ? tree_rect.left() : fallback_left;
  const int edit_top = ok ? ok->mapTo(&dialog, QPoint(0, 0)).y() : fallback_top;
  const int label_top =
      tree ? tree_rect.top() + tree_rect.height() + kLabelGap : edit_top - kLabelHeight - kLabelGap;
  label.setGeometry(left, label_top, kLabelWidth, kLabelHeight);
  edit.setGeometry(left, edit_top, kEditWidth, kEditHeight);
}

// Keeps the added controls where they belong while the dialog is resized.
class MaskControlsPlacer : public QObject {
 public:
  MaskControlsPlacer(QWidget& dialog, QLabel& label, QLineEdit& edit)
      : QObject(&dialog), dialog_(dialog), label_(&label), edit_(&edit) {
    dialog.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &dialog_ && label_ && edit_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
      PlaceMaskControls(dialog_, *label_, *edit_);
    }
    return false;
  }

 private:
  QWidget& dialog_;
  // The dialog deletes its children one by one: these may go before this filter does.
  QPointer<QLabel> label_;
  QPointer<QLineEdit> edit_;
};

// The top-left corner at the pointer, moved in only as far as keeps the dialog on its screen.
void MoveToPointer(QWidget& dialog) {
  const QPoint pointer = QCursor::pos();
  QScreen* screen = QGuiApplication::screenAt(pointer);
  if (screen == nullptr) screen = dialog.screen();
  QPoint corner = pointer;
  if (screen != nullptr) {
    const QRect area = screen->availableGeometry();
    const QSize size = dialog.frameGeometry().size();
    corner.setX(std::max(area.left(), std::min(pointer.x(), area.right() + 1 - size.width())));
    corner.setY(std::max(area.top(), std::min(pointer.y(), area.bottom() + 1 - size.height())));
  }
  dialog.move(corner);
}

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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

void Initialize(BrowseDialog& dialog, PickerData& data) {
  MoveToPointer(dialog);
  dialog.setWindowTitle(QString::fromUtf8(kPickerTitle));

  auto* label = new QLabel(QStringLiteral("Files: "), &dialog);
  auto* edit = new QLineEdit(QStringLiteral("*.*"), &dialog);
  edit->setObjectName(QString::fromLatin1(kMaskEditName));
  edit->setValidator(new MaskValidator(edit));
  edit->setAlignment(Qt::AlignLeft);
  PlaceMaskControls(dialog, *label, *edit);
  new MaskControlsPlacer(dialog, *label, *edit);

  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(8);
  edit->setFont(font);
  label->setFont(font);
  label->show();
  edit->show();

  edit->setText(FromUtf8(*data.mask));
  // From here on every change of the edit is the mask's; the text just set equals it already.
  std::string* mask = data.mask;
  QObject::connect(edit, &QLineEdit::textChanged, edit,
                   [edit, mask] { BrowseDialogProc(*edit, *mask); });

  dialog.SetSelection(SelectionPath(data.initial_directory));
}

}  // namespace

int BrowseCallback(BrowseDialog& dialog, BrowseMessage message, const std::string& path,
                   PickerData& data) {
  switch (message) {
    case BrowseMessage::kInitialized:
      Initialize(dialog, data);
      break;
    case BrowseMessage::kSelChanged:
      dialog.SetStatusText(FromUtf8(path));
      break;
  }
  return 0;
}

void BrowseDialogProc(const QLineEdit& mask_edit, std::string& mask) {
  mask = LimitMask(mask_edit.text().toStdString());
}

std::optional<std::string> PickDirectory(const std::string& caption, std::string& mask) {
  PickerData data;
  data.mask = &mask;
  if (!caption.empty()) {
    CaptionParts parts = SplitCaption(caption);
    data.initial_directory = AgainstWorkingDirectory(parts.initial_directory);
    mask = std::move(parts.mask);
  }
  std::optional<std::string> chosen = BrowseForFolder(
      QStringLiteral("Directory:"),
      [&data](BrowseDialog& dialog, BrowseMessage message, const std::string& path) {
        return BrowseCallback(dialog, message, path, data);
      });
  if (!chosen) return std::nullopt;
  data.initial_directory = std::move(*chosen);
  return ComposeCaption(data.initial_directory, mask);
}

}  // namespace dirtwin::picker
