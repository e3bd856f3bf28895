#include "about/about_box.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "about/bevel_panel.h"
#include "about/program_icon.h"
#include "about/version_text.h"

namespace dirtwin::about {
namespace {

// A label at a fixed place; centred ones keep their size, the others fit their text.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& place,
                  Qt::Alignment alignment) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(place);
  label->setAlignment(alignment | Qt::AlignTop);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About"));
  setFixedSize(361, 279);  // a dialog border: not resizable
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setFamilies({QStringLiteral("MS Sans Serif"),
                    QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(13);
  setFont(font);

  auto* frame = new BevelPanel(BevelPanel::Bevel::kLowered, BevelPanel::Bevel::kRaised, this);
  frame->setObjectName(QStringLiteral("Panel1"));
  frame->setGeometry(8, 8, 345, 225);

  // The layout's placeholders; ShowVersionAndIcons puts in the real pictures and texts.
  left_icon_ = MakeLabel(frame, "Image1", QString(), {60, 24, 33, 33}, Qt::AlignLeft);
  QLabel* product_name = MakeLabel(frame, "ProductName", QStringLiteral("Dirtwin32"),
                                   {148, 24, 63, 16}, Qt::AlignLeft);
  product_name->adjustSize();  // sized to its text
  right_icon_ = MakeLabel(frame, "ProgramIcon", QString(), {260, 24, 33, 33}, Qt::AlignLeft);
  right_icon_->setScaledContents(true);  // the picture stretched to the image
  const Qt::Alignment centre = Qt::AlignHCenter;
  version_ = MakeLabel(frame, "Version", QStringLiteral("Version"), {100, 48, 157, 20}, centre);
  copyright_ = MakeLabel(frame, "Copyright", QStringLiteral("Copyright"), {8, 72, 329, 20}, centre);
  // The rights notice: the licence of LICENSE.
  MakeLabel(frame, "Label1", QStringLiteral("Licensed under the GNU GPL, version 3 or later."),
            {8, 96, 329, 20}, centre);
  MakeLabel(frame, "Label2", QStringLiteral("Published by the Dirtwin32 project."),
            {8, 120, 329, 20}, centre);
  MakeLabel(frame, "Label4", QStringLiteral("December 2026"), {8, 144, 329, 20}, centre);
  MakeLabel(frame, "Label3", QStringLiteral("Written by the Dirtwin32 developers."),
            {8, 168, 329, 20}, centre);
  MakeLabel(frame, "Label5", QStringLiteral("Revised for Linux by the Dirtwin32 developers."),
            {8, 192, 329, 20}, centre);

  ok_button_ = new QPushButton(QStringLiteral("OK"), this);
  ok_button_->setObjectName(QStringLiteral("OKButton"));
  ok_button_->setGeometry(142, 244, 77, 27);
  ok_button_->setDefault(true);
  connect(ok_button_, &QPushButton::clicked, this, &QDialog::accept);
  ok_button_->setFocus();

  ShowVersionAndIcons();
}

void AboutDialog::ShowVersionAndIcons() {
  version_->setText(QStringLiteral("Version ") + FromUtf8(GetFileVersionText()));
  copyright_->setText(FromUtf8(GetLegalCopyrightText()));
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = about::ProgramIcon();
  left_icon_->setPixmap(icon.pixmap(QSize(32, 32)));  // at its own size
  right_icon_->setPixmap(icon.pixmap(QSize(32, 32)));
}

void AboutDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // In the centre of the screen, whichever window opened it.
  if (QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  ok_button_->setFocus(Qt::OtherFocusReason);
}

void AboutDialog::keyPressEvent(QKeyEvent* event) {
  // No control cancels the box, so Escape leaves it open; only OK, Enter and the close box
  // close it.
  if (event->matches(QKeySequence::Cancel)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace dirtwin::about
