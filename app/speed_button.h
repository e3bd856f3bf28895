// A tool-bar picture button: a picture and no caption, a tool tip, never the keyboard focus.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace dirtwin::app {

class SpeedButton : public QAbstractButton {
  Q_OBJECT

 public:
  // Where the picture sits: centred, or at the top with a margin.
  enum class GlyphLayout { kCentre, kTop };

  explicit SpeedButton(QWidget* parent = nullptr);

  const QPixmap& Glyph() const { return glyph_; }
  void SetGlyph(const QPixmap& glyph, GlyphLayout layout = GlyphLayout::kCentre, int margin = 0);
  // The top-left corner of the picture inside the button when not pressed.
  QPoint GlyphOrigin() const;

  QSize sizeHint() const override { return QSize(25, 25); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap glyph_;
  GlyphLayout layout_ = GlyphLayout::kCentre;
  int margin_ = 0;
};

}  // namespace dirtwin::app
