// The program's own help window: shows the help file's contents page.
#pragma once

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace dirtwin::app {

class HelpWindow : public QDialog {
  Q_OBJECT

 public:
  explicit HelpWindow(QWidget* parent = nullptr);

  // Shows the contents of the help file at path, or says plainly that it cannot be read.
  void ShowContents(const QString& path);

  QTextBrowser* Browser() const { return browser_; }
  // Whether the last ShowContents found its file.
  bool Loaded() const { return loaded_; }

 private:
  QTextBrowser* browser_ = nullptr;
  bool loaded_ = false;
};

}  // namespace dirtwin::app
