// The version-block reader on real files: hand-made ELF files of both classes and byte orders,
// the query paths and lengths, and damaged, truncated and foreign blocks and files.
#include "platform/version_info.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

namespace dirtwin::platform {
namespace {

// A node of a block, written by this test's own encoder of the format.
struct N {
  // Nodes are written as brace lists in this order, key, type, value, kids, so the fields must not
  // be moved.
  std::string key;
  uint16_t type = kVersionBinary;
  std::string value;  // text values carry their zero explicitly
  std::vector<N> kids;
};

// Stores the low 16 bits of v, low byte first, and drops the rest: 0xF000 becomes the bytes 00 F0.
// Both bytes must already exist in s.
void Put16(std::string& s, size_t at, size_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Encodes node into out; offsets[key] is where each node starts, for damaging it later.
void Encode(const N& node, std::string& out, std::map<std::string, size_t>& offsets) {
  while (out.size() % 4) out.push_back('\0');
  // Taken after the padding, so a node starts at a multiple of four counted from the start of out.
  const size_t start = out.size();
  offsets[node.key] = start;
  // Six bytes are reserved for three 16-bit fields: length, value length and type. They are filled
  // in last, because the length also covers the children. Header, key and zero are then padded to
  // four: for "FileVersion" that is 6 + 11 + 1 = 18, so its value starts 20 bytes into the node.
  out.append(6, '\0');
  out += node.key;
  out.push_back('\0');
  while (out.size() % 4) out.push_back('\0');
  out += node.value;
  for (const N& kid : node.kids) Encode(kid, out, offsets);
  Put16(out, start, out.size() - start);
  Put16(out, start + 2, node.value.size());
  Put16(out, start + 4, node.type);
}

N Text(const std::string& key, const std::string& value) {
  // The zero is built as a one-character string, because a plain "\0" literal would convert to an
  // empty one. An empty text therefore still has a value of one byte.
  return {key, kVersionText, value + std::string(1, '\0'), {}};
}

std::string FixedInfo() {
  // Fields that the words below do not reach stay zero.
  std::string v(kFixedFileInfoSize, '\0');
  // The signature, the structure's version 1.0, and the file version 4.3.2.1 of the sample.
  const uint32_t words[] = {kFixedFileInfoSignature, 0x10000, 0x40003, 0x20001};
  // Each version word packs two parts, the first in the high half: 0x40003 is 4 and 3, 0x20001 is
  // 2 and 1.
  std::memcpy(v.data(), words, sizeof words);  // little-endian host, as the format
  return v;
}

// A block laid out as the program's resource, with offsets of its nodes.
struct Block {
  std::string bytes;
  // Filled by key alone, so a key used twice in one block would keep only the offset of its last
  // node.
  std::map<std::string, size_t> at;
};

Block SampleBlock() {
  // The key spells the two words stored under Translation: 09 04 and E4 04, low byte first, are
  // 0x0409 and 0x04E4. InternalName has a lone zero as its value while Empty has no value bytes at
  // all. FileVersion must stay ahead of LegalCopyright, since a damage case relies on finding the
  // first before reaching the second.
  N table{"040904E4",
          kVersionBinary,
          {},
          {Text("FileVersion", "4.3.2.1"), Text("LegalCopyright", "Copyright \xC2\xA9 2026 us"),
           Text("InternalName", ""), N{"Empty", kVersionText, {}, {}},
           Text("ProductName", "Dirtwin32")}};
  N root{kVersionRootKey,
         kVersionBinary,
         FixedInfo(),
         {N{"StringFileInfo", kVersionBinary, {}, {table}},
          N{"VarFileInfo",
            kVersionBinary,
            {},
            {N{"Translation", kVersionBinary, "\x09\x04\xE4\x04", {}}}}}};
  Block b;
  Encode(root, b.bytes, b.at);
  return b;
}

// A minimal ELF file: header, a name table, the version section (unless omitted), the section
// table; fields in the chosen class and byte order.
struct ElfOptions {
  // Set by position together with big_endian, as in {is64, big}, so these two must stay first and
  // in this order.
  bool is64 = true;
  bool big_endian = false;
  bool with_section = true;
  uint32_t section_type = SHT_PROGBITS;
  std::string section_name = kVersionSectionName;
};

struct Elf {
  std::string bytes;
  size_t shoff = 0;
  // Remains 0 when the section is omitted, which would make OffsetField and SizeField point into
  // the ELF header.
  size_t section_header = 0;  // the version section's header
  size_t shentsize = 0;
};

void PutN(std::string& s, size_t at, uint64_t v, size_t n, bool big) {
  for (size_t i = 0; i < n; ++i) {
    // Byte i of v, counted from the lowest, goes to position i, or to n - 1 - i in big-endian
    // order: 3 in two bytes is 03 00 or 00 03.
    s[at + (big ? n - 1 - i : i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
}

Elf MakeElf(const std::string& section, const ElfOptions& o = {}) {
  const size_t ehsize = o.is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
  const size_t shsize = o.is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
  const size_t w = o.is64 ? 8 : 4;  // width of addresses and offsets
  // The count 11 is needed because the literal contains zeros. ".shstrtab" begins at index 1 and
  // the section name at index 11, which are the name offsets given to header below.
  const std::string names = std::string("\0.shstrtab\0", 11) + o.section_name + '\0';
  Elf e;
  e.shentsize = shsize;
  std::string& f = e.bytes;
  f.assign(ehsize, '\0');
  const size_t names_at = f.size();
  f += names;
  // Nothing pads the section itself, so its file offset need not be a multiple of four. Padding
  // inside the block counts from the block's own start.
  const size_t data_at = f.size();
  f += section;
  while (f.size() % 8) f.push_back('\0');
  e.shoff = f.size();
  // Entry 0 is the null entry that ELF reserves and stays all zero; the name table is entry 1 and
  // the version section entry 2.
  const size_t count = o.with_section ? 3 : 2;
  f.append(count * shsize, '\0');

  std::memcpy(f.data(), ELFMAG, SELFMAG);
  f[EI_CLASS] = static_cast<char>(o.is64 ? ELFCLASS64 : ELFCLASS32);
  f[EI_DATA] = static_cast<char>(o.big_endian ? ELFDATA2MSB : ELFDATA2LSB);
  f[EI_VERSION] = EV_CURRENT;
  const bool big = o.big_endian;
  PutN(f, 16, ET_EXEC, 2, big);
  PutN(f, 18, o.is64 ? EM_X86_64 : EM_386, 2, big);
  PutN(f, 20, EV_CURRENT, 4, big);
  // The first 24 bytes have one layout in both classes. Two fields of w bytes follow, so e_shoff
  // lies at 40 in a 64-bit file and at 32 in a 32-bit one. The 16-bit fields start after e_shoff
  // and the four bytes of e_flags.
  PutN(f, 24 + 2 * w, e.shoff, w, big);         // e_shoff
  PutN(f, 24 + 3 * w + 4, ehsize, 2, big);      // e_ehsize
  PutN(f, 24 + 3 * w + 4 + 6, shsize, 2, big);  // e_shentsize
  PutN(f, 24 + 3 * w + 4 + 8, count, 2, big);   // e_shnum
  PutN(f, 24 + 3 * w + 4 + 10, 1, 2, big);      // e_shstrndx

  auto header = [&](size_t index, uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
    const size_t at = e.shoff + index * shsize;
    PutN(f, at, name, 4, big);
    PutN(f, at + 4, type, 4, big);
    // With w of 8 or 4 the offset field lies at 24 or 16 in the entry and the size field at 32 or
    // 20.
    PutN(f, at + 8 + 2 * w, offset, w, big);  // sh_offset after sh_flags and sh_addr
    PutN(f, at + 8 + 3 * w, size, w, big);
    return at;
  };
  header(1, 1, SHT_STRTAB, names_at, names.size());
  if (o.with_section) {
    e.section_header = header(2, 11, o.section_type, data_at, section.size());
  }
  return e;
}

// Where a section header's offset and size fields are.
size_t OffsetField(const Elf& e) { return e.section_header + 8 + 2 * (e.shentsize == 64 ? 8 : 4); }
// An entry takes 64 bytes in a 64-bit file and 40 in a 32-bit one, so the entry size is enough to
// tell the field width.
size_t SizeField(const Elf& e) { return e.section_header + 8 + 3 * (e.shentsize == 64 ? 8 : 4); }

// Reads the block of a file the way a caller does: size, an exactly sized block, read.
// ASan catches any read past the block's end.
std::unique_ptr<unsigned char[]> ReadBlock(const std::string& path, uint32_t& size) {
  // Starts nonzero so that the check below proves the call wrote a zero, also when there is no
  // block.
  uint32_t handle = 99;
  size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  if (size == 0) return nullptr;
  auto block = std::make_unique<unsigned char[]>(size);
  // When only this second call fails, size stays nonzero, so callers must test the pointer.
  if (!GetFileVersionInfoA(path.c_str(), 0, size, block.get())) return nullptr;
  return block;
}

std::string Query(const void* block, const char* path, uint32_t* length = nullptr) {
  const void* value = nullptr;
  uint32_t n = 0;
  if (!VerQueryValueA(block, path, &value, &n)) return "<none>";
  if (length) *length = n;
  return static_cast<const char*>(value);
}

class VersionFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    // Loops write the same name again and again, so they rely on the new bytes taking the place of
    // the old file.
    return tree_.File(name, bytes);
  }
  testing::TempTree tree_;
};

TEST_F(VersionFileTest, ReadsTheBlockFromEveryClassAndByteOrder) {
  // One block serves all four files. Only the ELF fields follow the chosen byte order; the block
  // stays little-endian and must come back byte for byte.
  const Block b = SampleBlock();
  for (bool is64 : {true, false}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (is64 ? "64" : "32") << (big ? " big" : " little"));
      const std::string path = Write("prog", MakeElf(b.bytes, {is64, big}).bytes);
      uint32_t size = 0;
      auto block = ReadBlock(path, size);
      ASSERT_TRUE(block);
      EXPECT_EQ(size, b.bytes.size());
      EXPECT_EQ(std::memcmp(block.get(), b.bytes.data(), size), 0);
    }
  }
}

TEST_F(VersionFileTest, QueriesKeepTheirPathsAndLengths) {
  const Block b = SampleBlock();
  uint32_t size = 0;
  auto block = ReadBlock(Write("prog", MakeElf(b.bytes).bytes), size);
  ASSERT_TRUE(block);

  struct Case {
    const char* path;
    const char* text;  // "<none>" when the query fails
    uint32_t length;   // characters with the zero for text
  };
  const Case cases[] = {
      {"\\StringFileInfo\\040904E4\\FileVersion", "4.3.2.1", 8},
      {"\\stringfileinfo\\040904e4\\FILEVERSION", "4.3.2.1", 8},  // keys ignore case
      {"StringFileInfo\\040904E4\\\\ProductName", "Dirtwin32", 10},
      // The copyright sign is one character of two bytes.
      {"\\StringFileInfo\\040904E4\\LegalCopyright", "Copyright \xC2\xA9 2026 us", 20},
      {"\\StringFileInfo\\040904E4\\InternalName", "", 1},
      {"\\StringFileInfo\\040904E4\\Empty", "", 0},
      {"\\StringFileInfo\\040904E4\\Comments", "<none>", 0},
      {"\\StringFileInfo\\040704E4\\FileVersion", "<none>", 0},
      {"\\StringFileInfo\\040904E4\\FileVersion\\More", "<none>", 0},
      {"\\StringFileInfo\\040904E", "<none>", 0},
      {"\\StringFileInfo", "<none>", 0},  // holds no value of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    uint32_t length = 12345;
    EXPECT_EQ(Query(block.get(), c.path, &length), c.text);
    if (std::string(c.text) != "<none>") {
      // Checked only for queries that succeed; the start value 12345 would show a length that was
      // never written.
      EXPECT_EQ(length, c.length);
    }
  }

  const void* value = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(VerQueryValueA(block.get(), "\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(std::memcmp(value, "\x09\x04\xE4\x04", 4), 0);
  ASSERT_TRUE(VerQueryValueA(block.get(), "\\", &value, &length));
  ASSERT_EQ(length, kFixedFileInfoSize);
  uint32_t signature = 0;
  std::memcpy(&signature, value, 4);
  EXPECT_EQ(signature, kFixedFileInfoSignature);
}

TEST_F(VersionFileTest, FilesWithoutABlockGiveSizeZeroAndSayWhy) {
  const Block b = SampleBlock();
  ElfOptions no_section;
  no_section.with_section = false;
  ElfOptions nobits;
  nobits.section_type = SHT_NOBITS;
  // One letter too many, so that comparing only the first characters of the name would be caught.
  ElfOptions near_name;
  near_name.section_name = std::string(kVersionSectionName) + "x";
  std::string foreign = b.bytes;
  // The key starts at 6, right behind the node's header.
  foreign[6] = 'W';  // the root key no longer ours
  tree_.Dir("dir");
  // A plain open for reading waits until a fifo has a writer, and none comes here, so a reader
  // that opens it that way hangs the test.
  tree_.Fifo("fifo");

  struct Case {
    std::string name;
    std::string path;
    int error;
  };
  // The errors separate two outcomes: ENODATA for a well-formed ELF file without the section,
  // EBADMSG for something that is no ELF file or whose section holds no usable block.
  const Case cases[] = {
      {"missing", tree_ / "missing", ENOENT},
      {"directory", tree_ / "dir", EBADMSG},
      {"fifo, never waited on", tree_ / "fifo", EBADMSG},
      {"empty", Write("empty", ""), EBADMSG},
      {"text", Write("text", "#!/bin/sh\necho not a program\n"), EBADMSG},
      {"no section", Write("plain", MakeElf(b.bytes, no_section).bytes), ENODATA},
      {"other name", Write("near", MakeElf(b.bytes, near_name).bytes), ENODATA},
      {"section without bytes", Write("nobits", MakeElf(b.bytes, nobits).bytes), EBADMSG},
      {"foreign block", Write("foreign", MakeElf(foreign).bytes), EBADMSG},
      {"empty section", Write("nothing", MakeElf("").bytes), EBADMSG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared first, so an error left by an earlier case cannot pass for this one.
    errno = 0;
    EXPECT_EQ(GetFileVersionInfoSizeA(c.path.c_str(), nullptr), 0u);
    EXPECT_EQ(errno, c.error);
    unsigned char buffer[512] = {};
    EXPECT_FALSE(GetFileVersionInfoA(c.path.c_str(), 0, sizeof buffer, buffer));
  }
  EXPECT_EQ(GetFileVersionInfoSizeA(nullptr, nullptr), 0u);
  EXPECT_EQ(GetFileVersionInfoSizeA("", nullptr), 0u);
}

TEST_F(VersionFileTest, ABlockThatDoesNotFitIsNotCut) {
  const Block b = SampleBlock();
  const std::string path = Write("prog", MakeElf(b.bytes).bytes);
  // One byte too small, and filled with 0xAA so that even a partial copy would show.
  std::vector<unsigned char> buffer(b.bytes.size() - 1, 0xAA);
  errno = 0;
  EXPECT_FALSE(
      GetFileVersionInfoA(path.c_str(), 0, static_cast<uint32_t>(buffer.size()), buffer.data()));
  EXPECT_EQ(errno, ERANGE);
  for (unsigned char c : buffer) ASSERT_EQ(c, 0xAA);
  EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, 4096, nullptr));
}

// Every value handed out must lie inside the block, and a text value must end inside it.
void ExpectQueriesStayInside(const unsigned char* block, uint32_t size) {
  static const char* const kPaths[] = {"\\",
                                       "\\VarFileInfo\\Translation",
                                       "\\StringFileInfo\\040904E4\\FileVersion",
                                       "\\StringFileInfo\\040904E4\\LegalCopyright",
                                       "\\StringFileInfo\\040904E4\\ProductName",
                                       "\\StringFileInfo\\040904E4\\Empty",
                                       "\\StringFileInfo\\040904E4\\InternalName"};
  // The asserts return from this helper alone, so the calling test goes on to its next case after
  // a failure.
  for (const char* path : kPaths) {
    const void* value = nullptr;
    uint32_t length = 0;
    if (!VerQueryValueA(block, path, &value, &length)) continue;
    const auto* p = static_cast<const unsigned char*>(value);
    // An empty value has no bytes to check, so its pointer is not required to lie in the block.
    if (length == 0) continue;
    ASSERT_GE(p, block) << path;
    ASSERT_LE(p + length, block + size) << path;  // characters never exceed bytes
    if (std::string(path).find("StringFileInfo") != std::string::npos) {
      ASSERT_NE(std::memchr(p, '\0', static_cast<size_t>(block + size - p)), nullptr) << path;
    }
  }
}

TEST_F(VersionFileTest, DamagedBlocksNeverLeadOutsideTheBlock) {
  const Block good = SampleBlock();
  // Takes the string by value, so each case damages its own copy and good stays intact.
  auto put = [](std::string s, size_t at, size_t v) {
    Put16(s, at, v);
    return s;
  };
  const size_t table = good.at.at("040904E4");
  const size_t version = good.at.at("FileVersion");
  const size_t copyright = good.at.at("LegalCopyright");
  std::string no_zero_key = good.bytes;
  std::memset(no_zero_key.data() + 6, 'K', 26);  // the root key runs on into its value
  std::string unterminated = good.bytes;
  unterminated[version + 20 + 7] = '8';  // "4.3.2.1" loses its zero
  // A string table value stored as binary, with no zero after it before the block ends.
  std::string binary_string;
  std::map<std::string, size_t> unused;
  Encode(N{kVersionRootKey,
           kVersionBinary,
           FixedInfo(),
           {N{"StringFileInfo",
              kVersionBinary,
              {},
              {N{"040904E4",
                 kVersionBinary,
                 {},
                 {N{"FileVersion", kVersionBinary, "4.3.2.1X", {}}}}}}}},
         binary_string, unused);

  struct Case {
    const char* name;
    std::string block;
    bool readable;  // GetFileVersionInfoSizeA accepts the root
    const char* file_version;
  };
  // The offsets added to a node pick its header field: 0 the length, 2 the value length, 4 the
  // type. A length of 5 is under the six header bytes. Damage to the root makes the size call
  // fail, while damage further down leaves the block readable and only the query fails. In the
  // case with a damaged LegalCopyright, FileVersion comes first and is still found.
  const Case cases[] = {
      {"intact", good.bytes, true, "4.3.2.1"},
      {"root longer than the section", put(good.bytes, 0, good.bytes.size() + 4), false, ""},
      {"root length under its header", put(good.bytes, 0, 5), false, ""},
      {"root length zero", put(good.bytes, 0, 0), false, ""},
      {"root key without its zero", no_zero_key, false, ""},
      {"root value past its end", put(good.bytes, 2, good.bytes.size()), false, ""},
      {"unknown node type", put(good.bytes, 4, 7), false, ""},
      {"table longer than its parent", put(good.bytes, table, 0xF000), true, "<none>"},
      {"table of zero length", put(good.bytes, table, 0), true, "<none>"},
      {"value longer than its node", put(good.bytes, version + 2, 200), true, "<none>"},
      {"text without its zero", unterminated, true, "<none>"},
      {"string stored as binary", put(good.bytes, version + 4, kVersionBinary), true, "<none>"},
      {"string stored as binary, last in the block", binary_string, true, "<none>"},
      {"a later node damaged", put(good.bytes, copyright, 3), true, "4.3.2.1"},
      {"root shorter than its children", put(good.bytes, 0, 80), true, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("prog", MakeElf(c.block).bytes);
    uint32_t size = 0;
    auto block = ReadBlock(path, size);
    // Stops the whole test on a mismatch, since the later checks mean nothing once the root was
    // judged wrongly.
    ASSERT_EQ(block != nullptr, c.readable);
    if (!block) continue;
    EXPECT_EQ(Query(block.get(), "\\StringFileInfo\\040904E4\\FileVersion"), c.file_version);
    ExpectQueriesStayInside(block.get(), size);
  }
}

TEST_F(VersionFileTest, DamagedElfFilesGiveNoBlock) {
  const Block b = SampleBlock();
  const Elf elf = MakeElf(b.bytes);
  auto put = [&](size_t at, uint64_t v, size_t n) {
    std::string s = elf.bytes;
    PutN(s, at, v, n, false);
    return s;
  };
  // This gives 58, the place of e_shentsize in a 64-bit file; e_shnum follows at 60 and e_shstrndx
  // at 62. The fixed positions fit only the default class and byte order of MakeElf.
  const size_t shentsize_at = 24 + 3 * 8 + 4 + 6;
  // 24 + 16 is e_shoff. The wrapping offset, UINT64_MAX - 8, plus three entries of 64 bytes comes
  // to 183 in 64 bits, which looks like a place inside the file, so a plain sum would miss it. A
  // size of UINT64_MAX likewise wraps to one below the section's start.
  const std::pair<const char*, std::string> cases[] = {
      {"section table past the end", put(24 + 16, elf.bytes.size(), 8)},
      {"section table offset wraps", put(24 + 16, UINT64_MAX - 8, 8)},
      {"no section table", put(24 + 16, 0, 8)},
      {"entries too small", put(shentsize_at, 8, 2)},
      {"too many sections", put(shentsize_at + 2, 0xFFFF, 2)},
      {"name table index out of range", put(shentsize_at + 4, 7, 2)},
      {"name table not a name table", put(elf.shoff + 64 + 4, SHT_PROGBITS, 4)},
      {"section past the end", put(OffsetField(elf), elf.bytes.size() - 4, 8)},
      {"section size wraps", put(SizeField(elf), UINT64_MAX, 8)},
      {"section name past its table", put(elf.section_header, 4000, 4)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(GetFileVersionInfoSizeA(Write("prog", bytes).c_str(), nullptr), 0u);
  }
  // A section larger than any block is never read in, whatever it starts with.
  const std::string huge = b.bytes + std::string(kMaxVersionBlock + 1 - b.bytes.size(), '\0');
  EXPECT_EQ(GetFileVersionInfoSizeA(Write("huge", MakeElf(huge).bytes).c_str(), nullptr), 0u);
  // Exactly at the limit the section is still read. The size reported is the root node's length,
  // so the zeros added behind it do not count.
  const std::string largest = b.bytes + std::string(kMaxVersionBlock - b.bytes.size(), '\0');
  EXPECT_EQ(GetFileVersionInfoSizeA(Write("largest", MakeElf(largest).bytes).c_str(), nullptr),
            b.bytes.size());
  // Every cut of the file: only the whole file gives the block.
  for (size_t cut = 0; cut < elf.bytes.size(); ++cut) {
    // The section table is the last thing in the file, so even a cut of one byte damages it.
    const std::string path = Write("cut", elf.bytes.substr(0, cut));
    ASSERT_EQ(GetFileVersionInfoSizeA(path.c_str(), nullptr), 0u) << "cut at " << cut;
  }
  EXPECT_EQ(GetFileVersionInfoSizeA(Write("whole", elf.bytes).c_str(), nullptr), b.bytes.size());
}

// Random damage, byte flips and cut sections, through the whole path a caller takes.
TEST_F(VersionFileTest, RandomDamageNeverCrashesOrReadsOutside) {
  const Block good = SampleBlock();
  // A fixed seed repeats the same damage on each run, so a failing round can be run again.
  std::mt19937 random(20260707);
  int readable = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string block = good.bytes;
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) {
      // The right side is evaluated first since C++17, so the order of the two draws, and with it
      // the damage, is fixed. The new byte may equal the old one, which leaves the block as it
      // was.
      block[random() % block.size()] = static_cast<char>(random() & 0xFF);
    }
    // The remainder is below the size, so a cut removes at least one byte and may leave an empty
    // section.
    if (round % 5 == 0) block.resize(random() % block.size());
    const std::string path = Write("fuzz", MakeElf(block).bytes);
    uint32_t size = 0;
    auto read = ReadBlock(path, size);
    // Refusing a damaged block is a correct result; only accepted ones are queried.
    if (!read) continue;
    ++readable;
    ASSERT_LE(size, block.size());
    ExpectQueriesStayInside(read.get(), size);
  }
  EXPECT_GT(readable, 100);  // the damage also reaches the query, not just the root check
}

}  // namespace
}  // namespace dirtwin::platform
