#include "about/version_text.h"

#include <vector>

#include "platform/version_info.h"

namespace dirtwin::about {

std::string VersionString(const char* executable, const VersionQuery& query) {
  uint32_t handle = 0;
  const uint32_t size = platform::GetFileVersionInfoSizeA(executable, &handle);
  if (size == 0) return query.fallback;
  // The block lives in the vector, so it is released on every way out.
  std::vector<unsigned char> block(size);
  if (!platform::GetFileVersionInfoA(executable, handle, size, block.data())) {
    return query.fallback;
  }
  const void* value = nullptr;
  uint32_t length = 0;
  if (!platform::VerQueryValueA(block.data(), query.path, &value, &length) ||
      length <= query.threshold) {
    return query.fallback;
  }
  // The reader guarantees the value's zero lies inside the block.
  return static_cast<const char*>(value);
}

std::string GetFileVersionText() {
  return VersionString(platform::kSelfExecutable, kFileVersionQuery);
}

std::string GetLegalCopyrightText() {
  return VersionString(platform::kSelfExecutable, kLegalCopyrightQuery);
}

}  // namespace dirtwin::about
