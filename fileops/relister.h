// What the file commands need to show the directories as they are after they ran.
#pragma once

namespace dirtwin::fileops {

class Relister {
 public:
  virtual ~Relister() = default;
  // Lists the source side and the target side again and rebuilds the table from both.
  virtual void ListBothSides() = 0;
};

}  // namespace dirtwin::fileops
