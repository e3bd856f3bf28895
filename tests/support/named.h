// A control of a window found by its Qt object name, the name tests and screen readers know it by.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

class QWidget;

namespace dirtwin::testing {

// The one descendant of parent of type T named name. Throws where there is none or more than
// one, so that a control renamed or made twice fails the test that reaches for it.
template <typename T = QWidget>
T* Named(const QObject& parent, const char* name) {
  const QList<T*> found = parent.findChildren<T*>(QString::fromUtf8(name));
  if (found.size() != 1) {
    throw std::runtime_error(std::to_string(found.size()) + " controls named " + name);
  }
  return found.front();
}

}  // namespace dirtwin::testing
