// The file primitives of the copy, move and delete commands, over full file paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "fileops/command_report.h"
#include "fileops/exceptions.h"
#include "platform/dir_search.h"
#include "platform/file_services.h"

namespace dirtwin::fileops {

// One file a command acts on: the folder it lies in, opened once for the command or reached
// below it for a row named by its path there (or why it could not be), its name there, the
// full path the boxes name, and what the row showed of it.
struct FileRef {
  int folder = -1;
  std::error_code folder_error;
  std::string name;
  std::string path;
  std::optional<platform::FileIdentity> listed;

  platform::FileAt At() const { return {folder, name}; }
};

// The reason an error gives in a box: the system's text, or the program's own refusal's.
std::string ErrorReason(const std::error_code& error);

// The box of a file that is no longer the one its row showed, and its text.
std::string ChangedText(std::string_view path);
void ShowChangedBox(CommandReport& report, std::string_view path);
// The error box of a copy that failed, naming both paths and the reason.
void ShowCopyBox(CommandReport& report, std::string_view source, std::string_view destination,
                 const std::error_code& error);

// Copies source to destination, replacing a file there or, with kCreate, only where the name is
// free; on failure shows the error box naming both paths and the system's reason, and returns
// false. The old destination is never damaged by a failure.
bool CopyFileChecked(std::string_view source, std::string_view destination,
                     platform::Placement placement = platform::Placement::kReplace);
// The same within the command's folders. A source or a file to be replaced that is no longer
// the one listed is refused with ShowChangedBox, and false.
bool CopyFileChecked(const FileRef& source, const FileRef& destination,
                     platform::Placement placement, CommandReport& report);

// Moves by a rename that never replaces; where that fails, by a copy (placed as CopyFileChecked
// places it) and then a delete of the source. Only a regular file is renamed: a symbolic link
// is moved as the file it points to, and then the link is removed. Throws CannotMoveError when the
// source is read-only, or turns so before the copy is put in place. Returns false with a box
// shown when the copy failed, could not be confirmed on the disk, or the source could not be
// deleted afterwards; the source is then kept.
bool MoveFileChecked(std::string_view source, std::string_view destination,
                     platform::Placement placement = platform::Placement::kReplace);
// The same within the command's folders, and only for the files the row showed. A move by
// copy removes the source only while its name still holds the file that was copied; another
// file found there is kept, with a box that says so.
bool MoveFileChecked(const FileRef& source, const FileRef& destination,
                     platform::Placement placement, CommandReport& report);

// A FileRef of a full path, its folder opened by the caller's holder.
struct PathFile {
  explicit PathFile(std::string_view path);
  base::UniqueFd folder;
  FileRef ref;
};

// True when the attributes of path can be read and hold every bit of mask.
bool TestFileAttr(std::string_view path, uint32_t mask);
bool TestFileAttr(platform::FileAt file, uint32_t mask);
// The program's read-only rule applied to a file in a command's folder: the one check every
// command and primitive makes of it.
bool IsReadOnly(platform::FileAt file);

// The system's text for an error number as the boxes show it (TrimErrorText of it).
std::string ErrorCodeText(int error_number);

// A system message cut to at most 255 characters, then without its trailing blanks, control
// characters and full stops.
std::string TrimErrorText(std::string_view message);

}  // namespace dirtwin::fileops
