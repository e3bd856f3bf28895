// What the user does with the files of a row: opens one in the desktop's application, compares
// a pair in the diff tool, shows one in the file manager; and the choice of that diff tool.
#pragma once

#include <optional>
#include <string>

#include "app/settings_file.h"
#include "core/side.h"

class QWidget;

namespace dirtwin::core {
class ComparisonDocument;
}

namespace dirtwin::app {

class RowFileTools final {
 public:
  // The rows and the sides' folders are the document's; the diff tool's dialog and its error box
  // are window's, and closing is its flag that it closes (a tool's late error then shows none).
  RowFileTools(QWidget& window, const core::ComparisonDocument& document, const bool& closing)
      : window_(window), document_(document), closing_(closing) {}

  // Keeps the diff tool's command in settings from now on, starting from the one it holds.
  void UseSettings(const SettingsFile& settings, std::string diff_tool);

  // The row's file (the source's, else the target's) in the desktop's application.
  void Open(int row) const;
  // The diff tool on the two files of the row, when it holds a pair.
  void ComparePair(int row) const;
  // The file manager with the row's file selected, else its folder opened.
  void ShowInFolder(int row) const;
  // Asks for the diff tool's command and keeps it in the settings.
  void ChooseDiffTool();

  // The command Compare Pair runs: the one chosen under Options > Diff Tool, empty for the
  // first installed of the known tools.
  const std::string& DiffTool() const { return diff_tool_; }
  void SetDiffTool(const std::string& command);

 private:
  // The path of a row's file on one side; empty where the row has none there.
  std::string RowFilePath(core::Side side, int row) const;
  // The source's file of the row, else the target's; empty where it has neither.
  std::string SourceElseTargetPath(int row) const;
  // Shows a box when the diff tool just started ends at once with an error, with its output;
  // watch is the descriptor its starter reports on.
  void WatchDiffTool(int watch, const std::string& program) const;

  QWidget& window_;
  const core::ComparisonDocument& document_;
  const bool& closing_;
  std::string diff_tool_;
  std::optional<SettingsFile> settings_;
};

}  // namespace dirtwin::app
