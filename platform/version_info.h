// The version-resource services: the program's version block, kept in an ELF section of the
// executable's file, read and queried by path.
//
// The block is a tree of nodes, little-endian, every node starting on a 4-byte boundary from the
// start of the block:
//   u16 length        the whole node: header, key, value and children
//   u16 value_length  bytes of the value (for a text value, with its terminating zero)
//   u16 type          kVersionBinary or kVersionText
//   key               bytes ending in a zero, then padding to a 4-byte boundary
//   value             value_length bytes, then padding to a 4-byte boundary
//   children          nodes, up to the end of the node
// The root's key is kVersionRootKey and its value the fixed file information; its children are
// "StringFileInfo" (one node per string table, named like "040904E4", holding text nodes) and
// "VarFileInfo" (a binary "Translation" node of language and code-page pairs).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dirtwin::platform {

// The ELF section of the executable that holds the version block.
inline constexpr const char* kVersionSectionName = ".dirtwin.version";
// The key of the root node; a block with another root is foreign and never queried.
inline constexpr const char* kVersionRootKey = "VS_VERSION_INFO";
// The node types.
inline constexpr uint16_t kVersionBinary = 0;
inline constexpr uint16_t kVersionText = 1;
// A block's length field is 16 bits wide.
inline constexpr size_t kMaxVersionBlock = 0xFFFF;

// The root's value: the fixed file information.
struct FixedFileInfo {
  uint32_t signature = 0xFEEF04BD;
  uint32_t struct_version = 0x00010000;
  uint32_t file_version_ms = 0;  // major << 16 | minor
  uint32_t file_version_ls = 0;  // build << 16 | revision
  uint32_t product_version_ms = 0;
  uint32_t product_version_ls = 0;
  uint32_t file_flags_mask = 0x3F;
  uint32_t file_flags = 0;
  uint32_t file_os = 0x4;    // the 32-bit desktop platform
  uint32_t file_type = 0x1;  // an application
  uint32_t file_subtype = 0;
  uint32_t file_date_ms = 0;
  uint32_t file_date_ls = 0;
};
inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
inline constexpr size_t kFixedFileInfoSize = 13 * 4;

// The running program's own file, readable even after it was replaced on disk.
inline constexpr const char* kSelfExecutable = "/proc/self/exe";

// The size of the version block of the ELF file at path, or 0 when it has none or it is damaged
// (errno says why: ENODATA for no section, EBADMSG for a damaged file or block, or the error of
// opening and reading). *handle, when given, is set to 0.
uint32_t GetFileVersionInfoSizeA(const char* path, uint32_t* handle);

// Reads the version block of the file at path into data, which holds length bytes; the handle is
// ignored. Fails (ERANGE) when the block does not fit, rather than leave a cut block behind.
bool GetFileVersionInfoA(const char* path, uint32_t handle, uint32_t length, void* data);

// Looks up one value of a block read by GetFileVersionInfoA by its path, like "\" (the fixed
// file information), "\VarFileInfo\Translation" or "\StringFileInfo\040904E4\FileVersion"; keys
// compare ignoring ASCII case. On success *buffer points into the block and *length is the
// value's length: for a text value in characters counting its terminating zero, else in bytes.
// A damaged or foreign block, a missing value, or a string-table value that is not text fails;
// nothing outside the block is read.
bool VerQueryValueA(const void* block, const char* sub_block, const void** buffer,
                    uint32_t* length);

}  // namespace dirtwin::platform
