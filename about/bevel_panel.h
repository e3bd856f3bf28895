// A panel framed by an outer and an inner one-pixel bevel, each raised or lowered.
#pragma once

#include <QWidget>

namespace dirtwin::about {

class BevelPanel : public QWidget {
  Q_OBJECT

 public:
  enum class Bevel { kRaised, kLowered };

  BevelPanel(Bevel outer, Bevel inner, QWidget* parent = nullptr);

  Bevel Outer() const { return outer_; }
  Bevel Inner() const { return inner_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Bevel outer_;
  Bevel inner_;
};

}  // namespace dirtwin::about
