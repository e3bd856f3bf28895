// Build tool: makes the binary version block from the resource description.
//   dirtwin32-version-gen DESCRIPTION OUTPUT

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "version/version_block.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " DESCRIPTION OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  dirtwin::app::VersionResource resource;
  std::string error;
  std::string block;
  if (!dirtwin::app::ParseVersionDescription(text.str(), resource, error) ||
      !dirtwin::app::WriteVersionBlock(dirtwin::app::VersionTree(resource), block, error)) {
    std::cerr << argv[1] << ": " << error << "\n";
    return 1;
  }
  // Written beside the target and renamed into place, so a failed run leaves no half block
  // for the next build to embed.
  const std::string output = argv[2];
  const std::string partial = output + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    out.close();
    if (!out) {
      std::cerr << partial << ": cannot be written\n";
      std::remove(partial.c_str());
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(partial, output, ec);
  if (ec) {
    std::cerr << output << ": " << ec.message() << "\n";
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
