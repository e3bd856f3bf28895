#include "listing/listing_save_dialog.h"

#include <sys/stat.h>

#include <QFileInfo>

#include "platform/message_box.h"

namespace dirtwin::listing {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part of a path, "/" for a name right under the root.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

TListingSaveDialog::TListingSaveDialog(QWidget* parent) : QFileDialog(parent) {
  setObjectName("SaveDialog1");
  setWindowTitle(tr("Print Listing To File"));
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  // The program's own dialog everywhere, so it behaves alike on every desktop; the command asks
  // about overwriting, the dialog does not.
  setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  setDefaultSuffix(QString());
  setNameFilters({});
}

bool TListingSaveDialog::Execute() {
  if (!file_name_.empty()) {
    const QString last = QString::fromStdString(file_name_);
    setDirectory(QFileInfo(last).absolutePath());
    selectFile(last);
  }
  if (exec() != QDialog::Accepted) return false;
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return false;
  file_name_ = files.first().toStdString();
  return true;
}

void TListingSaveDialog::accept() {
  const QStringList files = selectedFiles();
  if (!files.isEmpty()) {
    const std::string path = files.first().toStdString();
    // A folder name is left to the dialog, which opens it; a file needs an existing folder.
    if (!IsDirectory(path) && !IsDirectory(FolderOf(path))) {
      platform::ShowMessageBox(platform::BoxKind::kError,
                               path + "\rThe folder does not exist. Check the path and try again.");
      return;
    }
  }
  QFileDialog::accept();
}

}  // namespace dirtwin::listing
