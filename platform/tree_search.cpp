#include "platform/tree_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "base/name_rules.h"
#include "base/path_parts.h"
#include "platform/leftovers.h"
#include "platform/mask.h"
#include "platform/name_stat.h"

namespace dirtwin::platform {
namespace {

// Large reads: one call takes a few thousand names, so a folder costs a few system calls.
constexpr size_t kReadBuffer = 256 * 1024;
// The names of a folder examined in one piece: its first ones by the worker that reads it, the
// rest of a large folder in pieces of this size by whichever workers are free, so a folder of a
// million files is stat'ed on every core.
constexpr size_t kExaminePiece = 1024;
// The most workers one walk starts; both sides walk at once, so two walks fill 16 cores.
constexpr unsigned kMaxTreeWorkers = 8;

// The fields of a getdents64 record, read by offset: the kernel's layout, which no header
// spells for user space.
constexpr size_t kRecordLength = 16;
constexpr size_t kRecordType = 18;
constexpr size_t kRecordName = 19;

// A folder while the walk needs its descriptor: to read it, to examine its names, and to open
// its subfolders. The descriptor is closed when the last of them is done.
struct Node {
  TreeFolder folder;
  int fd = -1;
  std::atomic<size_t> holds = 1;  // its own read, each piece of names and each subfolder not done
};

void Release(Node& node) {
  if (node.holds.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    ::close(node.fd);
    node.fd = -1;
  }
}

// Names of a large folder copied out of the read buffer, each with its type and its zero, to
// be examined by another worker.
struct Piece {
  std::string text;  // the names one after the other, each ending in a zero
  std::vector<unsigned char> types;
  void Add(std::string_view name, unsigned char type) {
    text.append(name).push_back('\0');
    types.push_back(type);
  }
};

// Work for a worker, on a folder whose descriptor is held for it: a subfolder of it to open
// and read, a piece of its names to examine, or (for the side's own folder) the folder itself
// to read.
struct Task {
  Node* parent = nullptr;
  std::string name;              // the subfolder
  std::unique_ptr<Piece> piece;  // or the names
  bool read = false;             // or the folder itself, opened already
};

// What examining names of a folder found: its files, and its subfolders to walk.
struct Found {
  std::vector<SearchResult> files;
  std::vector<std::string> subfolders;
  int error = 0;  // the first stat that failed, or the read
  bool read_failed = false;
  size_t failed_stats = 0;
};

class Walk {
 public:
  Walk(TreeSink& sink, SearchControl* control, std::string_view mask, TreeOptions options,
       size_t workers)
      : sink_(sink),
        control_(control),
        mask_(mask),
        options_(options),
        buffers_(workers),
        nodes_(workers) {}

  // Walks from the side's own folder, opened already, on every worker.
  void Run(Node& root) {
    const size_t workers = nodes_.size();
    tasks_.push_back({&root, {}, nullptr, true});
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    for (size_t w = 1; w < workers; ++w) threads.emplace_back([this, w] { Work(w); });
    Work(0);
    for (std::thread& thread : threads) thread.join();
  }

  TreeError Result() {
    if (Cancelled()) return {std::error_code(ECANCELED, std::generic_category()), {}};
    return error_;
  }

 private:
  bool Cancelled() const { return control_ && control_->cancel.load(std::memory_order_relaxed); }

  // Keeps the error of the first folder in path order; of one folder, its read's error over
  // those of its stats. Counts the folders not read (that one, when unread) and names not
  // examined.
  void Record(std::string path, int error, bool read_failed = false, bool unread = false,
              size_t failed_stats = 0) {
    std::lock_guard lock(error_mutex_);
    error_.unread_folders += unread;
    error_.unexamined += failed_stats;
    if (!error_ || path < error_.path || (read_failed && path == error_.path)) {
      error_.error = std::error_code(error, std::generic_category());
      error_.path = std::move(path);
    }
  }

  // Takes work from the shared queue until none is left and no worker can add any.
  void Work(size_t worker) {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !tasks_.empty() || busy_ == 0; });
        if (tasks_.empty()) {
          wake_.notify_all();
          return;
        }
        task = std::move(tasks_.back());
        tasks_.pop_back();
        ++busy_;
      }
      if (task.piece) {
        ExaminePiece(*task.parent, *task.piece, worker);
      } else if (task.read) {
        ReadFolder(*task.parent, worker);
      } else if (Node* node = Open(task, worker)) {
        ReadFolder(*node, worker);
      }
      {
        std::lock_guard lock(mutex_);
        if (--busy_ == 0 && tasks_.empty()) wake_.notify_all();
      }
    }
  }

  // Opens a subfolder through its parent's descriptor, never following a link; null when it
  // is not to be read (gone, replaced, or a folder on its own path).
  Node* Open(const Task& task, size_t worker) {
    Node& parent = *task.parent;
    if (Cancelled()) {
      Release(parent);
      return nullptr;
    }
    const int fd =
        ::openat(parent.fd, task.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int open_error = errno;
    Release(parent);
    std::string path = parent.folder.path + task.name + '/';
    if (fd < 0) {
      // Removed, or made a link or a file since its parent was read: nothing to walk.
      if (!NothingThere(open_error)) Record(std::move(path), open_error, false, true);
      return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      Record(std::move(path), errno, false, true);
      ::close(fd);
      return nullptr;
    }
    const uint64_t device = static_cast<uint64_t>(st.st_dev);
    const uint64_t inode = static_cast<uint64_t>(st.st_ino);
    for (const TreeFolder* up = &parent.folder; up; up = up->parent) {
      if (up->device == device && up->inode == inode) {
        ::close(fd);
        return nullptr;
      }
    }
    auto node = std::make_unique<Node>();
    node->folder.parent = &parent.folder;
    node->folder.name = task.name;
    node->folder.path = std::move(path);
    node->folder.depth = parent.folder.depth + 1;
    node->folder.device = device;
    node->folder.inode = inode;
    node->fd = fd;
    nodes_[worker].push_back(std::move(node));
    return nodes_[worker].back().get();
  }

  // Hands on what examining names of the folder found: its files to the sink, its subfolders
  // to the queue; then lets go of the folder.
  void Deliver(Node& node, Found& found, size_t worker) {
    sink_.Visited(node.folder, worker);
    if (!found.files.empty()) sink_.Take(node.folder, found.files, worker);
    if (found.error) {
      Record(node.folder.path, found.error, found.read_failed, found.read_failed,
             found.failed_stats);
    }
    if (!found.subfolders.empty() && !Cancelled()) {
      node.holds.fetch_add(found.subfolders.size(), std::memory_order_relaxed);
      std::lock_guard lock(mutex_);
      for (std::string& name : found.subfolders) {
        tasks_.push_back({&node, std::move(name), nullptr, false});
      }
      wake_.notify_all();
    }
    Release(node);
  }

  void Queue(Node& node, std::unique_ptr<Piece> piece) {
    node.holds.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    tasks_.push_back({&node, {}, std::move(piece), false});
    wake_.notify_one();
  }

  // Reads one folder once. Its first names are examined here, straight from the read buffer;
  // the names after them go to the queue in pieces, so the other workers stat them meanwhile.
  void ReadFolder(Node& node, size_t worker) {
    // Never filled in advance: only the pages a read writes become resident.
    std::unique_ptr<char[]>& buffer = buffers_[worker];
    if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(kReadBuffer);
    Found found;
    std::unique_ptr<Piece> piece;
    size_t examined = 0;  // here
    int read_error = 0;
    for (;;) {
      if (Cancelled()) break;
      const long got = ::syscall(SYS_getdents64, node.fd, buffer.get(), kReadBuffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        read_error = errno;
        break;
      }
      if (got == 0) break;
      size_t names = 0;
      for (size_t at = 0; at < static_cast<size_t>(got);) {
        const char* record = buffer.get() + at;
        unsigned short length = 0;
        std::memcpy(&length, record + kRecordLength, sizeof length);
        at += length;
        const std::string_view name(record + kRecordName);
        if (name == "." || name == "..") continue;
        ++names;
        if (name.front() == '.' && IsLeftoverName(name) && RemoveLeftover(node.fd, name)) continue;
        if (!options_.show_hidden && base::IsHiddenName(name)) continue;
        const auto type = static_cast<unsigned char>(record[kRecordType]);
        if (examined < kExaminePiece) {
          ++examined;
          Examine(node, name, type, found);
          continue;
        }
        if (!piece) piece = std::make_unique<Piece>();
        piece->Add(name, type);
        if (piece->types.size() == kExaminePiece) Queue(node, std::move(piece));
      }
      if (control_) control_->names_read.fetch_add(names, std::memory_order_relaxed);
    }
    if (read_error) {
      found.error = read_error;
      found.read_failed = true;
    }
    // The last piece is examined here: this worker is free now.
    if (piece && !Cancelled()) {
      node.holds.fetch_add(1, std::memory_order_relaxed);
      ExaminePiece(node, *piece, worker);
    }
    Deliver(node, found, worker);
  }

  void ExaminePiece(Node& node, const Piece& piece, size_t worker) {
    Found found;
    if (!Cancelled()) {
      const char* name = piece.text.data();
      for (const unsigned char type : piece.types) {
        const std::string_view text(name);
        Examine(node, text, type, found);
        name += text.size() + 1;
      }
    }
    Deliver(node, found, worker);
  }

  // Examines one name (which ends in a zero); the folder keeps the first error of its stats.
  void Examine(const Node& node, std::string_view name, unsigned char type, Found& found) {
    if (int error = Stat(node.fd, node.folder.path, name, type, found.files, found.subfolders)) {
      ++found.failed_stats;
      if (!found.error) found.error = error;
    }
  }

  // Sorts one name into a file, a subfolder or nothing; returns the error of a stat that failed
  // for another reason than there being nothing behind the name.
  int Stat(int dir_fd, std::string_view folder_path, std::string_view name, unsigned char type,
           std::vector<SearchResult>& files, std::vector<std::string>& subfolders) {
    const base::ExcludeRules* excludes = options_.excludes;
    // An excluded folder is left before it is opened: what lies below it costs nothing.
    const auto add_folder = [&] {
      if (!excludes || !excludes->Excluded(folder_path, name, true)) subfolders.emplace_back(name);
    };
    const char* const name_text = name.data();  // ends in the record's zero
    struct stat st;
    bool stat_done = false;
    if (type == DT_DIR) {
      add_folder();
      return 0;
    }
    if (type == DT_UNKNOWN) {
      // The file system does not say: look, without following a link.
      if (::fstatat(dir_fd, name_text, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return NothingThere(errno) ? 0 : errno;
      }
      if (S_ISDIR(st.st_mode)) {
        add_folder();
        return 0;
      }
      if (S_ISLNK(st.st_mode)) {
        type = DT_LNK;
      } else if (S_ISREG(st.st_mode)) {
        type = DT_REG;
        stat_done = true;
      } else {
        return 0;
      }
    }
    if (type != DT_REG && type != DT_LNK) return 0;  // FIFOs, sockets, devices
    if (!MaskMatches(mask_, name)) return 0;
    if (excludes && excludes->Excluded(folder_path, name, false)) return 0;
    // A link is followed to its file; a link to a folder is not walked.
    NameFacts facts;
    if (stat_done) {
      facts = FactsOf(st);
    } else if (const int error = StatFollowing(dir_fd, name_text, facts)) {
      return NothingThere(error) ? 0 : error;
    }
    if (!S_ISREG(facts.mode)) return 0;
    SearchResult& file = files.emplace_back();
    file.name.assign(name);
    file.attributes = kAttrArchive | (IsReadOnlyMode(facts.mode) ? kAttrReadOnly : 0);
    file.size = facts.size;
    file.mtime_sec = facts.mtime_sec;
    file.mtime_nsec = facts.mtime_nsec;
    file.device = facts.device;
    file.inode = facts.inode;
    return 0;
  }

  TreeSink& sink_;
  SearchControl* control_;
  std::string_view mask_;
  TreeOptions options_;
  std::vector<std::unique_ptr<char[]>> buffers_;           // by worker
  std::vector<std::vector<std::unique_ptr<Node>>> nodes_;  // by worker, kept to the end

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Task> tasks_;  // taken from the back: depth first, few descriptors held
  size_t busy_ = 0;          // workers with a subfolder in hand

  std::mutex error_mutex_;
  TreeError error_;
};

}  // namespace

TreeError SearchTree(std::string_view spec, TreeSink& sink, SearchControl* control,
                     TreeOptions options) {
  const base::SpecParts parts = base::SplitSpec(spec);
  if (parts.directory.empty()) {
    return {std::make_error_code(std::errc::no_such_file_or_directory), {}};
  }
  const size_t workers =
      std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxTreeWorkers);
  sink.Start(workers);
  const std::string directory(parts.directory);
  Node root;
  root.fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root.fd < 0) return {std::error_code(errno, std::generic_category()), {}};
  struct stat st;
  if (::fstat(root.fd, &st) != 0) {
    const int error = errno;
    ::close(root.fd);
    return {std::error_code(error, std::generic_category()), {}};
  }
  sink.Opened(FileIdentity::Of(st));
  root.folder.device = static_cast<uint64_t>(st.st_dev);
  root.folder.inode = static_cast<uint64_t>(st.st_ino);
  Walk walk(sink, control, parts.last, options, workers);
  walk.Run(root);
  return walk.Result();
}

}  // namespace dirtwin::platform
