#include "app/settings_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace dirtwin::app {
namespace {

constexpr char kGeometryKey[] = "window/geometry";
constexpr char kListingFolderKey[] = "listing/folder";
constexpr char kRecentArray[] = "recent";
constexpr char kSourceKey[] = "source";
constexpr char kTargetKey[] = "target";

void WarnAbout(const QString& path, const char* what) {
  std::fprintf(stderr, "dirtwin32: settings file %s: %s\n", QFile::encodeName(path).constData(),
               what);
  std::fflush(stderr);
}

QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A value as the bytes it stands for: a byte array as it is, a text hand-edited into the file
// as its UTF-8. Anything else (a list, a rectangle) is not one of ours.
bool ReadBytes(const QSettings& settings, const char* key, std::string& out) {
  const QVariant value = settings.value(QString::fromLatin1(key));
  if (value.typeId() != QMetaType::QByteArray && value.typeId() != QMetaType::QString) {
    return false;
  }
  const QByteArray bytes = value.toByteArray();
  out.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
  return true;
}

// The settings class reads its file at the first access only, and only then knows its status.
QSettings::Status StatusAfterReading(QSettings& settings) {
  (void)settings.allKeys();
  return settings.status();
}

// The file opened for a change: a damaged one is removed first, since the settings class keeps
// a file it cannot parse as it is and would never write it again.
std::unique_ptr<QSettings> OpenForWriting(const QString& path) {
  auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
  if (StatusAfterReading(*settings) == QSettings::FormatError) {
    settings.reset();
    QFile::remove(path);
    settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
  }
  return settings;
}

void Finish(QSettings& settings) {
  settings.sync();
  if (settings.status() != QSettings::NoError)
    WarnAbout(settings.fileName(), "could not be written");
}

// One value changed, the rest of the file kept.
void WriteValue(const QString& path, const char* key, const QByteArray& value) {
  auto settings = OpenForWriting(path);
  settings->setValue(QString::fromLatin1(key), value);
  Finish(*settings);
}

}  // namespace

std::vector<ComparedPair> WithRecent(std::vector<ComparedPair> pairs, const ComparedPair& pair) {
  pairs.erase(std::remove(pairs.begin(), pairs.end(), pair), pairs.end());
  pairs.insert(pairs.begin(), pair);
  if (pairs.size() > kRecentPairs) pairs.resize(kRecentPairs);
  return pairs;
}

QString SettingsFile::DefaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/dirtwin32/dirtwin32.conf");
}

SettingsFile::Contents SettingsFile::Read() const {
  Contents contents;
  const QFileInfo info(path_);
  if (!info.exists()) return contents;
  if (!info.isFile() || !info.isReadable()) {
    Warn("is not a readable file; ignored");
    return contents;
  }
  QSettings settings(path_, QSettings::IniFormat);
  if (StatusAfterReading(settings) != QSettings::NoError) {
    Warn("is damaged; ignored");
    return contents;
  }
  if (settings.contains(QString::fromLatin1(kGeometryKey))) {
    std::string geometry;
    if (ReadBytes(settings, kGeometryKey, geometry)) {
      contents.geometry = Bytes(geometry);
    } else {
      Warn("the window geometry is damaged; ignored");
    }
  }
  if (settings.contains(QString::fromLatin1(kListingFolderKey)) &&
      !ReadBytes(settings, kListingFolderKey, contents.listing_folder)) {
    Warn("the listing folder is damaged; ignored");
  }
  const int count = settings.beginReadArray(QString::fromLatin1(kRecentArray));
  bool damaged = false;
  for (int i = 0; i < count && contents.recent.size() < kRecentPairs; ++i) {
    settings.setArrayIndex(i);
    ComparedPair pair;
    if (!ReadBytes(settings, kSourceKey, pair.source) ||
        !ReadBytes(settings, kTargetKey, pair.target) || pair.source.empty() ||
        pair.target.empty()) {
      damaged = true;
      continue;
    }
    if (std::find(contents.recent.begin(), contents.recent.end(), pair) == contents.recent.end()) {
      contents.recent.push_back(std::move(pair));
    }
  }
  settings.endArray();
  if (damaged) Warn("a damaged recent comparison was left out");
  return contents;
}

void SettingsFile::Warn(const char* what) const { WarnAbout(path_, what); }

void SettingsFile::WriteGeometry(const QByteArray& geometry) const {
  WriteValue(path_, kGeometryKey, geometry);
}

void SettingsFile::WriteListingFolder(const std::string& folder) const {
  WriteValue(path_, kListingFolderKey, Bytes(folder));
}

void SettingsFile::WriteRecent(const std::vector<ComparedPair>& recent) const {
  auto settings = OpenForWriting(path_);
  // The whole array anew, so a longer list written before leaves no entries behind.
  settings->remove(QString::fromLatin1(kRecentArray));
  settings->beginWriteArray(QString::fromLatin1(kRecentArray), static_cast<int>(recent.size()));
  for (size_t i = 0; i < recent.size(); ++i) {
    settings->setArrayIndex(static_cast<int>(i));
    settings->setValue(QString::fromLatin1(kSourceKey), Bytes(recent[i].source));
    settings->setValue(QString::fromLatin1(kTargetKey), Bytes(recent[i].target));
  }
  settings->endArray();
  Finish(*settings);
}

}  // namespace dirtwin::app
