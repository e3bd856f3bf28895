// Lists both sides of a comparison again from their directory specs, without a window.
#pragma once

#include <string>

#include "core/comparison.h"
#include "fileops/relister.h"

namespace dirtwin::fileops {

class ComparisonRelister : public Relister {
 public:
  ComparisonRelister(core::Comparison& comparison, std::string source_spec,
                     std::string target_spec);

  // Lists both specs again, read at once, and rebuilds the table in its last mode.
  void ListBothSides() override;

 private:
  core::Comparison& comparison_;
  std::string source_spec_;
  std::string target_spec_;
};

}  // namespace dirtwin::fileops
