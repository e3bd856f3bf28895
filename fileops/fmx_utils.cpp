#include "fileops/fmx_utils.h"

#include <system_error>

#include "platform/file_services.h"
#include "platform/message_box.h"
#include "platform/system_error.h"

namespace dirtwin::fileops {
namespace {

// The text cut to at most max_chars UTF-8 characters, never inside one.
std::string_view CutToCharacters(std::string_view text, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == max_chars) {
      return text.substr(0, i);
    }
  }
  return text;
}

// The copy with its error box; see CopyFileChecked.
bool CopyWithBox(std::string_view source, std::string_view destination,
                 const platform::CopyOptions& options) {
  std::error_code error = platform::CopyFileReplacing(source, destination, options);
  if (!error) return true;
  std::string text = "Could not copy ";
  text.append(source).append(" to ").append(destination);
  text.append("\rError Code = ").append(ErrorCodeText(error.value()));
  platform::ShowMessageBox(platform::BoxKind::kError, text);
  return false;
}

}  // namespace

std::string ErrorCodeText(int error_number) {
  return TrimErrorText(platform::SystemErrorText(error_number));
}

std::string TrimErrorText(std::string_view message) {
  std::string text(CutToCharacters(message, 255));
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

bool CopyFileChecked(std::string_view source, std::string_view destination) {
  return CopyWithBox(source, destination, {});
}

bool MoveFileChecked(std::string_view source, std::string_view destination) {
  if (!platform::RenameNoReplace(source, destination)) return true;
  if (TestFileAttr(source, kReadOnlyAttr)) {
    throw EFCantMove("Cannot move file " + std::string(source));
  }
  // The source goes next, so the copy must be on the device first: a write error the disk
  // reports late would otherwise cost the file.
  if (!CopyWithBox(source, destination, {.durable = true})) return false;
  std::error_code error = platform::DeleteFileName(source);
  if (!error) return true;
  // The file now stands at both places; say so, or the stopped command would be a riddle.
  std::string text = "Could not delete ";
  text.append(source).append("\rError Code = ").append(ErrorCodeText(error.value()));
  platform::ShowMessageBox(platform::BoxKind::kError, text);
  return false;
}

bool TestFileAttr(std::string_view path, uint16_t mask) {
  std::optional<uint32_t> attributes = platform::FileAttributes(path);
  if (!attributes) return false;
  const uint32_t wide_mask = mask;
  return (wide_mask & *attributes) == wide_mask;
}

}  // namespace dirtwin::fileops
