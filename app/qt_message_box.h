// The message-box handler the program installs: each box a QMessageBox titled "Dirtwin32".
#pragma once

#include <QMessageBox>
#include <memory>

#include "platform/message_box.h"

namespace dirtwin::app {

// The box for a request: icon and buttons by kind, each '\r' a line break, plain text.
std::unique_ptr<QMessageBox> MakeMessageBox(const platform::BoxRequest& request, QWidget* parent);

// Shows the request modally over the active window and returns the answer.
platform::BoxAnswer ShowQtMessageBox(const platform::BoxRequest& request);

// Makes ShowQtMessageBox the program's message-box handler.
void InstallQtMessageBoxHandler();

}  // namespace dirtwin::app
