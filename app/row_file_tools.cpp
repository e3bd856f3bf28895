/*
 * Turns a row number into file paths and hands those to the desktop, a file manager or an external
 * diff tool. The actions on a row go through RowFilePath, where an empty string means there is no
 * file to act on, and they end in a message box when nothing can be done. Comparing a pair goes
 * further: the command is chosen, split into words, started detached, and then watched through a
 * descriptor on the event loop for an early failure. The diff command is shared state, set from
 * the settings or the dialog and read at each comparison.
 */
#include "app/row_file_tools.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QSocketNotifier>
#include <algorithm>
#include <string>
#include <utility>

#include "app/desktop_services.h"
#include "app/file_text.h"
#include "base/path_parts.h"
#include "core/comparison_document.h"
#include "platform/detached_process.h"
#include "platform/message_box.h"
#include "platform/system_error.h"
#include "platform/tool_command.h"

namespace dirtwin::app {
namespace {

using platform::BoxKind;

void Tell(BoxKind kind, const std::string& text) { platform::ShowMessageBox(kind, text); }

}  // namespace

// Only takes the values over; nothing is written until SetDiffTool runs.
void RowFileTools::UseSettings(const SettingsFile& settings, std::string diff_tool) {
  settings_ = settings;
  diff_tool_ = std::move(diff_tool);
}

std::string RowFileTools::RowFilePath(core::Side side, int row) const {
  const core::ComparisonTable& table = document_.Table();
  // A row outside the table, such as -1, counts as a row without a file.
  if (row < 0 || row >= table.RowCount()) return {};
  const core::FileEntry* file = table.File(side, row);
  // A snapshot's files are not on this computer.
  if (!file || document_.IsSnapshot(side)) return {};
  const std::string_view folder = base::SplitSpec(document_.Spec(side)).directory;
  if (folder.empty()) return {};
  std::string path(folder);
  file->name().AppendTo(path);
  return path;
}

// Without settings the command still applies, but only for as long as this object lives.
void RowFileTools::SetDiffTool(const std::string& command) {
  diff_tool_ = command;
  if (settings_) settings_->WriteDiffTool(command);
}

std::string RowFileTools::SourceElseTargetPath(int row) const {
  std::string path = RowFilePath(core::Side::kSource, row);
  return path.empty() ? RowFilePath(core::Side::kTarget, row) : path;
}

void RowFileTools::Open(int row) const {
  const std::string path = SourceElseTargetPath(row);
  if (path.empty()) {
    Tell(BoxKind::kInformation, "No file to open on this row");
    return;
  }
  if (!Desktop().OpenUrl(FileUrl(path))) {
    Tell(BoxKind::kError, "No application could open " + path);
  }
}

void RowFileTools::ComparePair(int row) const {
  const std::string source = RowFilePath(core::Side::kSource, row);
  const std::string target = RowFilePath(core::Side::kTarget, row);
  // Tested before the empty paths: RowFilePath returns an empty path for a snapshot's side too, so
  // the next test would blame the row instead.
  if (document_.IsSnapshot(core::Side::kSource) || document_.IsSnapshot(core::Side::kTarget)) {
    Tell(BoxKind::kInformation,
         "Compare Pair needs the files of both sides: a snapshot's files are not on this "
         "computer");
    return;
  }
  if (source.empty() || target.empty()) {
    Tell(BoxKind::kInformation, "Compare Pair needs a row with a file on both sides");
    return;
  }
  // Worked on as a copy, so a default found here is not kept as the user's choice and is looked up
  // again next time.
  std::string command = diff_tool_;
  if (command.empty()) {
    if (std::optional<std::string> found = platform::DefaultDiffTool()) {
      command = *found;
    } else {
      Tell(BoxKind::kInformation,
           "No diff tool is installed: install meld, kdiff3, kompare or diffuse, or choose a "
           "command under Options > Diff Tool...");
      return;
    }
  }
  const platform::SplitResult arguments = platform::ToolArguments(command, source, target);
  if (!arguments.error.empty()) {
    Tell(BoxKind::kError, "The diff tool \"" + command + "\" cannot run: " + arguments.error);
    return;
  }
  // Stays negative unless the starter supplies a descriptor, and then there is nothing to watch.
  int watch = -1;
  if (const std::error_code error = platform::StartDetached(arguments.words, watch)) {
    Tell(BoxKind::kError, "Could not start the diff tool " + arguments.words[0] + ": " +
                              platform::SystemErrorText(error.value()));
    return;
  }
  if (watch >= 0) WatchDiffTool(watch, arguments.words[0]);
}

void RowFileTools::WatchDiffTool(int watch, const std::string& program) const {
  // A tool that ends at once with an error did not show the pair: a box says what it wrote. The
  // window goes on meanwhile.
  auto* notifier = new QSocketNotifier(watch, QSocketNotifier::Read, &window_);
  // With the window as context, the connection ends when the window is destroyed. The lambda also
  // uses this object, and it reads closing_ when the tool reports, not when it was started.
  QObject::connect(
      notifier, &QSocketNotifier::activated, &window_, [this, notifier, watch, program] {
        // Switched off before the box opens: the box runs an event loop of its own, in which a
        // descriptor still readable would activate the notifier again. The deletion is deferred
        // because this code runs inside the notifier's own signal.
        notifier->setEnabled(false);
        notifier->deleteLater();
        const platform::EarlyExit exit = platform::ReadEarlyExit(watch);
        if (!exit.failed || closing_) return;
        std::string output = exit.output;
        // Trailing line breaks go first, then the inner ones become the '\r' that boxes break
        // lines at: "bad option\nusage\n" is shown as "bad option\rusage". Output of line breaks
        // alone ends up empty and reads "without a word".
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
          output.pop_back();
        std::replace(output.begin(), output.end(), '\n', '\r');
        Tell(BoxKind::kError, "The diff tool " + program + " ended at once with exit status " +
                                  std::to_string(exit.status) +
                                  (output.empty() ? ", without a word" : ":\r" + output));
      });
}

void RowFileTools::ShowInFolder(int row) const {
  const std::string path = SourceElseTargetPath(row);
  if (path.empty()) {
    Tell(BoxKind::kInformation, "No file to show on this row");
    return;
  }
  if (Desktop().ShowItems({FileUrl(path)})) return;
  // No file manager that selects files: its folder, opened by whatever the desktop has.
  const std::string folder(base::SplitPath(path).folder);
  if (!Desktop().OpenUrl(FileUrl(folder))) {
    Tell(BoxKind::kError, "No application could show " + folder);
  }
}

void RowFileTools::ChooseDiffTool() {
  QInputDialog dialog(&window_);
  dialog.setObjectName(QStringLiteral("DiffToolDialog"));
  dialog.setWindowTitle(QStringLiteral("Diff Tool"));
  dialog.setLabelText(QStringLiteral(
      "The command Compare Pair runs, with %1 for the source file and %2 for the target file.\n"
      "Leave it empty for the first installed of meld, kdiff3, kompare and diffuse."));
  dialog.setTextValue(FromBytes(diff_tool_));
  // The placeholder shows which tool an empty field would run at present, without making it the
  // chosen command.
  if (const std::optional<std::string> found = platform::DefaultDiffTool()) {
    if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setPlaceholderText(FromBytes(*found));
  }
  if (dialog.exec() != QDialog::Accepted) return;
  // Blanks alone trim to an empty command, which skips the checks below and is stored as the
  // choice of the default tool.
  const QByteArray typed = dialog.textValue().trimmed().toUtf8();
  const std::string command(typed.constData(), static_cast<size_t>(typed.size()));
  if (!command.empty()) {
    // The placeholders stand in for themselves, so the command's form can be checked without a row
    // at hand.
    const platform::SplitResult arguments = platform::ToolArguments(command, "%1", "%2");
    if (!arguments.error.empty()) {
      Tell(BoxKind::kError, "The diff tool \"" + command + "\" cannot run: " + arguments.error);
      return;
    }
    if (!platform::FindProgram(arguments.words[0])) {
      Tell(BoxKind::kError, "The diff tool \"" + command + "\" cannot run: there is no program " +
                                arguments.words[0]);
      return;
    }
  }
  // Reached only by an empty command or one that passed both checks; after a refusal the earlier
  // command stays in force.
  SetDiffTool(command);
}

}  // namespace dirtwin::app
