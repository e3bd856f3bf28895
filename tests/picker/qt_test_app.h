// The picker tests' Qt application (offscreen unless the environment says otherwise), and a
// driver that acts on the folder browser from inside its modal loop.
#pragma once

#include <functional>

class QTimer;

namespace dirtwin::picker {
class BrowseDialog;
}

namespace dirtwin::testing {

// Makes the one QApplication of the test program on first use.
void EnsureQtApp();

// Runs action on the first folder browser shown modally while this object lives. An action
// that leaves the dialog open gets it cancelled, so a test can never hang on it.
class WhenBrowserOpens {
 public:
  explicit WhenBrowserOpens(std::function<void(picker::BrowseDialog&)> action);
  ~WhenBrowserOpens();
  WhenBrowserOpens(const WhenBrowserOpens&) = delete;
  WhenBrowserOpens& operator=(const WhenBrowserOpens&) = delete;

  bool ran() const { return ran_; }
  // The action left the dialog open (and the driver cancelled it).
  bool left_open() const { return left_open_; }

 private:
  void Poll();

  std::function<void(picker::BrowseDialog&)> action_;
  QTimer* timer_;
  int polls_ = 0;
  bool ran_ = false;
  bool left_open_ = false;
};

}  // namespace dirtwin::testing
