// The tree search: the plain files of a folder and of every folder below it, read on all cores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/exclude_rules.h"
#include "platform/dir_search.h"
#include "platform/file_identity.h"

namespace dirtwin::platform {

// One folder the tree search read. It lives until the search returns.
struct TreeFolder {
  const TreeFolder* parent = nullptr;  // null for the search's own folder
  std::string name;                    // its last component; empty for the search's own folder
  std::string path;                    // below the search's folder, each component and a '/'
  size_t depth = 0;                    // 0 for the search's own folder
  uint64_t device = 0;
  uint64_t inode = 0;
};

// Where a tree search hands on what it found.
class TreeSink {
 public:
  virtual ~TreeSink() = default;
  // Once, before anything else: how many workers will call Take (each below that number).
  virtual void Start(size_t workers) = 0;
  // The search's own folder as it opened it, once, before any Take.
  virtual void Opened(const FileIdentity& folder) { (void)folder; }
  // Some of the files of one folder (their names without the folder), stat'ed and matching the
  // mask, in directory order; they may be moved out. A small folder's files come at once; a
  // large folder's come in parts, from several workers at the same time.
  virtual void Take(const TreeFolder& folder, std::vector<SearchResult>& files, size_t worker) = 0;
  // A folder that was opened and read, with or without files (the search's own too). A large
  // folder read in parts may come once for each part.
  virtual void Visited(const TreeFolder& folder, size_t worker) {
    (void)folder;
    (void)worker;
  }
};

// Why a tree could not be read completely.
struct TreeError {
  std::error_code error;  // empty when every folder was read
  // The folder it concerns, below the search's folder ("" for that folder itself), components
  // followed by '/'. Of several, the first in path byte order.
  std::string path;
  // What the walk could not take in: names whose stat failed, and folders that could not be
  // opened or read to their end.
  size_t unexamined = 0;
  size_t unread_folders = 0;
  explicit operator bool() const { return static_cast<bool>(error); }
};

struct TreeOptions {
  // Names beginning with a dot, of files and of folders, are handed on and walked too.
  bool show_hidden = false;
  // Files and folders these rules exclude are left out; an excluded folder is never opened.
  const base::ExcludeRules* excludes = nullptr;
};

// Walks the side's folder (the folder part of the argument) and the folders below it: a
// folder's plain files (symbolic links to files followed) whose names match the side's mask go
// to the sink. Symbolic links to folders are not followed, and a folder that is one of the
// folders on its own path (a bind mount of a parent) is left out, so every folder is read once.
// Every step below the side's folder opens a component through the descriptor of its parent,
// never by a whole path, so paths of any length work; the walk keeps its own queue of folders
// (and of the names of large folders, to stat), shared by all workers, so depth costs no stack. A
// folder that cannot be opened or read, or an entry whose stat fails for another reason than there
// being nothing behind it, is an error; the walk goes on with the rest and reports it at the end. A
// folder removed during the walk is no error: it is simply not there. The control counts the names
// read and can stop the walk (ECANCELED).
TreeError SearchTree(std::string_view spec, TreeSink& sink, SearchControl* control = nullptr,
                     TreeOptions options = {});

}  // namespace dirtwin::platform
