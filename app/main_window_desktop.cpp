// What the window keeps with the desktop: its settings, Refresh, the remembered comparisons
// and the folders dropped on it.
#include <QAction>
#include <string>

#include "app/main_window.h"
#include "app/print_commands.h"
#include "app/recent_pairs_menu.h"
#include "app/row_file_tools.h"
#include "app/window_geometry.h"
#include "picker_rules/caption_rules.h"

namespace dirtwin::app {
void MainWindow::OnRefresh() { ListBothSides(); }

void MainWindow::UseSettings(const SettingsFile& settings) {
  settings_ = settings;
  const SettingsFile::Contents contents = settings.Read();
  if (!contents.geometry.isEmpty()) {
    geometry_restored_ = RestoreSavedGeometry(*this, contents.geometry);
    if (!geometry_restored_) settings.Warn("the window geometry is damaged; ignored");
  }
  recent_pairs_->UseSettings(settings, contents.recent);
  print_commands_->UseSettings(settings, contents.listing_folder);
  // The sides are listed after this, so the rule needs no listing of its own yet.
  document_.SetRule(contents.rule);
  ShowRule();
  row_tools_->UseSettings(settings, contents.diff_tool);
  delete_to_trash_item_->setChecked(contents.delete_to_trash);
  never_replace_newer_item_->setChecked(contents.never_replace_newer);
  compact_rows_item_->setChecked(contents.compact_rows);
  ShowCompactRows(contents.compact_rows);
}

const std::vector<ComparedPair>& MainWindow::RecentPairs() const { return recent_pairs_->Pairs(); }

void MainWindow::RememberComparison() {
  pair_pending_ = false;
  // A recent pair reopens folders; a snapshot is opened again from the File menu.
  if (document_.IsSnapshot(Side::kSource) || document_.IsSnapshot(Side::kTarget)) return;
  recent_pairs_->Remember({SideSpec(Side::kSource), SideSpec(Side::kTarget)});
}

void MainWindow::NoteSideChosen() { pair_pending_ = true; }

void MainWindow::KeepShownPair() {
  if (pair_pending_) RememberComparison();
}

void MainWindow::OpenRecent(const ComparedPair& pair) {
  OpenSides(pair.source, pair.target);
  RememberComparison();
}

void MainWindow::OnClearRecent() { recent_pairs_->Clear(); }

void MainWindow::DropFolder(Side side, const std::string& folder) {
  const std::string& caption = SideSpec(side);
  std::string mask = caption.empty() ? std::string() : picker::SplitCaption(caption).mask;
  if (mask.empty()) mask = "*.*";
  SetSideSpec(side, picker::ComposeCaption(folder, mask));
  ListSide(side);
  LayOutColumns();
  NoteSideChosen();
}

}  // namespace dirtwin::app
