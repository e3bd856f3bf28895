// The file primitives of the copy, move and delete commands, over full file paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fileops/exceptions.h"
#include "platform/dir_search.h"
#include "platform/file_services.h"

namespace dirtwin::fileops {

// Copies source to destination, replacing a file there or, with kCreate, only where the name is
// free; on failure shows the error box naming both paths and the system's reason, and returns
// false. The old destination is never damaged by a failure.
bool CopyFileChecked(std::string_view source, std::string_view destination,
                     platform::Placement placement = platform::Placement::kReplace);

// Moves by a rename that never replaces; where that fails, by a copy (placed as CopyFileChecked
// places it) and then a delete of the source. Only a regular file is renamed: a symbolic link
// is moved as the file it points to, and then the link is removed. Throws EFCantMove when the
// source is read-only, or turns so before the copy is put in place. Returns false with a box
// shown when the copy failed, could not be confirmed on the disk, or the source could not be
// deleted afterwards; the source is then kept.
bool MoveFileChecked(std::string_view source, std::string_view destination,
                     platform::Placement placement = platform::Placement::kReplace);

// True when the attributes of path can be read and hold every bit of mask.
bool TestFileAttr(std::string_view path, uint32_t mask);

// The system's text for an error number as the boxes show it (TrimErrorText of it).
std::string ErrorCodeText(int error_number);

// A system message cut to at most 255 characters, then without its trailing blanks, control
// characters and full stops.
std::string TrimErrorText(std::string_view message);

}  // namespace dirtwin::fileops
