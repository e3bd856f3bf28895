// The About box: the program's icon twice, its name, version and copyright, and credit lines.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace dirtwin::about {

class BevelPanel;

class AboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);

  // Sets the texts read from the version resource and the two icons; runs once, on creation.
  void FormCreate(QObject* sender);

  BevelPanel* SideHeaders = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* Version = nullptr;
  QLabel* Copyright = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Label5 = nullptr;
  QPushButton* OKButton = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace dirtwin::about
