#include "app/desktop_services.h"

#include <fcntl.h>
// GLib names a field after Qt's "signals" keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <string>

#include "base/unique_fd.h"

namespace dirtwin::app {
namespace {

// Long enough for a file manager that D-Bus starts on demand; the window waits meanwhile.
constexpr int kShowItemsTimeoutMs = 3000;

// The portal may ask the user to choose an application; it answers the call before that.
constexpr int kPortalTimeoutMs = 10000;

DesktopServices* installed = nullptr;

enum class PortalAnswer { kOpened, kAbsent, kFailed };

// Hands the file to the OpenURI portal: as a descriptor where the bus passes them, else as its
// encoded URI. kAbsent where no portal answers, so that the caller asks GIO instead.
PortalAnswer OpenThroughPortal(const std::string& path, const QUrl& url) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return PortalAnswer::kAbsent;
  const bool pass_fd = bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"),
      QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.OpenURI"),
      pass_fd ? QStringLiteral("OpenFile") : QStringLiteral("OpenURI"));
  base::UniqueFd fd;
  if (pass_fd) {
    // O_PATH: the portal wants the file named, not read, and a FIFO never blocks here.
    fd.Reset(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!fd.valid()) return PortalAnswer::kFailed;
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd.get())) << QVariantMap();
  } else {
    call << QString() << QString::fromLatin1(url.toEncoded()) << QVariantMap();
  }
  const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return PortalAnswer::kOpened;
  // A portal that took the call but did not answer in time may still open the file: asking
  // another way could open it twice.
  const QDBusError::ErrorType error = QDBusError(reply).type();
  if (error == QDBusError::NoReply || error == QDBusError::Timeout) return PortalAnswer::kFailed;
  return PortalAnswer::kAbsent;
}

template <typename T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// Launches GIO's default application for the file's content type with the file as a GFile:
// GIO hands it over as an argument of its own (or a URI), never to a shell.
bool OpenWithDefaultApplication(const std::string& path) {
  const GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  const GObjectPtr<GFileInfo> info(g_file_query_info(file.get(),
                                                     G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                     G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  const char* type = info ? g_file_info_get_content_type(info.get()) : nullptr;
  if (!type) return false;
  const GObjectPtr<GAppInfo> application(g_app_info_get_default_for_type(type, FALSE));
  if (!application) return false;
  const GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  GList files{};
  files.data = file.get();
  GError* error = nullptr;
  const bool launched = g_app_info_launch(application.get(), &files, context.get(), &error);
  if (error) g_error_free(error);
  return launched;
}

}  // namespace

bool DesktopServices::OpenUrl(const QUrl& url) {
  if (!url.isLocalFile()) return false;
  // The path's exact bytes, as FileUrl encoded them.
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  const std::string path(bytes.constData(), static_cast<size_t>(bytes.size()));
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  switch (OpenThroughPortal(path, url)) {
    case PortalAnswer::kOpened:
      return true;
    case PortalAnswer::kFailed:
      return false;
    case PortalAnswer::kAbsent:
      break;
  }
  return OpenWithDefaultApplication(path);
}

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
