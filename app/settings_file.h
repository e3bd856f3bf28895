// What the window keeps between runs: its geometry and the last compared pairs, in one file
// under the user's configuration folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <string>
#include <vector>

namespace dirtwin::app {

// One comparison as the user made it: the two directory specs, masks included, exact bytes.
struct ComparedPair {
  std::string source;
  std::string target;
  bool operator==(const ComparedPair&) const = default;
};

// How many pairs File > Recent Comparisons keeps.
inline constexpr size_t kRecentPairs = 10;

// The list with pair at its head: a pair already listed moves up rather than showing twice,
// and only the kRecentPairs most recent stay.
std::vector<ComparedPair> WithRecent(std::vector<ComparedPair> pairs, const ComparedPair& pair);

class SettingsFile {
 public:
  // $XDG_CONFIG_HOME/dirtwin32/dirtwin32.conf (~/.config when the variable is unset), read
  // from the environment at each call.
  static QString DefaultPath();

  explicit SettingsFile(QString path) : path_(std::move(path)) {}
  const QString& Path() const { return path_; }

  struct Contents {
    QByteArray geometry;  // as QWidget::saveGeometry gave it; empty when none
    std::vector<ComparedPair> recent;
    std::string listing_folder;  // where the last listing file was saved; empty when none
  };
  // What the file holds. A missing file holds nothing; a damaged or unreadable one (or a
  // damaged entry in it) is ignored with a warning on standard error.
  Contents Read() const;

  // Each write keeps the other setting as the file has it, so two windows do not undo each
  // other's. A damaged file is replaced. A failure is warned about on standard error.
  void WriteGeometry(const QByteArray& geometry) const;
  void WriteRecent(const std::vector<ComparedPair>& recent) const;
  void WriteListingFolder(const std::string& folder) const;

  // A line on standard error about this file: "dirtwin32: settings file PATH: what".
  void Warn(const char* what) const;

 private:
  QString path_;
};

}  // namespace dirtwin::app
