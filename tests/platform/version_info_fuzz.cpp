// Fuzz target for the version-block reader (built with Clang's libFuzzer). The first byte picks
// what the rest is: an odd byte makes it the block inside a well-formed ELF file, an even one
// the whole file. Every value handed out must lie inside the block that was read.
#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/version_info.h"

namespace {

void Put(std::string& s, size_t at, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A little-endian 64-bit ELF file holding section as the version section.
std::string WrapInElf(const std::string& section) {
  const std::string names =
      std::string("\0.shstrtab\0", 11) + dirtwin::platform::kVersionSectionName + '\0';
  std::string f(sizeof(Elf64_Ehdr), '\0');
  const size_t names_at = f.size();
  f += names;
  const size_t data_at = f.size();
  f += section;
  while (f.size() % 8) f.push_back('\0');
  const size_t shoff = f.size();
  f.append(3 * sizeof(Elf64_Shdr), '\0');
  std::memcpy(f.data(), ELFMAG, SELFMAG);
  f[EI_CLASS] = ELFCLASS64;
  f[EI_DATA] = ELFDATA2LSB;
  Put(f, offsetof(Elf64_Ehdr, e_shoff), shoff, 8);
  Put(f, offsetof(Elf64_Ehdr, e_shentsize), sizeof(Elf64_Shdr), 2);
  Put(f, offsetof(Elf64_Ehdr, e_shnum), 3, 2);
  Put(f, offsetof(Elf64_Ehdr, e_shstrndx), 1, 2);
  auto header = [&](size_t i, uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
    const size_t at = shoff + i * sizeof(Elf64_Shdr);
    Put(f, at + offsetof(Elf64_Shdr, sh_name), name, 4);
    Put(f, at + offsetof(Elf64_Shdr, sh_type), type, 4);
    Put(f, at + offsetof(Elf64_Shdr, sh_offset), offset, 8);
    Put(f, at + offsetof(Elf64_Shdr, sh_size), size, 8);
  };
  header(1, 1, SHT_STRTAB, names_at, names.size());
  header(2, 11, SHT_PROGBITS, data_at, section.size());
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dirtwin::platform;
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string file = (data[0] & 1) ? WrapInElf(rest) : rest;

  static const int fd = ::memfd_create("version-fuzz", 0);
  if (fd < 0) std::abort();
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, file.data(), file.size(), 0) != static_cast<ssize_t>(file.size())) {
    std::abort();
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  const uint32_t block_size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
  if (block_size == 0) return 0;
  // Exactly the reported size, so the sanitizer sees any read past the block.
  std::unique_ptr<unsigned char[]> block(new unsigned char[block_size]);
  if (!GetFileVersionInfoA(path.c_str(), 0, block_size, block.get())) std::abort();
  for (const char* query :
       {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904E4\\FileVersion",
        "\\StringFileInfo\\040904E4\\LegalCopyright"}) {
    const void* value = nullptr;
    uint32_t length = 0;
    if (!VerQueryValueA(block.get(), query, &value, &length) || length == 0) continue;
    const auto* p = static_cast<const unsigned char*>(value);
    if (p < block.get() || p + length > block.get() + block_size) std::abort();
    // A string is read up to its zero, which must lie inside the block too.
    const size_t rest_of_block = static_cast<size_t>(block.get() + block_size - p);
    if (std::strstr(query, "StringFileInfo") && !std::memchr(p, '\0', rest_of_block)) std::abort();
  }
  return 0;
}
