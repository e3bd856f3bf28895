// The two halves of a comparison: the source (left, the side the commands act on) and the
// target (right).
#pragma once

namespace dirtwin::core {

enum class Side { kSource, kTarget };

inline constexpr Side OtherSide(Side side) {
  return side == Side::kSource ? Side::kTarget : Side::kSource;
}

}  // namespace dirtwin::core
