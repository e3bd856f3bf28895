/*
 * Serves a directory tree to Qt views, reading the disk one directory at a time. An index carries
 * a raw Node pointer, which NodeOf reads back and IndexOf packs; an unseen top node stands for the
 * invalid index. fetchMore fills a node once through List and marks it listed. IndexOfPath calls
 * it for the directories it walks through, and Refresh drops a node's children before calling it
 * again, so children change only as a whole list.
 */
#include "picker/directory_model.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QStyle>
#include <algorithm>

#include "base/name_rules.h"
#include "platform/name_collator.h"

namespace dirtwin::picker {

struct DirectoryModel::Node {
  std::string name;  // "/" for the root
  std::string path;
  std::string sort_key;
  bool hidden = false;
  bool listed = false;
  // Not owned: a node belongs to its parent's children vector.
  Node* parent = nullptr;
  // Must equal the node's position in its parent's children, since IndexOf builds indexes from it.
  int row = 0;
  std::vector<std::unique_ptr<Node>> children;
};

DirectoryModel::DirectoryModel(std::string root_path, QObject* parent)
    : QAbstractItemModel(parent),
      top_(std::make_unique<Node>()),
      folder_icon_(QApplication::style()->standardIcon(QStyle::SP_DirIcon)) {
  while (root_path.size() > 1 && root_path.back() == '/') root_path.pop_back();
  auto root = std::make_unique<Node>();
  root->name = root_path;
  root->path = std::move(root_path);
  root->parent = top_.get();
  top_->children.push_back(std::move(root));
  // The top node has no path to open, so it counts as listed and fetchMore leaves it alone.
  top_->listed = true;
}

DirectoryModel::~DirectoryModel() = default;

DirectoryModel::Node* DirectoryModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : top_.get();
}

QModelIndex DirectoryModel::IndexOf(const Node* node) const {
  // The root directory's parent is the top node, so parent() reports it as a top-level item.
  if (node == nullptr || node == top_.get()) return {};
  return createIndex(node->row, 0, const_cast<Node*>(node));
}

QModelIndex DirectoryModel::index(int row, int column, const QModelIndex& parent) const {
  const Node* node = NodeOf(parent);
  if (column != 0 || row < 0 || static_cast<size_t>(row) >= node->children.size()) return {};
  return createIndex(row, 0, node->children[static_cast<size_t>(row)].get());
}

QModelIndex DirectoryModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOf(NodeOf(child)->parent);
}

int DirectoryModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(NodeOf(parent)->children.size());
}

int DirectoryModel::columnCount(const QModelIndex&) const { return 1; }

QVariant DirectoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node* node = NodeOf(index);
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromUtf8(node->name.data(), static_cast<qsizetype>(node->name.size()));
    case Qt::DecorationRole:
      return folder_icon_;
    case Qt::ToolTipRole:
      return QString::fromUtf8(node->path.data(), static_cast<qsizetype>(node->path.size()));
    case kPathRole:
      // Raw bytes, because decoding as UTF-8 for display would replace invalid ones.
      return QByteArray(node->path.data(), static_cast<qsizetype>(node->path.size()));
    case kHiddenRole:
      return node->hidden;
    default:
      return {};
  }
}

QVariant DirectoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
    return tr("Folder");
  }
  return QAbstractItemModel::headerData(section, orientation, role);
}

bool DirectoryModel::hasChildren(const QModelIndex& parent) const {
  const Node* node = NodeOf(parent);
  // A directory not yet listed claims children, so a view can offer to expand it without reading
  // the disk.
  return !node->listed || !node->children.empty();
}

bool DirectoryModel::canFetchMore(const QModelIndex& parent) const {
  return !NodeOf(parent)->listed;
}

void DirectoryModel::fetchMore(const QModelIndex& parent) {
  Node* node = NodeOf(parent);
  if (node->listed) return;
  // Gathered aside, because rowCount reads node->children, which must not change before
  // beginInsertRows.
  std::vector<std::unique_ptr<Node>> children;
  List(node, children);
  // Also set when List could not open the directory: it then counts as empty until Refresh.
  node->listed = true;
  if (children.empty()) {
    // The expand mark goes away.
    emit dataChanged(parent, parent);
    return;
  }
  // The last row is inclusive: three children give 0 to 2.
  beginInsertRows(parent, 0, static_cast<int>(children.size()) - 1);
  node->children = std::move(children);
  endInsertRows();
}

void DirectoryModel::List(Node* node, std::vector<std::unique_ptr<Node>>& out) const {
  const int fd = ::open(node->path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // On success the stream owns fd, and closedir closes it; until then fstatat can still use it.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  const platform::NameCollator& collator = platform::DefaultCollator();
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool is_directory = entry->d_type == DT_DIR;
    // Some file systems report no type, so those entries need a stat too. A broken link fails it
    // and is left out.
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      // Links are followed, as the listing follows them.
      struct stat st {};
      is_directory = ::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    if (!is_directory) continue;
    auto child = std::make_unique<Node>();
    child->name = std::string(name);
    // Under "/" the child "usr" becomes "/usr", not "//usr".
    child->path = node->path == "/" ? "/" + child->name : node->path + "/" + child->name;
    child->sort_key = collator.SortKey(child->name);
    child->hidden = base::IsHiddenName(name);
    child->parent = node;
    out.push_back(std::move(child));
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    // Names with equal sort keys fall back to byte order, which keeps their order fixed.
    if (a->sort_key != b->sort_key) return a->sort_key < b->sort_key;
    return a->name < b->name;
  });
  // Numbered only after sorting, when positions are final.
  for (size_t i = 0; i < out.size(); ++i) out[i]->row = static_cast<int>(i);
}

QModelIndex DirectoryModel::RootIndex() const { return IndexOf(top_->children.front().get()); }

std::string DirectoryModel::PathOf(const QModelIndex& index) const {
  return index.isValid() ? NodeOf(index)->path : std::string();
}

QModelIndex DirectoryModel::IndexOfPath(std::string_view path, bool* complete) {
  if (complete != nullptr) *complete = false;
  if (path.empty() || path.front() != '/') return {};
  Node* node = top_->children.front().get();
  size_t pos = 0;
  if (node->path != "/") {
    const std::string_view root = node->path;
    // With root "/srv", "/srv/x" passes but "/srvx" is refused, as its next character is no slash.
    if (path.substr(0, root.size()) != root ||
        (path.size() > root.size() && path[root.size()] != '/')) {
      return {};
    }
    pos = root.size();
  }
  while (pos < path.size()) {
    while (pos < path.size() && path[pos] == '/') ++pos;
    if (pos == path.size()) break;
    // For "/usr/lib" the parts end at 4 and 8; the last find gives npos, which min caps at the
    // size.
    const size_t end = std::min(path.find('/', pos), path.size());
    const std::string_view part = path.substr(pos, end - pos);
    pos = end;
    if (part == ".") continue;
    if (part == "..") {
      // Steps up the tree by name, not through a link's target, and stays put at the root.
      if (node->parent != top_.get()) node = node->parent;
      continue;
    }
    // Does nothing for a listed directory, so a newer folder is missed until Refresh.
    fetchMore(IndexOf(node));
    auto found = std::find_if(node->children.begin(), node->children.end(),
                              [&](const auto& child) { return child->name == part; });
    if (found == node->children.end()) return IndexOf(node);
    node = found->get();
  }
  if (complete != nullptr) *complete = true;
  return IndexOf(node);
}

// Destroys all nodes below, so indexes into them must be looked up again afterwards.
void DirectoryModel::Refresh(const QModelIndex& index) {
  Node* node = NodeOf(index);
  if (node == top_.get()) return;
  if (!node->children.empty()) {
    beginRemoveRows(index, 0, static_cast<int>(node->children.size()) - 1);
    node->children.clear();
    endRemoveRows();
  }
  // Must precede fetchMore, which returns at once for a listed node.
  node->listed = false;
  fetchMore(index);
}

}  // namespace dirtwin::picker
