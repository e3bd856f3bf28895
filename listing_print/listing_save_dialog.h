// The save dialog that names the listing file: the desktop's own where the platform offers one,
// an existing folder required, no overwrite question of its own (the command asks), the last
// chosen name offered again, in the last folder used or else the home folder.
#pragma once

#include <QFileDialog>
#include <string>

namespace dirtwin::listing {

class ListingSaveDialog : public QFileDialog {
  Q_OBJECT

 public:
  // The filters offered, "All files (*)" chosen at first.
  static constexpr char kTextFilter[] = "Text files (*.txt)";
  static constexpr char kAllFilter[] = "All files (*)";
  // Offered besides by Save Listing, which writes the listing as the chosen file's type.
  static constexpr char kCsvFilter[] = "CSV files (*.csv)";
  static constexpr char kJsonFilter[] = "JSON Lines files (*.json *.jsonl)";

  explicit ListingSaveDialog(QWidget* parent = nullptr);

  // Runs the dialog modally; false on Cancel. On OK, FileName() is the chosen path. With
  // record_types, the CSV and JSON Lines types are offered too.
  bool Execute(bool record_types = false);
  // The path last chosen (empty before the first OK), as UTF-8 bytes.
  const std::string& FileName() const { return file_name_; }
  // The folder to open in until a name is chosen (one kept from an earlier run).
  void SetFolder(std::string folder) { folder_ = std::move(folder); }

  // Refuses a name whose folder does not exist, with a message; the dialog stays open (a
  // dialog of the desktop's, which has closed by then, is opened again).
  void accept() override;

 private:
  std::string file_name_;
  std::string folder_;
};

}  // namespace dirtwin::listing
