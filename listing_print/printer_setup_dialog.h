// The printer-setup dialog: the printer, paper size and orientation the next printout starts from.
#pragma once

#include <QDialog>
#include <QList>
#include <QPageSize>

class QComboBox;
class QDialogButtonBox;
class QPrinter;
class QRadioButton;

namespace dirtwin::listing {

class PrinterSetupDialog : public QDialog {
  Q_OBJECT

 public:
  explicit PrinterSetupDialog(QWidget* parent = nullptr);

  // Runs the dialog modally on printer's settings; OK puts the choices on printer.
  bool Execute(QPrinter& printer);

  QComboBox* printer_box() const { return printer_box_; }
  QComboBox* paper_box() const { return paper_box_; }
  QRadioButton* portrait_button() const { return portrait_; }
  QRadioButton* landscape_button() const { return landscape_; }
  QDialogButtonBox* buttons() const { return buttons_; }

 private:
  void FillPaperBox(const QString& printer_name, const QPageSize& current);
  QPageSize ChosenPageSize() const;

  QComboBox* printer_box_;
  QComboBox* paper_box_;
  QRadioButton* portrait_;
  QRadioButton* landscape_;
  QDialogButtonBox* buttons_;
  QList<QPageSize> paper_sizes_;  // the sizes behind paper_box_'s items, in order
};

}  // namespace dirtwin::listing
