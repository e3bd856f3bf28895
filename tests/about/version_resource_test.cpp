// The version resource end to end: the description, the generator, the block in the real
// program, and copies of a program with the box whose block is removed, replaced or damaged.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "about/version_text.h"
#include "dirtwin_version.h"
#include "platform/version_info.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_tree.h"
#include "version/version_block.h"

namespace dirtwin::about {
namespace {

using testing::RunChild;

// The program's own description with one line of its string table replaced (or dropped when
// replacement is empty).
std::string DescriptionWith(const std::string& key, const std::string& replacement) {
  std::istringstream in(testing::ReadWholeFile(DIRTWIN_VERSION_DESCRIPTION));
  std::string out;
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    // The prefix test alone would also accept a longer key. The text up to the first space or
    // equals sign must therefore equal the key: "FileVersion = 1.2" matches FileVersion, while a
    // key of "Legal" would not match the LegalCopyright line. Lines without an equals sign, such
    // as the file-version setting, are kept as they are.
    if (line.rfind(key, 0) == 0 && line.find('=') != std::string::npos &&
        line.substr(0, line.find_first_of(" =")) == key) {
      found = true;
      // An empty replacement adds nothing, so the whole line is gone and the generator sees no
      // such key, which is another case than a key with an empty value.
      if (!replacement.empty()) out += replacement + "\n";
      continue;
    }
    out += line + "\n";
  }
  // Without this check a key missing from the description would hand back the unaltered text, and
  // the case built on it would test nothing. It is an EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  EXPECT_TRUE(found) << key;
  return out;
}

// Only the first occurrence is replaced. A text without it comes back unchanged, with a test
// failure recorded, so that a case cannot quietly run on the wrong description.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Runs the real tools as child processes on files in a temporary tree. Generate gives the path of
// a block, ProbeCopy puts such a block into a copy of the probe, and Labels runs that copy and
// reads what its box would show.
class VersionResourceTest : public ::testing::Test {
 protected:
  // Makes a block from a description with the real generator.
  std::string Generate(const std::string& description) {
    const std::string in = tree_.File("resource.version", description);
    // The name is the same on each call, so a second Generate in one test writes over the first
    // block. Use the returned path before generating again.
    const std::string out = tree_ / "block.bin";
    const auto r = RunChild({DIRTWIN_VERSION_GEN, in, out});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return out;
  }

  // A copy of the probe program altered by objcopy with the given arguments.
  std::string ProbeCopy(const std::string& name, const std::vector<std::string>& objcopy) {
    const std::string copy = tree_ / name;
    std::vector<std::string> args = {DIRTWIN_OBJCOPY};
    // The options come first, then the input and the output. Naming an output matters: with the
    // input alone objcopy would rewrite the probe itself, which the other cases still need.
    args.insert(args.end(), objcopy.begin(), objcopy.end());
    args.push_back(DIRTWIN_ABOUT_PROBE);
    args.push_back(copy);
    const auto r = RunChild(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return copy;
  }

  // The labels of the box in a run of program: "Version" and "Copyright".
  std::map<std::string, std::string> Labels(const std::string& program) {
    // The offscreen platform lets the Qt program run where there is no display.
    const auto r = RunChild({program}, {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::string> labels;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const size_t tab = line.find('\t');
      if (tab != std::string::npos) labels[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return labels;
  }

  // Google Test makes a new fixture object for each test, so each test has a tree of its own and
  // the fixed file names above are shared only within one test.
  testing::TempTree tree_;
};

const std::string kSection = platform::kVersionSectionName;
// The Version label as built, and with the fallback.
const std::string kShownVersion = std::string("Version ") + build::kFileVersion;
const std::string kShownFallback = std::string("Version ") + build::kShortVersion;

TEST_F(VersionResourceTest, TheProgramCarriesTheDescribedResource) {
  // The size is asked for first because the caller supplies the buffer. Zero means that there is
  // no block to read, so the test stops here.
  uint32_t size = platform::GetFileVersionInfoSizeA(DIRTWIN_PROGRAM, nullptr);
  ASSERT_GT(size, 0u) << DIRTWIN_PROGRAM;
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(platform::GetFileVersionInfoA(DIRTWIN_PROGRAM, 0, size, block.data()));
  auto text = [&](const char* key) {
    const std::string path = std::string("\\StringFileInfo\\040904E4\\") + key;
    const void* value = nullptr;
    uint32_t length = 0;
    if (!platform::VerQueryValueA(block.data(), path.c_str(), &value, &length))
      return std::string("<none>");
    return std::string(static_cast<const char*>(value));
  };
  EXPECT_EQ(text("FileVersion"), build::kFileVersion);
  EXPECT_EQ(text("ProductVersion"), build::kFileVersion);
  EXPECT_EQ(text("ProductName"), "Dirtwin32");
  for (const char* key : {"LegalCopyright", "FileDescription", "CompanyName", "Comments"}) {
    EXPECT_GT(text(key).size(), 8u) << key;
  }
  for (const char* key : {"InternalName", "LegalTrademarks", "OriginalFilename"}) {
    EXPECT_EQ(text(key), "") << key;  // present and empty
  }

  const void* value = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(
      platform::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length));
  // Four bytes are exactly one pair of 16-bit numbers, language first and code page second.
  ASSERT_EQ(length, 4u);
  uint16_t translation[2];
  // Copied rather than read through a cast pointer, so the bytes need no particular alignment.
  std::memcpy(translation, value, 4);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1252);

  ASSERT_TRUE(platform::VerQueryValueA(block.data(), "\\", &value, &length));
  ASSERT_EQ(length, platform::kFixedFileInfoSize);
  platform::FixedFileInfo fixed;
  std::memcpy(&fixed, value, sizeof fixed);
  EXPECT_EQ(fixed.signature, platform::kFixedFileInfoSignature);
  // Each 32-bit half holds two numbers of the version, the first in the upper 16 bits: 2.3 would
  // be 0x00020003. In the next line the lower 16 bits are zero, so the fourth number has to be 0.
  EXPECT_EQ(fixed.file_version_ms, build::kVersionMajor << 16 | build::kVersionMinor);
  EXPECT_EQ(fixed.file_version_ls, build::kVersionPatch << 16);
  EXPECT_EQ(fixed.product_version_ms, fixed.file_version_ms);
  EXPECT_EQ(fixed.product_version_ls, fixed.file_version_ls);
  EXPECT_EQ(fixed.file_flags, 0u);
  EXPECT_EQ(fixed.file_os, 0x4u);
  EXPECT_EQ(fixed.file_type, 0x1u);
}

TEST_F(VersionResourceTest, CopiesOfTheProgramShowTheFallbacks) {
  const std::string own_copyright =
      DescriptionWith("LegalCopyright", "LegalCopyright = Copyright 2031 Someone Else");
  struct Case {
    const char* name;
    std::vector<std::string> objcopy;  // besides the block, filled in below when empty
    std::string description;           // empty: no block of its own
    std::string version;
    const char* copyright;  // nullptr: the resource's own line
  };
  const std::string base = testing::ReadWholeFile(DIRTWIN_VERSION_DESCRIPTION);
  const Case cases[] = {
      {"as built", {}, "", kShownVersion, nullptr},
      {"no section", {"--remove-section=" + kSection}, "", kShownFallback, kBuiltInCopyright},
      {"its own copyright", {}, own_copyright, kShownVersion, "Copyright 2031 Someone Else"},
      {"version 1.2",
       {},
       DescriptionWith("FileVersion", "FileVersion = 1.2"),
       kShownFallback,
       nullptr},
      {"six characters",
       {},
       DescriptionWith("FileVersion", "FileVersion = 1.2.30"),
       kShownFallback,
       nullptr},
      {"seven characters",
       {},
       DescriptionWith("FileVersion", "FileVersion = 2.0.1.7"),
       "Version 2.0.1.7",
       nullptr},
      {"no file version", {}, DescriptionWith("FileVersion", ""), kShownFallback, nullptr},
      {"eight-character copyright",
       {},
       DescriptionWith("LegalCopyright", "LegalCopyright = (c) 2031"),
       kShownVersion,
       kBuiltInCopyright},
      {"nine-character copyright",
       {},
       DescriptionWith("LegalCopyright", "LegalCopyright = (c) 20311"),
       kShownVersion,
       "(c) 20311"},
      // Nine bytes but eight characters: the length counts characters.
      {"eight characters of nine bytes",
       {},
       DescriptionWith("LegalCopyright", "LegalCopyright = \xC2\xA9 2031 a"),
       kShownVersion,
       kBuiltInCopyright},
      {"no copyright", {}, DescriptionWith("LegalCopyright", ""), kShownVersion, kBuiltInCopyright},
      {"only a German table",
       {},
       Replace(base, "[040904E4]", "[040704E4]"),
       kShownFallback,
       kBuiltInCopyright},
      {"only another code page",
       {},
       Replace(base, "[040904E4]", "[040904B0]"),
       kShownFallback,
       kBuiltInCopyright},
  };
  const std::string described = [&] {
    std::istringstream in(base);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("LegalCopyright", 0) == 0) {
        std::string v = line.substr(line.find('=') + 1);
        return v.substr(v.find_first_not_of(' '));
      }
    }
    return std::string();
  }();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> objcopy = c.objcopy;
    // The block is generated inside the loop, just before ProbeCopy uses it, because the next case
    // writes to the same block file.
    if (!c.description.empty()) {
      objcopy.push_back("--update-section");
      objcopy.push_back(kSection + "=" + Generate(c.description));
    }
    // With no options at all the probe runs as it was built, without passing through objcopy.
    const std::string copy =
        objcopy.empty() ? std::string(DIRTWIN_ABOUT_PROBE) : ProbeCopy("probe", objcopy);
    auto labels = Labels(copy);
    // A label the program did not print reads as an empty string here and so fails the comparison.
    EXPECT_EQ(labels["Version"], c.version);
    EXPECT_EQ(labels["Copyright"], c.copyright ? c.copyright : described);
  }
}

TEST_F(VersionResourceTest, DamagedSectionsGiveTheFallbacksSilently) {
  const std::string block =
      testing::ReadWholeFile(Generate(testing::ReadWholeFile(DIRTWIN_VERSION_DESCRIPTION)));
  // Makes sure that the fixed offsets written below lie inside the block and that half of it is
  // still a sizeable piece.
  ASSERT_GT(block.size(), 100u);
  std::string foreign = block;
  // A node starts with three 16-bit words, its length, value length and type, so its key begins at
  // byte 6. This changes the first two letters of the root's key.
  std::memcpy(foreign.data() + 6, "XX", 2);
  std::string long_root = block;
  // The first word is the root's length. Both bytes at 0xFF make it 65535, more than the section
  // holds.
  long_root[0] = static_cast<char>(0xFF);
  long_root[1] = static_cast<char>(0xFF);
  // Both strings marked binary: the file version and the copyright line still end in a zero,
  // but they are no texts.
  std::string binary_strings = block;
  for (const char* key : {"FileVersion", "LegalCopyright"}) {
    // The zero is part of the search, so the match has to end where the key ends.
    const size_t at = binary_strings.find(std::string(key) + '\0');
    ASSERT_NE(at, std::string::npos) << key;
    // Going back 6 bytes from the key reaches the start of its node, and 4 bytes further on is the
    // low byte of the type word.
    binary_strings[at - 6 + 4] = static_cast<char>(platform::kVersionBinary);
  }
  // The three bytes of the second case are too few even for the three words that open a node.
  const std::pair<const char*, std::string> cases[] = {
      {"cut in half", block.substr(0, block.size() / 2)},
      {"a few bytes", block.substr(0, 3)},
      {"foreign root", foreign},
      {"root longer than the section", long_root},
      {"strings stored as binary", binary_strings},
      {"text", std::string("not a version block at all, just words")},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string data = tree_.File("damaged.bin", bytes);
    const std::string copy = ProbeCopy("damaged", {"--update-section", kSection + "=" + data});
    const auto r = RunChild({copy}, {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(r.exit_code, 0);
    // The whole output is compared instead of using Labels, so an extra line would fail as well.
    EXPECT_EQ(r.out, "Version\t" + kShownFallback + "\nCopyright\t" + kBuiltInCopyright + "\n");
    // Leaving off the first letter catches both "Version" and "version". Other messages on the
    // error stream are allowed.
    EXPECT_EQ(r.err.find("ersion"), std::string::npos) << r.err;  // no message about it
  }
}

TEST_F(VersionResourceTest, TheGeneratorRefusesBadDescriptionsAndLeavesNoBlock) {
  const std::string good = testing::ReadWholeFile(DIRTWIN_VERSION_DESCRIPTION);
  const std::pair<std::string, std::string> cases[] = {
      {"file-version 2.0.7\n", "line 1: a version is four numbers"},
      {"file-version 2.0.7.65536\n", "line 1: a version is four numbers"},
      {"product-version 1.x.0.0\n", "line 1: a version is four numbers"},
      {"# fine\nfile-os 4k\n", "line 2: not a number"},
      {"translation 0x10409 1252\n", "line 1: a translation is"},
      {"translation 0x0409\n", "line 1: a translation is"},
      {"colour blue\n", "line 1: unknown setting: colour"},
      {"[040904E4\n", "line 1: a table name needs its closing"},
      {"[0409]\n", "line 1: a table name is 8 hexadecimal digits"},
      {"[040904E4]\nA = 1\n[040904E4]\n", "line 3: the table 040904E4 is given twice"},
      {"[040904E4]\nFileVersion = 1\nFileVersion = 2\n",
       "line 3: the key FileVersion is given twice"},
      // The reader ignores case, so these would shadow one another.
      {"[040904E4]\nFileVersion = 1\nfileversion = 2\n",
       "line 3: the key fileversion is given twice"},
      {"[040904E4]\nA = 1\n[040904e4]\n", "line 3: the table 040904e4 is given twice"},
      {"[040904E4]\n= 1\n", "line 2: a string needs a key"},
      {"[040904E4]\nFileVersion 2.0\n", "line 2: a string is written as"},
      {"[040904E4]\nComments = " + std::string(70000, 'x') + "\n", "longer than 65535 bytes"},
  };
  for (const auto& [text, message] : cases) {
    // Cut to 40 characters because one case holds a string of 70,000.
    SCOPED_TRACE(text.substr(0, 40));
    const std::string in = tree_.File("bad.version", text);
    const std::string out = tree_ / "bad.bin";
    const auto r = RunChild({DIRTWIN_VERSION_GEN, in, out});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    // Nothing may be left under the final name or with the .partial ending.
    EXPECT_FALSE(tree_.Exists("bad.bin"));
    EXPECT_FALSE(tree_.Exists("bad.bin.partial"));
  }
  // A block already made stays as it was when a later run fails.
  const std::string out = tree_ / "kept.bin";
  // The later comparison means something only if this first run made a block.
  ASSERT_EQ(RunChild({DIRTWIN_VERSION_GEN, tree_.File("good.version", good), out}).exit_code, 0);
  const std::string before = testing::ReadWholeFile(out);
  EXPECT_EQ(RunChild({DIRTWIN_VERSION_GEN, tree_.File("bad.version", "oops\n"), out}).exit_code, 1);
  EXPECT_EQ(testing::ReadWholeFile(out), before);
  EXPECT_EQ(RunChild({DIRTWIN_VERSION_GEN, tree_ / "missing.version", out}).exit_code, 1);
  // Wrong usage exits with 2, while a bad or missing description exits with 1.
  EXPECT_EQ(RunChild({DIRTWIN_VERSION_GEN}).exit_code, 2);
}

TEST_F(VersionResourceTest, TheWrittenBlockReadsBackAsDescribed) {
  const std::string text =
      "file-version 2.3.4.5\nproduct-version 6.7.8.9\nfile-flags 0x1\n"
      "translation 0x0407 1252\ntranslation 0x0409 65001\n"
      "[040704E4]\nFileVersion = 2.3.4.5 beta\n  Spaced   =   kept inside  \nEmpty =\n"
      "[040904E4]\nLegalCopyright = Copyright \xC2\xA9 2031 somebody\n";
  app::VersionResource resource;
  std::string error;
  // The steps depend on each other: parsing fills the resource, its tree is written to the block,
  // and the queries read that block, all within this process.
  ASSERT_TRUE(app::ParseVersionDescription(text, resource, error)) << error;
  std::string block;
  ASSERT_TRUE(app::WriteVersionBlock(app::VersionTree(resource), block, error)) << error;
  ASSERT_EQ(block.size() % 4, 0u);

  // Unlike the lookup in the first test, this keeps all n bytes, so closing zeros and binary
  // values can be compared.
  auto query = [&](const char* path, uint32_t* length = nullptr) {
    const void* value = nullptr;
    uint32_t n = 0;
    if (!platform::VerQueryValueA(block.data(), path, &value, &n)) return std::string("<none>");
    if (length) *length = n;
    return std::string(static_cast<const char*>(value), n);
  };
  uint32_t length = 0;
  // Twelve characters and the closing zero make 13. An empty value likewise has length 1.
  EXPECT_EQ(query("\\StringFileInfo\\040704E4\\FileVersion", &length),
            std::string("2.3.4.5 beta\0", 13));
  EXPECT_EQ(query("\\StringFileInfo\\040704E4\\Spaced").c_str(), std::string("kept inside"));
  EXPECT_EQ(query("\\StringFileInfo\\040704E4\\Empty", &length), std::string("\0", 1));
  // The sign takes two bytes in the description but counts once here, so the length is 26 and not
  // 27.
  query("\\StringFileInfo\\040904E4\\LegalCopyright", &length);
  EXPECT_EQ(length, 26u);  // 25 characters, the copyright sign one of them, and the zero
  // Low bytes come first: 0x0407, 1252 (0x04E4), 0x0409 and 65001 (0xFDE9), in the order of the
  // description.
  EXPECT_EQ(query("\\VarFileInfo\\Translation"),
            std::string("\x07\x04\xE4\x04\x09\x04\xE9\xFD", 8));
  const std::string fixed = query("\\");
  ASSERT_EQ(fixed.size(), platform::kFixedFileInfoSize);
  platform::FixedFileInfo f;
  std::memcpy(&f, fixed.data(), sizeof f);
  EXPECT_EQ(f.file_version_ms, 0x00020003u);
  EXPECT_EQ(f.file_version_ls, 0x00040005u);
  EXPECT_EQ(f.product_version_ms, 0x00060007u);
  EXPECT_EQ(f.product_version_ls, 0x00080009u);
  EXPECT_EQ(f.file_flags, 1u);

  // A byte-order mark before the first line is no part of it.
  ASSERT_TRUE(
      app::ParseVersionDescription("\xEF\xBB\xBF"
                                   "file-version 3.0.0.0\n",
                                   resource, error))
      << error;
  // The resource still held 2.3 from the first parse, so 3.0 shows that the line after the mark
  // was read.
  EXPECT_EQ(resource.fixed.file_version_ms, 0x00030000u);
}

}  // namespace
}  // namespace dirtwin::about
