// Test program run under the fault shim, or as another user: one copy or move through the file
// primitives, inside the command wrapper. Prints each box ("box <text>", a line break in it as
// "\r") and then "result 1" or "result 0" (also when an exception ended it).
// Usage: eio_probe copy|move SOURCE DESTINATION [named] [create]
//   named   every copy through a hidden temporary name
//   create  the destination is only created, as for a one-sided row
// or: eio_probe copy-rows|move-rows SOURCE_DIR TARGET_DIR
//   both folders listed, every source row marked, and the command run over them
// or: eio_probe copy-tree|move-tree SOURCE_DIR TARGET_DIR NAME...
//   a marked one-sided row for each NAME, a path below SOURCE_DIR, and the command run over them
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/comparison.h"
#include "fileops/file_commands.h"
#include "fileops/file_primitives.h"
#include "platform/command_guard.h"
#include "platform/file_services.h"
#include "platform/message_box.h"
#include "tests/support/comparison_relister.h"
#include "tests/support/table_builder.h"
#include "tests/support/table_entries.h"

namespace {

class NoGauge : public dirtwin::fileops::ProgressGauge {
 public:
  void SetMaxValue(int64_t) override {}
  int64_t Progress() const override { return progress_; }
  void SetProgress(int64_t progress) override { progress_ = progress; }
  void SetVisible(bool) override {}

 private:
  int64_t progress_ = 0;
};

// The whole command over every source file of the two folders.
int RunRows(const std::string& mode, const std::string& source, const std::string& target) {
  using namespace dirtwin;
  core::Comparison comparison;
  const std::string source_spec = source + "/*.*", target_spec = target + "/*.*";
  fileops::ComparisonRelister relister(comparison, source_spec, target_spec);
  relister.ListBothSides();
  core::ComparisonTable& table = comparison.Table();
  table.MarkAll(dirtwin::core::Side::kSource);
  NoGauge gauge;
  const bool done = platform::RunCommand([&] {
    fileops::CopyMove(mode == "copy-rows" ? fileops::Transfer::kCopy : fileops::Transfer::kMove,
                      fileops::SelectionOf(comparison, source_spec, target_spec), gauge, relister);
  });
  std::printf("result %d\n", done ? 1 : 0);
  return 0;
}

// Relists nothing: the rows of a tree are made by hand.
class NoRelister : public dirtwin::fileops::Relister {
 public:
  void ListBothSides() override {}
};

dirtwin::platform::FileIdentity IdentityOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return dirtwin::platform::FileIdentity::Of(st);
}

// The command over one-sided rows named by paths below the source folder.
int RunTree(const std::string& mode, const std::string& source, const std::string& target,
            char** names, int count) {
  using namespace dirtwin;
  testing::TableEntries entries;
  core::ComparisonTable table;
  table.Clear();
  for (int i = 0; i < count; ++i) {
    core::FileFacts facts;
    facts.identity = IdentityOf(source + "/" + names[i]);
    testing::AppendRow(table, entries.Entry(names[i], 1, facts), nullptr);
  }
  testing::LowerRowCount(table);
  table.MarkAll(core::Side::kSource);
  NoGauge gauge;
  NoRelister relister;
  const fileops::Selection selection{source + "/*.*", target + "/*.*", table, IdentityOf(source),
                                     IdentityOf(target)};
  const bool done = platform::RunCommand([&] {
    fileops::CopyMove(mode == "copy-tree" ? fileops::Transfer::kCopy : fileops::Transfer::kMove,
                      selection, gauge, relister);
  });
  std::printf("result %d\n", done ? 1 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  bool named = false;
  auto placement = dirtwin::platform::Placement::kReplace;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "named") == 0) named = true;
    if (std::strcmp(argv[i], "create") == 0) placement = dirtwin::platform::Placement::kCreate;
  }
  dirtwin::platform::SetUnnamedCopies(!named);
  dirtwin::platform::SetMessageBoxHandler([](const dirtwin::platform::BoxRequest& box) {
    std::string text;
    for (char c : box.text) text += c == '\r' ? std::string("\\r") : std::string(1, c);
    std::printf("box %s\n", text.c_str());
    return dirtwin::platform::BoxAnswer::kOk;
  });
  const std::string mode = argv[1];
  if (mode == "copy-rows" || mode == "move-rows") return RunRows(mode, argv[2], argv[3]);
  if (mode == "copy-tree" || mode == "move-tree") {
    return RunTree(mode, argv[2], argv[3], argv + 4, argc - 4);
  }
  const bool moving = mode == "move";
  bool done = false;
  dirtwin::platform::RunCommand([&] {
    done = moving ? dirtwin::fileops::MoveFileChecked(argv[2], argv[3], placement)
                  : dirtwin::fileops::CopyFileChecked(argv[2], argv[3], placement);
  });
  std::printf("result %d\n", done ? 1 : 0);
  return 0;
}
