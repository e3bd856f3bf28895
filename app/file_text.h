// Names and texts of the core, which are UTF-8 bytes (a name exactly as the file system gave
// it), as Qt shows them; bytes that are not UTF-8 show as replacement characters.
#pragma once

#include <QString>
#include <string_view>

namespace dirtwin::app {

inline QString FromBytes(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace dirtwin::app
