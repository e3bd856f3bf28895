// A bevelled panel with an optional centred caption, as the window's bars and headers use.
#pragma once

#include <QWidget>
#include <string>
#include <string_view>

namespace dirtwin::app {

class Panel : public QWidget {
  Q_OBJECT

 public:
  enum class Bevel { kNone, kRaised, kLowered };

  explicit Panel(QWidget* parent = nullptr);

  // The caption as exact bytes (a directory spec may be invalid UTF-8); drawn via UTF-8.
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string_view caption);

  Bevel Outer() const { return outer_; }
  Bevel Inner() const { return inner_; }
  void SetBevels(Bevel outer, Bevel inner);
  // Width of the bevels together, the border the children sit inside.
  int BorderWidth() const;
  // Where the caption is drawn: inside the bevels, clear of the child buttons.
  QRect CaptionArea() const;

  // A frame in the highlight colour inside the bevels: the side a drag would land on.
  bool DropHighlighted() const { return drop_highlighted_; }
  void SetDropHighlighted(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string caption_;
  Bevel outer_ = Bevel::kRaised;
  Bevel inner_ = Bevel::kNone;
  bool drop_highlighted_ = false;
};

}  // namespace dirtwin::app
