/*
 * Turns the mask field's edits into text that fits, by way of UTF-8.
 */
#include "picker/mask_validator.h"

#include <string>

#include "picker_rules/caption_rules.h"

namespace dirtwin::picker {

QValidator::State MaskValidator::validate(QString& input, int& pos) const {
  // Qt counts the cursor in UTF-16 units, FitMaskInput in bytes: after "é", 1 becomes 2.
  const QByteArray head = QStringView(input).left(pos).toUtf8();
  std::string text = input.toStdString();
  size_t cursor = static_cast<size_t>(head.size());
  FitMaskInput(text, cursor);
  input = QString::fromStdString(text);
  pos = static_cast<int>(QString::fromUtf8(text.data(), static_cast<qsizetype>(cursor)).size());
  return Acceptable;
}

}  // namespace dirtwin::picker
