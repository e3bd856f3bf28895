// What the window asks of the desktop: open a file in its application, show a file in the file
// manager. Behind one replaceable object, so tests record the requests instead of starting the
// host's programs.
#pragma once

#include <QList>
#include <QUrl>
#include <string_view>

namespace dirtwin::app {

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  // Opens a file:// URL with the desktop's application for the file: through the OpenURI
  // portal where one answers, else GIO's default application for the file's content type.
  // The name reaches the application as a descriptor or an argument of its own, never through
  // a shell. False when no application is known or none could start, and for other URLs.
  virtual bool OpenUrl(const QUrl& url);
  // Asks the file manager to show the files selected in their folder
  // (org.freedesktop.FileManager1.ShowItems); false when no file manager answers.
  virtual bool ShowItems(const QList<QUrl>& files);
};

// The services in use: the real ones unless a test installed its own.
DesktopServices& Desktop();
// Installs services (nullptr: the real ones again); returns those installed before.
DesktopServices* SetDesktopServices(DesktopServices* services);

// The file:// URL of a path, its bytes kept exactly (a name that is not UTF-8 too).
QUrl FileUrl(std::string_view path);

}  // namespace dirtwin::app
