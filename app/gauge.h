// A horizontal progress gauge: a black bar on white, the whole percentage done in its centre.
#pragma once

#include <QWidget>
#include <cstdint>

namespace dirtwin::app {

class Gauge : public QWidget {
  Q_OBJECT

 public:
  explicit Gauge(QWidget* parent = nullptr);

  int64_t MaxValue() const { return max_value_; }
  // A maximum below 1 shows 0 per cent whatever the progress.
  void SetMaxValue(int64_t max_value);
  int64_t Progress() const { return progress_; }
  // Clamped to 0 .. MaxValue().
  void SetProgress(int64_t progress);
  // The whole percentage done, 0 to 100.
  int PercentDone() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int64_t max_value_ = 100;
  int64_t progress_ = 0;
};

}  // namespace dirtwin::app
