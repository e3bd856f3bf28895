#include "platform/version_info.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace dirtwin::platform {
namespace {

// Reads exactly size bytes at offset; a short file is damage, not a partial result.
bool ReadAt(int fd, uint64_t offset, void* out, size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EBADMSG;
      return false;
    }
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Multi-byte fields of an ELF file in its own byte order.
struct Decoder {
  bool big_endian;
  uint64_t Get(const unsigned char* p, size_t size) const {
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) {
      v |= static_cast<uint64_t>(p[big_endian ? size - 1 - i : i]) << (8 * i);
    }
    return v;
  }
};

// One section header, in the fields this reader needs.
struct Section {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

// True when [offset, offset + size) lies inside a file of file_size bytes, without overflow.
bool Inside(uint64_t offset, uint64_t size, uint64_t file_size) {
  return offset <= file_size && size <= file_size - offset;
}

bool Fail(int error) {
  errno = error;
  return false;
}

// The section table of an open ELF file, its headers read one at a time. Every failure sets
// errno: EBADMSG for a damaged file, ENODATA for a missing table or section, or the error of
// reading.
class SectionTable {
 public:
  SectionTable(int fd, uint64_t file_size) : fd_(fd), file_size_(file_size) {}

  // Reads the file's identification and header: where the table lies and how long it is.
  bool Open() {
    unsigned char ident[EI_NIDENT];
    if (file_size_ < EI_NIDENT || !ReadAt(fd_, 0, ident, sizeof ident) ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
        (ident[EI_CLASS] != ELFCLASS32 && ident[EI_CLASS] != ELFCLASS64) ||
        (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB)) {
      return Fail(EBADMSG);
    }
    is64_ = ident[EI_CLASS] == ELFCLASS64;
    decoder_.big_endian = ident[EI_DATA] == ELFDATA2MSB;

    const size_t header_size = is64_ ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
    unsigned char header[sizeof(Elf64_Ehdr)];
    if (file_size_ < header_size || !ReadAt(fd_, 0, header, header_size)) return Fail(EBADMSG);
    offset_ = Field(header, offsetof(Elf64_Ehdr, e_shoff), offsetof(Elf32_Ehdr, e_shoff), 8, 4);
    entry_size_ = static_cast<size_t>(
        Field(header, offsetof(Elf64_Ehdr, e_shentsize), offsetof(Elf32_Ehdr, e_shentsize), 2, 2));
    count_ = Field(header, offsetof(Elf64_Ehdr, e_shnum), offsetof(Elf32_Ehdr, e_shnum), 2, 2);
    names_index_ =
        Field(header, offsetof(Elf64_Ehdr, e_shstrndx), offsetof(Elf32_Ehdr, e_shstrndx), 2, 2);
    if (offset_ == 0) return Fail(ENODATA);  // no section table at all, as after some packers
    if (entry_size_ < MinEntrySize()) return Fail(EBADMSG);

    // Very large tables keep their true counts in the first section header.
    if (count_ == 0 || names_index_ == SHN_XINDEX) {
      Section first;
      if (!Read(0, first)) return false;
      if (count_ == 0) count_ = first.size;
      if (names_index_ == SHN_XINDEX) names_index_ = first.link;
    }
    if (count_ == 0 || names_index_ >= count_ || count_ > file_size_ / entry_size_) {
      return Fail(EBADMSG);
    }
    return true;
  }

  // The header of the section at index.
  bool Read(uint64_t index, Section& s) const {
    if (index > (UINT64_MAX - offset_) / entry_size_) return Fail(EBADMSG);
    const uint64_t at = offset_ + index * entry_size_;
    if (!Inside(at, MinEntrySize(), file_size_)) return Fail(EBADMSG);
    unsigned char raw[sizeof(Elf64_Shdr)];
    if (!ReadAt(fd_, at, raw, MinEntrySize())) return false;
    s.name = static_cast<uint32_t>(
        Field(raw, offsetof(Elf64_Shdr, sh_name), offsetof(Elf32_Shdr, sh_name), 4, 4));
    s.type = static_cast<uint32_t>(
        Field(raw, offsetof(Elf64_Shdr, sh_type), offsetof(Elf32_Shdr, sh_type), 4, 4));
    s.offset = Field(raw, offsetof(Elf64_Shdr, sh_offset), offsetof(Elf32_Shdr, sh_offset), 8, 4);
    s.size = Field(raw, offsetof(Elf64_Shdr, sh_size), offsetof(Elf32_Shdr, sh_size), 8, 4);
    s.link = static_cast<uint32_t>(
        Field(raw, offsetof(Elf64_Shdr, sh_link), offsetof(Elf32_Shdr, sh_link), 4, 4));
    return true;
  }

  // The header of the first section named wanted.
  bool Find(std::string_view wanted, Section& found) const {
    Section names;
    if (!Read(names_index_, names)) return false;
    if (names.type != SHT_STRTAB || !Inside(names.offset, names.size, file_size_)) {
      return Fail(EBADMSG);
    }
    std::vector<char> name(wanted.size() + 1);
    for (uint64_t i = 1; i < count_; ++i) {
      Section s;
      if (!Read(i, s)) return false;
      // The name must fit, zero included, inside the name table.
      if (s.name >= names.size || names.size - s.name < name.size()) continue;
      if (!ReadAt(fd_, names.offset + s.name, name.data(), name.size())) return false;
      if (std::string_view(name.data(), wanted.size()) == wanted && name.back() == '\0') {
        found = s;
        return true;
      }
    }
    return Fail(ENODATA);
  }

 private:
  size_t MinEntrySize() const { return is64_ ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr); }

  // A field of a header, at its place and of its size in the 64-bit or the 32-bit layout.
  uint64_t Field(const unsigned char* raw, size_t at64, size_t at32, size_t size64,
                 size_t size32) const {
    return is64_ ? decoder_.Get(raw + at64, size64) : decoder_.Get(raw + at32, size32);
  }

  int fd_;
  uint64_t file_size_;
  bool is64_ = false;
  Decoder decoder_{false};
  uint64_t offset_ = 0;  // of the table in the file
  size_t entry_size_ = 0;
  uint64_t count_ = 0;
  uint64_t names_index_ = 0;  // of the section that holds the section names
};

// The bytes of the version section of the ELF file at path; errno set on failure.
std::optional<std::vector<unsigned char>> ReadVersionSection(const char* path) {
  if (path == nullptr || *path == '\0') {
    errno = ENOENT;
    return std::nullopt;
  }
  // O_NONBLOCK: a FIFO given as the path must not hang the caller.
  const base::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::nullopt;
  if (!S_ISREG(st.st_mode)) {
    errno = EBADMSG;
    return std::nullopt;
  }
  const auto file_size = static_cast<uint64_t>(st.st_size);

  SectionTable table(fd.get(), file_size);
  Section s;
  if (!table.Open() || !table.Find(kVersionSectionName, s)) return std::nullopt;
  if (s.type == SHT_NOBITS || !Inside(s.offset, s.size, file_size) || s.size > kMaxVersionBlock) {
    errno = EBADMSG;
    return std::nullopt;
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(s.size));
  if (!ReadAt(fd.get(), s.offset, bytes.data(), bytes.size())) return std::nullopt;
  return bytes;
}

uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

size_t Align4(size_t offset) { return (offset + 3) & ~size_t{3}; }

// One node of a block, checked to lie inside its parent.
struct Node {
  size_t start = 0;  // offset of the node in the block
  size_t end = 0;    // one past its last byte
  std::string_view key;
  uint16_t type = 0;
  size_t value = 0;  // offset of the value
  size_t value_length = 0;
  size_t children = 0;  // offset of the first child
};

constexpr size_t kHeaderSize = 6;

// Parses the node at start, which must end by limit; nullopt when it is damaged.
std::optional<Node> ParseNode(const unsigned char* block, size_t start, size_t limit) {
  if (start > limit || limit - start < kHeaderSize + 1) return std::nullopt;
  Node n;
  n.start = start;
  const size_t length = Get16(block + start);
  if (length < kHeaderSize + 1 || length > limit - start) return std::nullopt;
  n.end = start + length;
  n.value_length = Get16(block + start + 2);
  n.type = Get16(block + start + 4);
  if (n.type != kVersionBinary && n.type != kVersionText) return std::nullopt;
  const auto* key = reinterpret_cast<const char*>(block + start + kHeaderSize);
  const void* zero = std::memchr(key, '\0', n.end - (start + kHeaderSize));
  if (zero == nullptr) return std::nullopt;
  n.key = std::string_view(key, static_cast<size_t>(static_cast<const char*>(zero) - key));
  n.value = Align4(start + kHeaderSize + n.key.size() + 1);
  if (n.value > n.end || n.value_length > n.end - n.value) return std::nullopt;
  n.children = Align4(n.value + n.value_length);
  return n;
}

// The child of parent named key.
std::optional<Node> FindChild(const unsigned char* block, const Node& parent,
                              std::string_view key) {
  size_t at = parent.children;
  while (at < parent.end) {
    auto child = ParseNode(block, at, parent.end);
    if (!child) return std::nullopt;  // damage ends the search; nothing past it is trusted
    if (base::EqualIgnoringAsciiCase(child->key, key)) return child;
    at = Align4(child->end);
  }
  return std::nullopt;
}

// The root node of a block, when it is one of ours.
std::optional<Node> ParseRoot(const unsigned char* block, size_t size) {
  if (size < kHeaderSize + 1) return std::nullopt;
  auto root = ParseNode(block, 0, std::min<size_t>(size, Get16(block)));
  if (!root || root->key != kVersionRootKey) return std::nullopt;
  return root;
}

}  // namespace

uint32_t GetFileVersionInfoSizeA(const char* path, uint32_t* handle) {
  if (handle != nullptr) *handle = 0;
  auto bytes = ReadVersionSection(path);
  if (!bytes) return 0;
  auto root = ParseRoot(bytes->data(), bytes->size());
  if (!root) {
    errno = EBADMSG;
    return 0;
  }
  return static_cast<uint32_t>(root->end);
}

bool GetFileVersionInfoA(const char* path, uint32_t /*handle*/, uint32_t length, void* data) {
  if (data == nullptr) return Fail(EINVAL);
  // Read again: the file may have changed since its size was asked for.
  auto bytes = ReadVersionSection(path);
  if (!bytes) return false;
  auto root = ParseRoot(bytes->data(), bytes->size());
  if (!root) return Fail(EBADMSG);
  if (root->end > length) return Fail(ERANGE);
  std::memcpy(data, bytes->data(), root->end);
  return true;
}

bool VerQueryValueA(const void* block, const char* sub_block, const void** buffer,
                    uint32_t* length) {
  if (block == nullptr || sub_block == nullptr || buffer == nullptr || length == nullptr) {
    return Fail(EINVAL);
  }
  const auto* bytes = static_cast<const unsigned char*>(block);
  // The root's own length bounds every read: the block came from GetFileVersionInfoA, which
  // copied exactly that many bytes.
  auto node = ParseRoot(bytes, Get16(bytes));
  if (!node) return Fail(EBADMSG);

  std::string_view path(sub_block);
  bool in_strings = false;
  int depth = 0;
  while (!path.empty()) {
    const size_t slash = path.find('\\');
    const std::string_view key = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (key.empty()) continue;  // "\\" separators, leading or doubled
    if (depth++ == 0) in_strings = base::EqualIgnoringAsciiCase(key, "StringFileInfo");
    node = FindChild(bytes, *node, key);
    if (!node) return Fail(ENOENT);
  }
  // Callers read a string table's values up to their zero, which only a text value is sure
  // to hold: anything else there is damage.
  if (in_strings && depth >= 3 && node->type != kVersionText) return Fail(EBADMSG);

  if (node->type == kVersionText) {
    if (node->value_length == 0) {
      *buffer = "";
      *length = 0;
      return true;
    }
    const auto* text = bytes + node->value;
    const void* zero = std::memchr(text, '\0', node->value_length);
    if (zero == nullptr) return Fail(EBADMSG);  // an unterminated text is never handed out
    const auto size = static_cast<size_t>(static_cast<const unsigned char*>(zero) - text);
    *buffer = text;
    *length = static_cast<uint32_t>(
        base::Utf8CharCount(std::string_view(reinterpret_cast<const char*>(text), size)) + 1);
    return true;
  }
  if (node->value_length == 0) return Fail(ENOENT);
  *buffer = bytes + node->value;
  *length = static_cast<uint32_t>(node->value_length);
  return true;
}

}  // namespace dirtwin::platform
