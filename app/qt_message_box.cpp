/*
 * Turns a box request into a modal QMessageBox and reduces the button pressed to an OK or Cancel
 * answer. The handler picks a parent, builds the box for it and blocks in exec() until the user
 * answers. The fallback parent is one pointer shared by the whole program, consulted only when no
 * shown window is active.
 */
#include "app/qt_message_box.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>

namespace dirtwin::app {
namespace {

// A QPointer turns null when its widget is destroyed, so a later box gets no parent instead of a
// dangling one.
QPointer<QWidget>& Owner() {
  static QPointer<QWidget> owner;
  return owner;
}

}  // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(const platform::BoxRequest& request, QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setWindowTitle(QStringLiteral("Dirtwin32"));
  // File names can hold anything, markup included: the text is never read as rich text.
  box->setTextFormat(Qt::PlainText);
  // The explicit size keeps text after an embedded zero byte.
  QString text =
      QString::fromUtf8(request.text.data(), static_cast<qsizetype>(request.text.size()));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  box->setText(text);
  switch (request.kind) {
    case platform::BoxKind::kError:
      box->setIcon(QMessageBox::Critical);
      box->setStandardButtons(QMessageBox::Ok);
      break;
    case platform::BoxKind::kInformation:
      box->setIcon(QMessageBox::Information);
      box->setStandardButtons(QMessageBox::Ok);
      break;
    case platform::BoxKind::kConfirmation:
      box->setIcon(QMessageBox::Question);
      box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box->setDefaultButton(QMessageBox::Ok);
      box->setEscapeButton(QMessageBox::Cancel);
      break;
    case platform::BoxKind::kRepeated:
      box->setIcon(QMessageBox::Warning);
      box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      // Only the label changes: the button is still QMessageBox::Ok, so "Skip All Like This" is
      // answered as kOk.
      box->button(QMessageBox::Ok)->setText(QStringLiteral("Skip All Like This"));
      box->button(QMessageBox::Cancel)->setText(QStringLiteral("Stop"));
      // Enter stops here, as Escape does, so skipping takes a deliberate choice.
      box->setDefaultButton(QMessageBox::Cancel);
      box->setEscapeButton(QMessageBox::Cancel);
      break;
  }
  return box;
}

platform::BoxAnswer ShowQtMessageBox(const platform::BoxRequest& request) {
  // A dialog that has just closed may still be reported active for a moment: only a window
  // that is shown can stand under the box.
  const auto shown = [](QWidget* window) {
    return window && window->isVisible() ? window : nullptr;
  };
  QWidget* parent = shown(QApplication::activeModalWidget());
  if (!parent) parent = shown(QApplication::activeWindow());
  if (!parent) parent = Owner();
  auto box = MakeMessageBox(request, parent);
  // Any result but Ok counts as kCancel.
  return box->exec() == QMessageBox::Ok ? platform::BoxAnswer::kOk : platform::BoxAnswer::kCancel;
}

void SetMessageBoxOwner(QWidget* owner) { Owner() = owner; }

void InstallQtMessageBoxHandler() { platform::SetMessageBoxHandler(&ShowQtMessageBox); }

}  // namespace dirtwin::app
