/*
 * Turns each question or outcome of a file command into a platform message box, handing back the
 * box's answer where the command must decide.
 */
#include "fileops/command_report.h"

namespace dirtwin::fileops {

CommandReport& MessageBoxReport() {
  class BoxReport : public CommandReport {
   public:
    platform::BoxAnswer Ask(std::string_view question) override {
      return platform::ShowMessageBox(platform::BoxKind::kConfirmation, question);
    }
    void Tell(platform::BoxKind kind, std::string_view text) override {
      platform::ShowMessageBox(kind, text);
    }
    platform::BoxAnswer AskRepeated(std::string_view text) override {
      return platform::ShowMessageBox(platform::BoxKind::kRepeated, text);
    }
  };
  // Built on the first call and kept until the program ends, so the returned reference outlives
  // any command.
  static BoxReport report;
  return report;
}

}  // namespace dirtwin::fileops
