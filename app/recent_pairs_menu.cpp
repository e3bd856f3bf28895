#include "app/recent_pairs_menu.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <string>
#include <utility>

#include "app/file_text.h"
#include "platform/command_guard.h"

namespace dirtwin::app {
namespace {

// How wide one spec may be in the menu before its middle gives way.
constexpr int kRecentSpecWidth = 320;

// "&1  /home/ann/*.*  ->  /media/backup/*.*": ampersands in the specs shown as themselves.
QString RecentLabel(size_t index, const ComparedPair& pair, const QFontMetrics& metrics) {
  auto shown = [&](const std::string& spec) {
    return metrics.elidedText(FromBytes(spec), Qt::ElideMiddle, kRecentSpecWidth)
        .replace(QLatin1Char('&'), QStringLiteral("&&"));
  };
  return QStringLiteral("&%1  %2  \u2192  %3")
      .arg((index + 1) % 10)
      .arg(shown(pair.source), shown(pair.target));
}

}  // namespace

RecentPairsMenu::RecentPairsMenu(QMenu& menu, QObject* parent) : QObject(parent), menu_(menu) {
  Rebuild();
}

void RecentPairsMenu::UseSettings(const SettingsFile& settings, std::vector<ComparedPair> pairs) {
  settings_ = settings;
  pairs_ = std::move(pairs);
  Rebuild();
}

void RecentPairsMenu::Remember(const ComparedPair& pair) {
  if (!CanRemember(pair)) return;
  // From the file as it is now, so pairs another window remembered meanwhile stay.
  pairs_ = WithRecent(settings_ ? settings_->Read().recent : pairs_, pair);
  if (settings_) settings_->WriteRecent(pairs_);
  Rebuild();
}

void RecentPairsMenu::Clear() {
  pairs_.clear();
  if (settings_) settings_->WriteRecent(pairs_);
  Rebuild();
}

void RecentPairsMenu::Rebuild() {
  menu_.clear();
  const QFontMetrics metrics(menu_.font());
  for (size_t i = 0; i < pairs_.size(); ++i) {
    QAction* action = menu_.addAction(RecentLabel(i, pairs_[i], metrics));
    action->setObjectName(QStringLiteral("Recent%1").arg(i + 1));
    action->setToolTip(FromBytes(pairs_[i].source) + QLatin1Char('\n') +
                       FromBytes(pairs_[i].target));
    connect(action, &QAction::triggered, this, [this, i] {
      if (i >= pairs_.size()) return;
      // A copy: choosing a pair remembers it, which rebuilds the list.
      const ComparedPair pair = pairs_[i];
      emit PairChosen(pair);
    });
  }
  if (!pairs_.empty()) {
    menu_.addSeparator();
    QAction* clear = menu_.addAction(QStringLiteral("&Clear List"));
    clear->setObjectName(QStringLiteral("ClearRecent1"));
    connect(clear, &QAction::triggered, this,
            [this] { platform::RunCommand([this] { Clear(); }); });
  }
  menu_.setToolTipsVisible(true);
  menu_.menuAction()->setEnabled(!pairs_.empty());
}

}  // namespace dirtwin::app
