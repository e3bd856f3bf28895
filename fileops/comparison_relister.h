// Lists both sides of a comparison again from their directory specs, source first.
#pragma once

#include <string>

#include "core/comparison.h"
#include "fileops/relister.h"

namespace dirtwin::fileops {

class ComparisonRelister : public Relister {
 public:
  ComparisonRelister(core::Comparison& comparison, std::string source_spec,
                     std::string target_spec);

  // Clears each list, makes it the active one and loads its spec into it.
  void ListBothSides() override;

 private:
  core::Comparison& comparison_;
  std::string source_spec_;
  std::string target_spec_;
};

}  // namespace dirtwin::fileops
