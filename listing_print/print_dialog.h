// The print dialog: the printer to print on, or a tick to write the listing to a file instead.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPrinter;

namespace dirtwin::listing {

class PrintListingDialog : public QDialog {
  Q_OBJECT

 public:
  explicit PrintListingDialog(QWidget* parent = nullptr);

  // Runs the dialog modally for printer; OK puts the chosen printer on it. False on Cancel.
  bool Execute(QPrinter& printer);
  // The print-to-file choice the dialog was last confirmed with (false before the first OK).
  bool PrintToFile() const { return print_to_file_; }

  QComboBox* printer_box() const { return printer_box_; }
  QCheckBox* print_to_file_box() const { return print_to_file_box_; }
  QDialogButtonBox* buttons() const { return buttons_; }

 private:
  void ShowPrinterDetails();

  QComboBox* printer_box_;
  QLabel* details_;
  QCheckBox* print_to_file_box_;
  QDialogButtonBox* buttons_;
  bool print_to_file_ = false;
};

}  // namespace dirtwin::listing
