#include "app/desktop_services.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>

namespace dirtwin::app {
namespace {

// Long enough for a file manager that D-Bus starts on demand; the window waits meanwhile.
constexpr int kShowItemsTimeoutMs = 3000;

DesktopServices* installed = nullptr;

}  // namespace

bool DesktopServices::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool DesktopServices::ShowItems(const QList<QUrl>& files) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  QStringList uris;
  for (const QUrl& file : files) uris << QString::fromLatin1(file.toEncoded());
  call << uris << QString();
  const QDBusMessage reply = bus.call(call, QDBus::Block, kShowItemsTimeoutMs);
  return reply.type() == QDBusMessage::ReplyMessage;
}

DesktopServices& Desktop() {
  static DesktopServices real;
  return installed ? *installed : real;
}

DesktopServices* SetDesktopServices(DesktopServices* services) {
  DesktopServices* before = installed;
  installed = services;
  return before;
}

QUrl FileUrl(std::string_view path) {
  const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
  // Every byte outside the unreserved set percent-encoded, so no byte is read as text.
  return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

}  // namespace dirtwin::app
