// The comparison grid as a table to assistive technologies: its rows and shown columns, each
// cell's text, the current cell as the selected and focused one, a marked row's mark as checked.
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace dirtwin::app {

// The factory that Qt's accessibility asks for a StringGrid's interface; installed once by the
// first grid made.
QAccessibleInterface* StringGridAccessibleFactory(const QString& class_name, QObject* object);

}  // namespace dirtwin::app
