// The Copy, Move and Delete commands over the marked rows, free of any window.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/comparison_table.h"
#include "fileops/progress_gauge.h"
#include "fileops/relister.h"
#include "platform/file_services.h"

namespace dirtwin::fileops {

// What a command acts on: the two side captions (directory specs) and the comparison table.
struct Selection {
  std::string source_caption;
  std::string target_caption;
  const core::ComparisonTable& table;
};

// The primitives a copy or move goes through (source, destination, whether the destination
// may be replaced); tests put a wrapper around the real ones.
struct FilePrimitives {
  using Primitive = std::function<bool(std::string_view, std::string_view, platform::Placement)>;
  Primitive copy;
  Primitive move;
};
// CopyFileChecked and MoveFileChecked.
const FilePrimitives& RealPrimitives();

// Copies ("Copy") or moves (any other verb) the marked source files into the target directory
// after the guards and a confirmation, advancing the gauge, then lists both sides again. A pair
// row replaces the target file its row shows (by that file's own name); a one-sided row only
// creates its file, and fails where a file has appeared under the name since the listing.
void CopyMove(std::string_view verb, const Selection& selection, ProgressGauge& gauge,
              Relister& relister, const FilePrimitives& primitives = RealPrimitives());

void CopySelectedClick(const Selection& selection, ProgressGauge& gauge, Relister& relister);
void MoveSelectedClick(const Selection& selection, ProgressGauge& gauge, Relister& relister);

// Deletes the marked source files after a confirmation, reporting each one it cannot delete
// and carrying on, then lists both sides again.
void DeleteSelectedClick(const Selection& selection, ProgressGauge& gauge, Relister& relister);

}  // namespace dirtwin::fileops
