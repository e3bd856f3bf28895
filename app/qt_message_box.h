// The message-box handler the program installs: each box a QMessageBox titled "Dirtwin32".
#pragma once

#include <QMessageBox>
#include <memory>

#include "platform/message_box.h"

namespace dirtwin::app {

// The box for a request: icon and buttons by kind, each '\r' a line break, plain text.
std::unique_ptr<QMessageBox> MakeMessageBox(const platform::BoxRequest& request, QWidget* parent);

// Shows the request modally over the active modal dialog, else the active window, each only
// while it is shown, else the owner, and returns the answer.
platform::BoxAnswer ShowQtMessageBox(const platform::BoxRequest& request);

// The window a box stands over while no window of the program is active, as after a desktop's
// own dialog has closed; without one such a box opens in the middle of the screen. The main
// window sets itself; the owner is forgotten when it is destroyed.
void SetMessageBoxOwner(QWidget* owner);

// Makes ShowQtMessageBox the program's message-box handler.
void InstallQtMessageBoxHandler();

}  // namespace dirtwin::app
