// The directory picker: runs the folder browser for one side, with the "Files: " mask edit that
// the browser's callback adds, and composes the side's new caption.
#pragma once

#include <optional>
#include <string>

#include "picker/browse_dialog.h"

class QLineEdit;

namespace dirtwin::picker {

// The mask edit's control id, its object name in the dialog.
inline constexpr int kMaskEditId = 255;
inline constexpr char kMaskEditName[] = "255";

// The window title the callback gives the browser.
inline constexpr char kPickerTitle[] = "Dirtwin - Choose Directory";

// What one pick hands the callback.
struct PickerData {
  // Before the browser opens: the directory to select first; after a confirm: the chosen path.
  std::string initial_directory;
  // The program-wide mask that the mask edit writes into.
  std::string* mask = nullptr;
};

// The browser's callback. At set-up: moves the dialog to the pointer, sets its title, adds the
// mask label and edit, fills the edit from the mask and selects the initial directory. At a
// selection change: shows the selected path in the status line. Returns 0.
int BrowseCallback(BrowseDialog& dialog, BrowseMessage message, const std::string& path,
                   PickerData& data);

// The mask edit's change handling: copies the edit's text into the mask (at most the mask's
// 259 characters).
void BrowseDialogProc(const QLineEdit& mask_edit, std::string& mask);

// One pick for the side whose caption is given: takes the initial directory and (for a
// non-empty caption) the mask from the caption, runs the browser, and returns the new caption;
// nothing when the user cancelled, in which case only the mask may have changed.
std::optional<std::string> PickDirectory(const std::string& caption, std::string& mask);

}  // namespace dirtwin::picker
