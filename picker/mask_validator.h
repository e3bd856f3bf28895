// The mask edit's validator: no '/' can be typed or pasted, and no more than the mask holds.
#pragma once

#include <QValidator>

namespace dirtwin::picker {

class MaskValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Fixes the text in place (see FitMaskInput) and accepts it.
  State validate(QString& input, int& pos) const override;
};

}  // namespace dirtwin::picker
