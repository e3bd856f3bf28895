// The build-time side of the version resource: the resource description read into a tree of
// nodes and written out as the binary version block the program carries in its own section.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/version_info.h"

namespace dirtwin::app {

// One node of the block: a key, a binary or text value, and children.
struct VersionNode {
  std::string key;
  uint16_t type = platform::kVersionBinary;
  std::string value;  // for text, without its terminating zero (the writer adds it)
  std::vector<VersionNode> children;
};

// The resource description, parsed.
struct VersionResource {
  platform::FixedFileInfo fixed;
  std::vector<std::pair<uint16_t, uint16_t>> translations;  // language, code page
  struct Table {
    std::string name;  // like "040904E4"
    std::vector<std::pair<std::string, std::string>> strings;
  };
  std::vector<Table> tables;
};

// Parses a resource description; on a fault returns false with "line N: what" in error.
bool ParseVersionDescription(std::string_view text, VersionResource& resource, std::string& error);

// The node tree of a resource: the root with the fixed information, the string tables, the
// translations.
VersionNode VersionTree(const VersionResource& resource);

// The bytes of a node tree; false with a reason when a node outgrows the 16-bit lengths.
bool WriteVersionBlock(const VersionNode& root, std::string& block, std::string& error);

}  // namespace dirtwin::app
