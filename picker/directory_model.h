// The browser's tree: the directories under "/", listed lazily, names kept as the file system's
// bytes so that a name that is not valid UTF-8 still leads to the right directory.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dirtwin::picker {

class DirectoryModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  // Roles beyond the standard ones.
  enum Role { kPathRole = Qt::UserRole + 1, kHiddenRole };

  // The tree under root_path, an absolute directory path; the browser's is "/".
  explicit DirectoryModel(std::string root_path = "/", QObject* parent = nullptr);
  ~DirectoryModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // The one column's title, "Folder": the tree shows no header, but a screen reader reads it.
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // The index of the root directory (the one top-level item).
  QModelIndex RootIndex() const;
  // The directory's path in the file system's bytes; empty for an invalid index.
  std::string PathOf(const QModelIndex& index) const;
  // The item of an absolute path, listing directories on the way; the deepest item found when
  // a part of the path is missing (complete then says false). Invalid for an empty or
  // relative path, or one outside the root.
  QModelIndex IndexOfPath(std::string_view path, bool* complete = nullptr);
  // Lists a directory again, so that folders made or removed since show as they are.
  void Refresh(const QModelIndex& index);

 private:
  struct Node;
  Node* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const Node* node) const;
  void List(Node* node, std::vector<std::unique_ptr<Node>>& out) const;

  std::unique_ptr<Node> top_;  // holds the root directory as its one child
  QIcon folder_icon_;
};

}  // namespace dirtwin::picker
