// What the file commands need of the window's progress gauge.
#pragma once

#include <cstdint>

namespace dirtwin::fileops {

class ProgressGauge {
 public:
  virtual ~ProgressGauge() = default;
  virtual void SetMaxValue(int64_t max_value) = 0;
  virtual int64_t Progress() const = 0;
  // The gauge clamps the value to 0 .. its maximum and redraws at once.
  virtual void SetProgress(int64_t progress) = 0;
  virtual void SetVisible(bool visible) = 0;
};

}  // namespace dirtwin::fileops
