/*
 * Prints an entry name by streaming its folder part, then the rest, unjoined.
 */
#include "core/entry_name.h"

#include <ostream>

namespace dirtwin::core {

std::ostream& operator<<(std::ostream& out, const EntryName& name) {
  return out << name.folder() << name.rest();
}

}  // namespace dirtwin::core
