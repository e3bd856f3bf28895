// The save dialog that names the listing file: an existing folder required, no filter, no
// overwrite question of its own (the command asks), the last chosen name offered again.
#pragma once

#include <QFileDialog>
#include <string>

namespace dirtwin::listing {

class TListingSaveDialog : public QFileDialog {
  Q_OBJECT

 public:
  explicit TListingSaveDialog(QWidget* parent = nullptr);

  // Runs the dialog modally; false on Cancel. On OK, FileName() is the chosen path.
  bool Execute();
  // The path last chosen (empty before the first OK), as UTF-8 bytes.
  const std::string& FileName() const { return file_name_; }

  // Refuses a name whose folder does not exist, with a message; the dialog stays open.
  void accept() override;

 private:
  std::string file_name_;
};

}  // namespace dirtwin::listing
