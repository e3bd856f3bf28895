// Names and texts of the core, which are UTF-8 bytes (a name exactly as the file system gave
// it), as Qt shows them; bytes that are not UTF-8 show as replacement characters.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "base/name_rules.h"
#include "core/entry_name.h"

namespace dirtwin::app {

inline QString FromBytes(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// A file's name as the grid, its tool tips and screen readers show it: its bytes read as one
// text, joined in a scratch of the thread's own where the name is in two pieces, each control
// character shown as the listing shows it.
inline QString FromBytes(const core::EntryName& name) {
  thread_local std::string joined, visible;
  return FromBytes(base::VisibleName(name.Joined(joined), visible));
}

}  // namespace dirtwin::app
