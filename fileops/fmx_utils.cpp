#include "fileops/fmx_utils.h"

#include <string>
#include <system_error>
#include <utility>

#include "base/utf8.h"
#include "platform/file_services.h"
#include "platform/message_box.h"
#include "platform/system_error.h"

namespace dirtwin::fileops {
namespace {

void ShowErrorBox(std::string text, const std::error_code& error) {
  text.append("\rError Code = ").append(ErrorCodeText(error.value()));
  platform::ShowMessageBox(platform::BoxKind::kError, text);
}

// The box of a failed copy.
void ShowCopyBox(std::string_view source, std::string_view destination,
                 const std::error_code& error) {
  std::string text = "Could not copy ";
  text.append(source).append(" to ").append(destination);
  ShowErrorBox(std::move(text), error);
}

[[noreturn]] void ThrowCantMove(std::string_view source) {
  throw EFCantMove("Cannot move file " + std::string(source));
}

bool IsReadOnly(std::string_view path) { return TestFileAttr(path, platform::kAttrReadOnly); }

}  // namespace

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

bool CopyFileChecked(std::string_view source, std::string_view destination,
                     platform::Placement placement) {
  platform::CopyOptions options;
  options.placement = placement;
  const platform::CopyResult result = platform::CopyFileReplacing(source, destination, options);
  if (!result) return true;
  ShowCopyBox(source, destination, result.error);
  return false;
}

bool MoveFileChecked(std::string_view source, std::string_view destination,
                     platform::Placement placement) {
  // Only a regular file is renamed. A symbolic link would keep pointing where it pointed, in
  // its new place perhaps at another file; a directory or FIFO may have taken the name since
  // the listing. The copy below moves the one as its contents and refuses the other.
  if (platform::IsRegularFileName(source)) {
    if (IsReadOnly(source)) ThrowCantMove(source);  // made read-only since the command looked
    if (!platform::RenameNoReplace(source, destination)) return true;
  }
  if (IsReadOnly(source)) ThrowCantMove(source);
  // The source goes next, so the copy must be on the device first: a write error the disk
  // reports late would otherwise cost the file. A source made read-only while it was copied
  // stops the copy before it takes the destination's place.
  bool turned_read_only = false;
  const platform::CopyResult result = platform::CopyFileReplacing(
      source, destination,
      {.durable = true, .placement = placement, .last_check = [&]() -> std::error_code {
         turned_read_only = IsReadOnly(source);
         return turned_read_only ? std::make_error_code(std::errc::permission_denied)
                                 : std::error_code();
       }});
  if (turned_read_only) ThrowCantMove(source);
  if (result.placed && result.error) {
    // The copy is there, but the disk did not confirm its name: the source must stay.
    std::string text = "The move of ";
    text.append(source).append(" to ").append(destination);
    text.append(" could not be confirmed on the disk; the source is kept");
    ShowErrorBox(std::move(text), result.error);
    return false;
  }
  if (result) {
    ShowCopyBox(source, destination, result.error);
    return false;
  }
  // Made read-only after the copy took its place: the file now stands at both places.
  std::error_code error = IsReadOnly(source) ? std::make_error_code(std::errc::permission_denied)
                                             : platform::DeleteFileName(source);
  if (!error) return true;
  // Say so, or the stopped command would be a riddle.
  ShowErrorBox("Could not delete " + std::string(source), error);
  return false;
}

bool TestFileAttr(std::string_view path, uint32_t mask) {
  std::optional<uint32_t> attributes = platform::FileAttributes(path);
  return attributes && (mask & *attributes) == mask;
}

}  // namespace dirtwin::fileops
