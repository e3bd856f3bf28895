/*
 * Shows an HTML file in a modeless dialog that each ShowContents call refills and brings to the
 * front. A file that cannot be opened gives an error page in the same browser, so the window comes
 * up either way.
 */
#include "app/help_window.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace dirtwin::app {

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("HelpWindow");
  setWindowTitle(QStringLiteral("Dirtwin32 Help"));
  setModal(false);
  resize(560, 480);
  browser_ = new QTextBrowser(this);
  browser_->setObjectName("HelpBrowser");
  // The help is read, never followed out of the program.
  browser_->setOpenExternalLinks(false);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // A Close button has the reject role, so its click arrives as rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(browser_);
  layout->addWidget(buttons);
}

void HelpWindow::ShowContents(const QString& path) {
  QFile file(path);
  loaded_ = file.open(QIODevice::ReadOnly);
  if (loaded_) {
    // Relative links and pictures are looked up in the help file's own folder.
    browser_->setSearchPaths({QFileInfo(path).absolutePath()});
    browser_->setHtml(QString::fromUtf8(file.readAll()));
  } else {
    // Both texts go in by one arg call, so a "%2" inside the path is not taken for a place marker.
    browser_->setHtml(QStringLiteral("<h3>Help is not available</h3><p>The help file <b>%1</b> "
                                     "cannot be opened: %2.</p>")
                          .arg(path.toHtmlEscaped(), file.errorString().toHtmlEscaped()));
  }
  browser_->moveCursor(QTextCursor::Start);
  browser_->ensureCursorVisible();
  show();
  raise();
  activateWindow();
}

}  // namespace dirtwin::app
