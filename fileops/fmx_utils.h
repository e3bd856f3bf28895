// The file primitives of the copy, move and delete commands, over full file paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fileops/exceptions.h"

namespace dirtwin::fileops {

// The attribute bit the commands test: the file is read-only (owner write bit clear).
inline constexpr uint16_t kReadOnlyAttr = 0x01;

// Copies source over destination; on failure shows the error box naming both paths and the
// system's reason, and returns false. The old destination is never damaged by a failure.
bool CopyFileChecked(std::string_view source, std::string_view destination);

// Moves by a rename that never replaces; where that fails, by a copy and then a delete of the
// source. Throws EFCantMove when the rename failed and the source is read-only. Returns false
// when the copy failed (its box shown) or the source could not be deleted afterwards.
bool MoveFileChecked(std::string_view source, std::string_view destination);

// True when the attributes of path can be read and hold every bit of mask.
bool TestFileAttr(std::string_view path, uint16_t mask);

// The system's text for an error number as the boxes show it (TrimErrorText of it).
std::string ErrorCodeText(int error_number);

// A system message cut to at most 255 characters, then without its trailing blanks, control
// characters and full stops.
std::string TrimErrorText(std::string_view message);

}  // namespace dirtwin::fileops
