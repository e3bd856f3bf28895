// Lists both sides of a comparison again from their directory specs, without a window: what
// the file commands' tests and probes list with.
#pragma once

#include <string>
#include <utility>

#include "core/comparison.h"
#include "fileops/relister.h"

namespace dirtwin::fileops {

class ComparisonRelister : public Relister {
 public:
  ComparisonRelister(core::Comparison& comparison, std::string source_spec, std::string target_spec)
      : comparison_(comparison),
        source_spec_(std::move(source_spec)),
        target_spec_(std::move(target_spec)) {}

  // Lists both specs again, read at once, and rebuilds the table in its last mode.
  void ListBothSides() override {
    comparison_.ListBothSides(source_spec_, target_spec_);
    comparison_.Match(comparison_.Mode());
  }

 private:
  core::Comparison& comparison_;
  std::string source_spec_;
  std::string target_spec_;
};

}  // namespace dirtwin::fileops
