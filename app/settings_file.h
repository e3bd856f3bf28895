// What the window keeps between runs: its geometry and the last compared pairs, in one file
// under the user's configuration folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/comparison_rule.h"

class QSettings;

namespace dirtwin::app {

// One comparison as the user made it: the two directory specs, masks included, exact bytes.
struct ComparedPair {
  std::string source;
  std::string target;
  bool operator==(const ComparedPair&) const = default;
};

// How many pairs File > Recent Comparisons keeps.
inline constexpr size_t kRecentPairs = 10;

// Whether a pair names its folders so that it opens them again from anywhere: both specs
// absolute, and neither holding a zero byte, which would end the path early, at another folder.
bool CanRemember(const ComparedPair& pair);

// A settings file larger than this is no settings file of ours and is not read.
inline constexpr int64_t kMaxSettingsBytes = 1 << 20;

// The list with pair at its head: a pair already listed moves up rather than showing twice,
// and only the kRecentPairs most recent stay.
std::vector<ComparedPair> WithRecent(std::vector<ComparedPair> pairs, const ComparedPair& pair);

class SettingsFile {
 public:
  // $XDG_CONFIG_HOME/dirtwin32/dirtwin32.conf (~/.config when the variable is unset), read
  // from the environment at each call.
  static QString DefaultPath();

  // Copies share the warnings given, so one run of the window says each thing once.
  explicit SettingsFile(QString path)
      : path_(std::move(path)), warned_(std::make_shared<std::set<std::string>>()) {}
  const QString& Path() const { return path_; }

  struct Contents {
    QByteArray geometry;  // as QWidget::saveGeometry gave it; empty when none
    std::vector<ComparedPair> recent;
    std::string listing_folder;    // where the last listing file was saved; empty when none
    core::ComparisonRule rule;     // the choices of the Options menu; the default when none
    std::string diff_tool;         // Options > Diff Tool: a command with %1 and %2; empty: found
    bool delete_to_trash = false;  // Options > Delete to Trash
    bool never_replace_newer = false;  // Options > Never Replace Newer Files
    bool compact_rows = false;         // Options > Compact Rows
  };
  // What the file holds, through a symbolic link if it is one. A missing file holds nothing; a
  // damaged, unreadable or oversized one (or a damaged entry in it) is ignored with a warning
  // on standard error.
  Contents Read() const;

  // Each write keeps the other setting as the file has it, so two windows do not undo each
  // other's. A file that reads as settings is written in place, through a link into the
  // link's target's folder; one that does not (damaged, oversized) is moved aside, the link
  // itself if it is one, to PATH.damaged (PATH.damaged.2 and on while an earlier one is kept)
  // and a new file written; one that cannot be read (a folder, a file without read
  // permission) is left alone. A failure is warned about on standard error.
  void WriteGeometry(const QByteArray& geometry) const;
  void WriteRecent(const std::vector<ComparedPair>& recent) const;
  void WriteListingFolder(const std::string& folder) const;
  void WriteRule(const core::ComparisonRule& rule) const;
  void WriteDiffTool(const std::string& command) const;
  void WriteDeleteToTrash(bool on) const;
  void WriteNeverReplaceNewer(bool on) const;
  void WriteCompactRows(bool on) const;

  // A line on standard error about this file, "dirtwin32: settings file PATH: what", once for
  // this file and its copies: the same thing is not said again.
  void Warn(std::string_view what) const;

 private:
  // The Options menu's choices the file holds into rule; a damaged one is warned about.
  void ReadRule(QSettings& settings, core::ComparisonRule& rule) const;
  void Change(const std::function<void(QSettings&)>& change) const;

  QString path_;
  std::shared_ptr<std::set<std::string>> warned_;
};

}  // namespace dirtwin::app
