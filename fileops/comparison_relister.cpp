#include "fileops/comparison_relister.h"

#include <utility>

namespace dirtwin::fileops {

ComparisonRelister::ComparisonRelister(core::Comparison& comparison, std::string source_spec,
                                       std::string target_spec)
    : comparison_(comparison),
      source_spec_(std::move(source_spec)),
      target_spec_(std::move(target_spec)) {}

void ComparisonRelister::ListBothSides() {
  comparison_.SourceList.Clear();
  comparison_.ActiveList = &comparison_.SourceList;
  comparison_.LoadDir(source_spec_);
  comparison_.TargetList.Clear();
  comparison_.ActiveList = &comparison_.TargetList;
  comparison_.LoadDir(target_spec_);
}

}  // namespace dirtwin::fileops
