// The About box: the program's icon twice, its name, version and copyright, and credit lines.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace dirtwin::about {

class AboutDialog final : public QDialog {
  Q_OBJECT

 public:
  // Builds the box with the texts read from the version resource and the program's icon.
  explicit AboutDialog(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Puts the version, the copyright and the two icons in the layout's placeholders.
  void ShowVersionAndIcons();

  QLabel* left_icon_ = nullptr;
  QLabel* right_icon_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* copyright_ = nullptr;
  QPushButton* ok_button_ = nullptr;
};

}  // namespace dirtwin::about
