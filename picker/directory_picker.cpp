#include "picker/directory_picker.h"

#include <unistd.h>

#include <QCursor>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <cstdlib>
#include <memory>

#include "picker/caption_rules.h"

namespace dirtwin::picker {
namespace {

// The top-left corner at the pointer, wherever the pointer is: the dialog may reach past the
// screen's edge, as the folder browser always has.
void MoveToPointer(QWidget& dialog) { dialog.move(QCursor::pos()); }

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

  QLineEdit* edit = dialog.ShowMaskField(QStringLiteral("Files: "));
  edit->setObjectName(QString::fromLatin1(kMaskEditName));

  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(8);
  edit->setFont(font);
  dialog.MaskLabel()->setFont(font);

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
