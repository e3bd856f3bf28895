// The comparison grid as a table to assistive technologies: its rows and shown columns with their
// headers, each file cell's text and how its file stands against the one across, each mark named
// after its file and checked on a marked row, the current cell as the selected and focused one.
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace dirtwin::app {

// The factory that Qt's accessibility asks for a StringGrid's interface; installed once by the
// first grid made.
QAccessibleInterface* StringGridAccessibleFactory(const QString& class_name, QObject* object);

}  // namespace dirtwin::app
