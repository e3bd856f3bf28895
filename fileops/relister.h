// What the file commands need to show the directories as they are after they ran.
#pragma once

namespace dirtwin::fileops {

class Relister {
 public:
  virtual ~Relister() = default;
  // Lists the source side and then the target side again; each listing rebuilds the table.
  virtual void ListBothSides() = 0;
};

}  // namespace dirtwin::fileops
