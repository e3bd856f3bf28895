#include "app/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>

#include "base/unique_fd.h"
#include "core/rule_fields.h"
#include "platform/file_services.h"

namespace dirtwin::app {
namespace {

constexpr char kGeometryKey[] = "window/geometry";
constexpr char kListingFolderKey[] = "listing/folder";
constexpr char kDiffToolKey[] = "options/diffTool";
constexpr char kDeleteToTrashKey[] = "options/deleteToTrash";
constexpr char kNeverReplaceNewerKey[] = "options/neverReplaceNewer";
constexpr char kCompactRowsKey[] = "options/compactRows";
constexpr char kRecentArray[] = "recent";
constexpr char kSourceKey[] = "source";
constexpr char kTargetKey[] = "target";

constexpr char kNotReadable[] = "is not a readable file; ignored";
constexpr char kDamaged[] = "is damaged; ignored";
constexpr char kTooLarge[] = "is larger than 1 MiB; ignored";
constexpr char kNotWritten[] = "could not be written";

// How many earlier damaged files may be kept beside the settings before none is moved aside.
constexpr int kMaxKeptAside = 100;

QByteArray Bytes(const std::string& text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

bool HasZeroByte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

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

// What stands under the settings path.
struct Found {
  enum class Kind {
    kNothing,      // no file (or a link to none yet): a new one may be written
    kSettings,     // a file that reads as settings; settings holds what it read
    kNotSettings,  // a file that does not: damaged, or too large to be ours
    kUnreadable,   // a folder, a device, a file that may not be read: left alone
  } kind;
  const char* problem = nullptr;  // what a read says about it
  std::unique_ptr<QSettings> settings = nullptr;
};

// The whole of a regular file of at most kMaxSettingsBytes, links followed; nothing, with errno
// set, for anything else (EFBIG for a larger file). A FIFO put in its place is never waited on.
std::optional<QByteArray> ReadSmallFile(const QByteArray& name) {
  const base::UniqueFd fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat st;
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return std::nullopt;
  }
  QByteArray bytes;
  char block[16384];
  while (true) {
    const ssize_t got = ::read(fd.get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(block, got);
    if (bytes.size() > kMaxSettingsBytes) {
      errno = EFBIG;
      return std::nullopt;
    }
  }
}

// Judged by what it is before a byte is read, then by how its bytes parse. They are parsed
// from a private copy, since the settings class keeps a file it has parsed and reports a
// damaged one unchanged on disk as sound the next time.
Found Inspect(const QString& path) {
  using Kind = Found::Kind;
  const QByteArray name = QFile::encodeName(path);
  struct stat st;
  if (::lstat(name.constData(), &st) != 0) {
    // A missing folder on the way is made by the write; a file in its place fails it.
    return errno == ENOENT || errno == ENOTDIR ? Found{Kind::kNothing}
                                               : Found{Kind::kUnreadable, kNotReadable};
  }
  // A link is judged by what it leads to. One that leads to no file yet (settings kept in a
  // dotfiles folder, not made yet) has the new file written where it points.
  if (S_ISLNK(st.st_mode) && ::stat(name.constData(), &st) != 0) {
    return errno == ENOENT ? Found{Kind::kNothing} : Found{Kind::kUnreadable, kNotReadable};
  }
  if (!S_ISREG(st.st_mode)) return {Kind::kUnreadable, kNotReadable};
  if (st.st_size > kMaxSettingsBytes) return {Kind::kNotSettings, kTooLarge};
  const std::optional<QByteArray> bytes = ReadSmallFile(name);
  if (!bytes) {
    return errno == EFBIG ? Found{Kind::kNotSettings, kTooLarge}
                          : Found{Kind::kUnreadable, kNotReadable};
  }
  QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/dirtwin32-settings-XXXXXX.conf"));
  const bool copied = copy.open() && copy.write(*bytes) == bytes->size() && copy.flush();
  // Without a temporary folder, the file itself: judged rightly the first time.
  auto settings =
      std::make_unique<QSettings>(copied ? copy.fileName() : path, QSettings::IniFormat);
  // Read whole now, so the copy may go.
  if (StatusAfterReading(*settings) != QSettings::NoError) return {Kind::kNotSettings, kDamaged};
  return {Kind::kSettings, nullptr, std::move(settings)};
}

// Moves the file at path aside (a link itself, not what it leads to) under a name of its own
// that takes the place of nothing; the new name, or nothing when it could not be moved.
std::optional<std::string> MoveAside(const std::string& path) {
  for (int n = 1; n <= kMaxKeptAside; ++n) {
    const std::string aside = path + ".damaged" + (n > 1 ? "." + std::to_string(n) : "");
    const std::error_code error = platform::RenameNoReplace(path, aside);
    if (!error) return aside;
    if (error != std::errc::file_exists) return std::nullopt;
  }
  return std::nullopt;
}

QString SettingsKey(const core::RuleField& field) {
  return QString::fromLatin1(field.settings_key.data(),
                             static_cast<qsizetype>(field.settings_key.size()));
}

}  // namespace

std::vector<ComparedPair> WithRecent(std::vector<ComparedPair> pairs, const ComparedPair& pair) {
  pairs.erase(std::remove(pairs.begin(), pairs.end(), pair), pairs.end());
  pairs.insert(pairs.begin(), pair);
  if (pairs.size() > kRecentPairs) pairs.resize(kRecentPairs);
  return pairs;
}

bool CanRemember(const ComparedPair& pair) {
  for (const std::string* spec : {&pair.source, &pair.target}) {
    if (spec->empty() || spec->front() != '/' || HasZeroByte(*spec)) return false;
  }
  return true;
}

QString SettingsFile::DefaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/dirtwin32/dirtwin32.conf");
}

SettingsFile::Contents SettingsFile::Read() const {
  Contents contents;
  Found found = Inspect(path_);
  if (found.problem) Warn(found.problem);
  if (!found.settings) return contents;
  QSettings& settings = *found.settings;
  if (settings.contains(QString::fromLatin1(kGeometryKey))) {
    std::string geometry;
    if (ReadBytes(settings, kGeometryKey, geometry)) {
      contents.geometry = Bytes(geometry);
    } else {
      Warn("the window geometry is damaged; ignored");
    }
  }
  if (settings.contains(QString::fromLatin1(kListingFolderKey)) &&
      (!ReadBytes(settings, kListingFolderKey, contents.listing_folder) ||
       HasZeroByte(contents.listing_folder))) {
    contents.listing_folder.clear();
    Warn("the listing folder is damaged; ignored");
  }
  ReadRule(settings, contents.rule);
  if (settings.contains(QString::fromLatin1(kDiffToolKey)) &&
      (!ReadBytes(settings, kDiffToolKey, contents.diff_tool) || HasZeroByte(contents.diff_tool))) {
    contents.diff_tool.clear();
    Warn("the diff tool is damaged; ignored");
  }
  for (auto [key, choice, name] :
       {std::tuple{kDeleteToTrashKey, &contents.delete_to_trash, "Delete to Trash"},
        std::tuple{kNeverReplaceNewerKey, &contents.never_replace_newer,
                   "Never Replace Newer Files"},
        std::tuple{kCompactRowsKey, &contents.compact_rows, "Compact Rows"}}) {
    if (!settings.contains(QString::fromLatin1(key))) continue;
    const QString text = settings.value(QString::fromLatin1(key)).toString();
    if (text == QLatin1String("true") || text == QLatin1String("false")) {
      *choice = text == QLatin1String("true");
    } else {
      Warn("the " + std::string(name) + " choice is damaged; ignored");
    }
  }
  const int count = settings.beginReadArray(QString::fromLatin1(kRecentArray));
  bool damaged = false;
  for (int i = 0; i < count && contents.recent.size() < kRecentPairs; ++i) {
    settings.setArrayIndex(i);
    ComparedPair pair;
    // A relative pair, as older runs kept one typed on the command line, would open other
    // folders from another working directory.
    if (!ReadBytes(settings, kSourceKey, pair.source) ||
        !ReadBytes(settings, kTargetKey, pair.target) || !CanRemember(pair)) {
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

void SettingsFile::Warn(std::string_view what) const {
  if (!warned_->emplace(what).second) return;
  std::fprintf(stderr, "dirtwin32: settings file %s: %.*s\n", QFile::encodeName(path_).constData(),
               static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
}

void SettingsFile::Change(const std::function<void(QSettings&)>& change) const {
  switch (Inspect(path_).kind) {
    case Found::Kind::kUnreadable:
      Warn(kNotWritten);
      return;
    case Found::Kind::kNotSettings: {
      // Never written over: it may be a file of the user's that a link led to.
      const std::optional<std::string> aside = MoveAside(QFile::encodeName(path_).toStdString());
      if (!aside) {
        Warn(kNotWritten);
        return;
      }
      Warn("moved aside to " + *aside + "; a new one is written");
      break;
    }
    case Found::Kind::kNothing:
    case Found::Kind::kSettings:
      break;
  }
  // The file itself, which the settings class reads again, keeping what it does not change.
  QSettings settings(path_, QSettings::IniFormat);
  change(settings);
  settings.sync();
  if (settings.status() != QSettings::NoError) Warn(kNotWritten);
}

void SettingsFile::WriteGeometry(const QByteArray& geometry) const {
  Change(
      [&](QSettings& settings) { settings.setValue(QString::fromLatin1(kGeometryKey), geometry); });
}

void SettingsFile::ReadRule(QSettings& settings, core::ComparisonRule& rule) const {
  for (const core::RuleField& field : core::RuleFields()) {
    const QString key = SettingsKey(field);
    if (settings.contains(key) &&
        !field.restore(settings.value(key).toString().toStdString(), rule)) {
      Warn(field.damaged);
    }
  }
}

void SettingsFile::WriteRule(const core::ComparisonRule& rule) const {
  Change([&](QSettings& settings) {
    // Each choice as the command line spells it.
    static const core::ComparisonRule kFresh;
    for (const core::RuleField& field : core::RuleFields()) {
      if (field.stored_when_set && field.same(rule, kFresh)) {
        settings.remove(SettingsKey(field));
        continue;
      }
      settings.setValue(SettingsKey(field), QString::fromStdString(field.stored(rule)));
    }
  });
}

void SettingsFile::WriteListingFolder(const std::string& folder) const {
  Change([&](QSettings& settings) {
    settings.setValue(QString::fromLatin1(kListingFolderKey), Bytes(folder));
  });
}

void SettingsFile::WriteDiffTool(const std::string& command) const {
  Change([&](QSettings& settings) {
    settings.setValue(QString::fromLatin1(kDiffToolKey), Bytes(command));
  });
}

namespace {

void WriteChoice(QSettings& settings, const char* key, bool on) {
  settings.setValue(QString::fromLatin1(key),
                    on ? QStringLiteral("true") : QStringLiteral("false"));
}

}  // namespace

void SettingsFile::WriteDeleteToTrash(bool on) const {
  Change([&](QSettings& settings) { WriteChoice(settings, kDeleteToTrashKey, on); });
}

void SettingsFile::WriteNeverReplaceNewer(bool on) const {
  Change([&](QSettings& settings) { WriteChoice(settings, kNeverReplaceNewerKey, on); });
}

void SettingsFile::WriteCompactRows(bool on) const {
  Change([&](QSettings& settings) { WriteChoice(settings, kCompactRowsKey, on); });
}

void SettingsFile::WriteRecent(const std::vector<ComparedPair>& recent) const {
  Change([&](QSettings& settings) {
    // The whole array anew, so a longer list written before leaves no entries behind.
    settings.remove(QString::fromLatin1(kRecentArray));
    settings.beginWriteArray(QString::fromLatin1(kRecentArray), static_cast<int>(recent.size()));
    for (size_t i = 0; i < recent.size(); ++i) {
      settings.setArrayIndex(static_cast<int>(i));
      settings.setValue(QString::fromLatin1(kSourceKey), Bytes(recent[i].source));
      settings.setValue(QString::fromLatin1(kTargetKey), Bytes(recent[i].target));
    }
    settings.endArray();
  });
}

}  // namespace dirtwin::app
