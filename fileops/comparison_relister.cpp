/*
 * Relists a comparison that it only refers to, and which must outlive it, from its own two specs;
 * matching follows listing because it pairs the new lists.
 */
#include "fileops/comparison_relister.h"

#include <utility>

namespace dirtwin::fileops {

ComparisonRelister::ComparisonRelister(core::Comparison& comparison, std::string source_spec,
                                       std::string target_spec)
    : comparison_(comparison),
      source_spec_(std::move(source_spec)),
      target_spec_(std::move(target_spec)) {}

void ComparisonRelister::ListBothSides() {
  comparison_.ListBothSides(source_spec_, target_spec_);
  comparison_.Match(comparison_.Mode());
}

}  // namespace dirtwin::fileops
