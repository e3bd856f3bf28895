// File > Recent Comparisons: the pairs of sides compared last, the latest first, kept in the
// settings so that each run (and each other window) offers them.
#pragma once

#include <QObject>
#include <optional>
#include <vector>

#include "app/settings_file.h"

class QMenu;

namespace dirtwin::app {

class RecentPairsMenu final : public QObject {
  Q_OBJECT

 public:
  // Fills menu, which it keeps for as long as it lives; it is empty and disabled at first.
  explicit RecentPairsMenu(QMenu& menu, QObject* parent = nullptr);

  // Keeps the pairs in settings from now on, starting from the pairs the file holds.
  void UseSettings(const SettingsFile& settings, std::vector<ComparedPair> pairs);
  // The pairs shown, the latest first.
  const std::vector<ComparedPair>& Pairs() const { return pairs_; }
  // Puts pair at the head, unless it names a folder that could not be opened again from
  // anywhere.
  void Remember(const ComparedPair& pair);
  // Clear List: no pairs, in the settings too.
  void Clear();

 signals:
  // The user chose a pair of the menu.
  void PairChosen(const ComparedPair& pair);

 private:
  void Rebuild();

  QMenu& menu_;
  std::optional<SettingsFile> settings_;
  std::vector<ComparedPair> pairs_;
};

}  // namespace dirtwin::app
