// The picker's text rules: a side's caption split into its directory and mask, a caption
// composed from a chosen path and the mask, and the limits of the mask and of a path.
#pragma once

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace dirtwin::picker {

// The program-wide mask holds at most this many characters (UTF-8 characters, not bytes).
inline constexpr size_t kMaskMaxChars = 259;

// The longest path the picker takes or hands on, in bytes: the kernel refuses longer ones
// (ENAMETOOLONG), so a longer path is refused rather than cut to some other directory.
inline constexpr size_t kPathMaxBytes = PATH_MAX - 1;

// The first kMaskMaxChars characters of a mask, never cut inside a character.
std::string LimitMask(std::string_view mask);

// True when a path is within kPathMaxBytes.
inline bool PathFits(std::string_view path) { return path.size() <= kPathMaxBytes; }

// What a side's caption gives the picker before the browser opens.
struct CaptionParts {
  // The directory to select first, without its final '/' except for the root "/"; empty when
  // the caption has no directory or its directory is too long to be taken.
  std::string initial_directory;
  // The part after the last '/', limited to kMaskMaxChars characters.
  std::string mask;
};

// Splits a non-empty caption ("/home/ann/*.txt") at its last '/'.
CaptionParts SplitCaption(std::string_view caption);

// The caption of a chosen directory: the path, one '/' unless it already ends in one (the
// root), then the mask.
std::string ComposeCaption(std::string_view path, std::string_view mask);

// The path the browser is asked to select first: the initial directory without any final '/',
// the root staying "/". Empty stays empty (no selection).
std::string SelectionPath(std::string_view initial_directory);

// The directory that a path typed or pasted into the browser names: "~" and "~/..." under home,
// a "file://" URL of this machine by its percent-decoded bytes, a relative path under base;
// then "." and ".." and doubled separators resolved on the text alone, as the tree's own paths
// are, so that the folder checked is the folder the tree selects. Empty when the text names
// none: empty, a URL of another host, or relative (or "~") with no base (home) to read it by.
std::string ResolveTypedPath(std::string_view typed, std::string_view base, std::string_view home);

// Fits what the user typed or pasted into the mask edit: every '/' taken out (a mask never
// holds one), then, past kMaskMaxChars characters, the characters just before the cursor
// (the ones just inserted) dropped. cursor is a byte offset on a character boundary and is
// moved with the text.
void FitMaskInput(std::string& text, size_t& cursor);

}  // namespace dirtwin::picker
