#include "listing_print/listing_save_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include "base/path_parts.h"
#include "platform/file_services.h"
#include "platform/message_box.h"

namespace dirtwin::listing {

namespace {

// The result of a desktop dialog whose name was refused after it closed: it is shown again.
constexpr int kAskAgain = 2;

// Platforms without a screen have no desktop to ask; Qt's own dialog serves them.
bool HasDesktop() {
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace

ListingSaveDialog::ListingSaveDialog(QWidget* parent) : QFileDialog(parent) {
  setObjectName("SaveDialog1");
  setWindowTitle(tr("Print Listing To File"));
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  // The desktop's own dialog where its platform theme has one (the portal's on GNOME and KDE),
  // Qt's elsewhere. The command asks about overwriting, the dialog does not.
  setOption(QFileDialog::DontConfirmOverwrite);
  setOption(QFileDialog::DontUseNativeDialog, !HasDesktop());
  setDefaultSuffix(QString());
  // The details view, so that the sizes show, readable ("2.0 KiB").
  setViewMode(QFileDialog::Detail);
}

bool ListingSaveDialog::Execute(bool record_types) {
  QStringList filters = {QString::fromLatin1(kTextFilter)};
  if (record_types) filters << QString::fromLatin1(kCsvFilter) << QString::fromLatin1(kJsonFilter);
  filters << QString::fromLatin1(kAllFilter);
  if (filters != nameFilters()) {
    setNameFilters(filters);
    selectNameFilter(QString::fromLatin1(kAllFilter));
  }
  // The last folder used while it still exists, else the home folder.
  const QString last = QString::fromStdString(file_name_);
  const QString folder =
      last.isEmpty() ? QString::fromStdString(folder_) : QFileInfo(last).absolutePath();
  const bool folder_left = !folder.isEmpty() && QFileInfo(folder).isDir();
  setDirectory(folder_left ? folder : QDir::homePath());
  if (!last.isEmpty()) selectFile(folder_left ? last : QFileInfo(last).fileName());
  int result = exec();
  while (result == kAskAgain) result = exec();
  if (result != QDialog::Accepted) return false;
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return false;
  file_name_ = files.first().toStdString();
  return true;
}

void ListingSaveDialog::accept() {
  const QStringList files = selectedFiles();
  if (!files.isEmpty()) {
    const std::string path = files.first().toStdString();
    // A folder name is left to the dialog, which opens it; a file needs an existing folder.
    if (!platform::IsDirectoryPath(path) &&
        !platform::IsDirectoryPath(base::SplitPath(path).folder)) {
      platform::ShowMessageBox(platform::BoxKind::kError,
                               path + "\rThe folder does not exist. Check the path and try again.");
      // Qt's own dialog is still open for another name; the desktop's has closed.
      if (!isVisible() || testAttribute(Qt::WA_DontShowOnScreen)) done(kAskAgain);
      return;
    }
  }
  QFileDialog::accept();
}

}  // namespace dirtwin::listing
