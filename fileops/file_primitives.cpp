#include "fileops/file_primitives.h"

#include <string>
#include <system_error>
#include <utility>

#include "base/path_parts.h"
#include "base/utf8.h"
#include "platform/file_services.h"
#include "platform/message_box.h"
#include "platform/system_error.h"

namespace dirtwin::fileops {
namespace {

void ShowErrorBox(CommandReport& report, std::string text, const std::error_code& error) {
  text.append("\rError Code = ").append(ErrorReason(error));
  report.Tell(platform::BoxKind::kError, text);
}

[[noreturn]] void ThrowCantMove(std::string_view source) {
  throw CannotMoveError("Cannot move file " + std::string(source));
}

}  // namespace

std::string ErrorReason(const std::error_code& error) {
  // The program's own refusals have texts of their own, not the system's.
  return error.category() == std::generic_category() ? ErrorCodeText(error.value())
                                                     : TrimErrorText(error.message());
}

void ShowCopyBox(CommandReport& report, std::string_view source, std::string_view destination,
                 const std::error_code& error) {
  std::string text = "Could not copy ";
  text.append(source).append(" to ").append(destination);
  ShowErrorBox(report, std::move(text), error);
}

std::string ErrorCodeText(int error_number) {
  return TrimErrorText(platform::SystemErrorText(error_number));
}

std::string TrimErrorText(std::string_view message) {
  std::string text(message.substr(0, base::Utf8Offset(message, 255)));
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

std::string ChangedText(std::string_view path) {
  return std::string(path) + " changed since it was listed; press F5 to list again";
}

void ShowChangedBox(CommandReport& report, std::string_view path) {
  report.Tell(platform::BoxKind::kInformation, ChangedText(path));
}

PathFile::PathFile(std::string_view path) {
  const base::PathParts parts = base::SplitPath(path);
  platform::OpenedFolder opened = platform::OpenFolder(parts.folder);
  folder = std::move(opened.fd);
  ref.folder = folder.get();
  ref.folder_error = opened.error;
  ref.name.assign(parts.name);
  ref.path.assign(path);
}

bool CopyFileChecked(std::string_view source, std::string_view destination,
                     platform::Placement placement) {
  const PathFile from(source), to(destination);
  return CopyFileChecked(from.ref, to.ref, placement, MessageBoxReport());
}

bool MoveFileChecked(std::string_view source, std::string_view destination,
                     platform::Placement placement) {
  const PathFile from(source), to(destination);
  return MoveFileChecked(from.ref, to.ref, placement, MessageBoxReport());
}

namespace {

// The options that hold a copy to the files the row showed.
platform::CopyOptions ListedCopy(const FileRef& source, const FileRef& destination,
                                 platform::Placement placement) {
  platform::CopyOptions options;
  options.placement = placement;
  if (source.listed) options.source_listed = &*source.listed;
  if (destination.listed) options.destination_listed = &*destination.listed;
  return options;
}

// Shows the box of a copy that failed: the file that changed, or the copy box.
void ShowCopyFailure(CommandReport& report, const FileRef& source, const FileRef& destination,
                     const std::error_code& error) {
  if (error == platform::MakeError(platform::FileRefusal::kSourceChanged)) {
    ShowChangedBox(report, source.path);
  } else if (error == platform::MakeError(platform::FileRefusal::kDestinationChanged)) {
    ShowChangedBox(report, destination.path);
  } else {
    ShowCopyBox(report, source.path, destination.path, error);
  }
}

// A folder that could not be opened fails the file's step with the reason.
const std::error_code& FolderError(const FileRef& source, const FileRef& destination) {
  return source.folder_error ? source.folder_error : destination.folder_error;
}

}  // namespace

bool CopyFileChecked(const FileRef& source, const FileRef& destination,
                     platform::Placement placement, CommandReport& report) {
  if (const std::error_code& error = FolderError(source, destination)) {
    ShowCopyBox(report, source.path, destination.path, error);
    return false;
  }
  const platform::CopyResult result = platform::CopyFileIntoPlace(
      source.At(), destination.At(), ListedCopy(source, destination, placement));
  if (!result) return true;
  ShowCopyFailure(report, source, destination, result.error);
  return false;
}

bool MoveFileChecked(const FileRef& source, const FileRef& destination,
                     platform::Placement placement, CommandReport& report) {
  if (const std::error_code& error = FolderError(source, destination)) {
    ShowCopyBox(report, source.path, destination.path, error);
    return false;
  }
  const platform::FileAt from = source.At();
  const auto read_only = [&] { return IsReadOnly(from); };
  // Whatever has taken the listed file's name since is not moved: not renamed, not copied.
  if (source.listed) {
    const std::error_code error =
        platform::CheckListed(from, *source.listed, platform::FileRefusal::kSourceChanged);
    if (error == platform::MakeError(platform::FileRefusal::kSourceChanged)) {
      ShowChangedBox(report, source.path);
      return false;
    }
  }
  // Only a regular file is renamed. A symbolic link would keep pointing where it pointed, in
  // its new place perhaps at another file; a directory or FIFO may have taken the name since
  // the listing. The copy below moves the one as its contents and refuses the other.
  if (platform::IsRegularFileName(from)) {
    if (read_only()) ThrowCantMove(source.path);  // made read-only since the command looked
    if (!platform::RenameNoReplace(from, destination.At())) return true;
  }
  if (read_only()) ThrowCantMove(source.path);
  // The source goes next, so the copy must be on the device first: a write error the disk
  // reports late would otherwise cost the file. A source made read-only while it was copied
  // stops the copy before it takes the destination's place. The source stays open, so the
  // file copied keeps its inode until the name is judged by it.
  bool turned_read_only = false;
  platform::CopyOptions options = ListedCopy(source, destination, placement);
  options.durable = true;
  options.hold_source = true;
  options.last_check = [&]() -> std::error_code {
    turned_read_only = read_only();
    return turned_read_only ? std::make_error_code(std::errc::permission_denied)
                            : std::error_code();
  };
  const platform::CopyResult result = platform::CopyFileIntoPlace(from, destination.At(), options);
  if (turned_read_only) ThrowCantMove(source.path);
  if (result.placed && result.error) {
    // The copy is there, but the disk did not confirm its name: the source must stay.
    std::string text = "The move of ";
    text.append(source.path).append(" to ").append(destination.path);
    text.append(" could not be confirmed on the disk; the source is kept");
    ShowErrorBox(report, std::move(text), result.error);
    return false;
  }
  if (result) {
    ShowCopyFailure(report, source, destination, result.error);
    return false;
  }
  // Only the file that was copied goes; one that has taken its name meanwhile stays, and so
  // does one made read-only after the copy took its place.
  std::string kept_as;
  const std::error_code error = platform::RemoveListedFile(from, result.copied, &kept_as);
  if (!error) return true;
  if (error == platform::MakeError(platform::FileRefusal::kSourceChanged)) {
    std::string text = source.path + " changed during the move; it was kept";
    if (!kept_as.empty()) text.append(" as ").append(kept_as);
    report.Tell(platform::BoxKind::kInformation, text);
    return false;
  }
  // Say so, or the stopped command would be a riddle.
  ShowErrorBox(report, "Could not delete " + source.path, error);
  return false;
}

bool TestFileAttr(std::string_view path, uint32_t mask) {
  std::optional<uint32_t> attributes = platform::FileAttributes(path);
  return attributes && (mask & *attributes) == mask;
}

bool IsReadOnly(platform::FileAt file) { return TestFileAttr(file, platform::kAttrReadOnly); }

bool TestFileAttr(platform::FileAt file, uint32_t mask) {
  std::optional<uint32_t> attributes = platform::FileAttributes(file);
  return attributes && (mask & *attributes) == mask;
}

}  // namespace dirtwin::fileops
