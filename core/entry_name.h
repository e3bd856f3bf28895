// The name of a listed file: its path below the side's folder, held in two pieces so that the
// files of one folder share that folder's text instead of each repeating it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace dirtwin::core {

// The order of two texts, each given in two pieces, as if each were one text: <0, 0, >0, as
// memcmp orders the bytes.
inline int CompareJoined(std::string_view a1, std::string_view a2, std::string_view b1,
                         std::string_view b2) {
  for (;;) {
    if (a1.empty()) {
      if (a2.empty()) return b1.empty() && b2.empty() ? 0 : -1;
      a1 = std::exchange(a2, {});
      continue;
    }
    if (b1.empty()) {
      if (b2.empty()) return 1;
      b1 = std::exchange(b2, {});
      continue;
    }
    const size_t n = std::min(a1.size(), b1.size());
    if (const int c = std::memcmp(a1.data(), b1.data(), n)) return (c > 0) - (c < 0);
    a1.remove_prefix(n);
    b1.remove_prefix(n);
  }
}

// A file's name ("sub/deep/c.txt") as the folder's part ("sub/deep/", each component followed
// by '/'; shared by the files of that folder) and the rest ("c.txt"). A name that is kept in
// one piece (a flat listing's, a snapshot's) has an empty folder part and is all rest. It is a
// view: it lives as long as the entry's store. Everything here reads it as the one text its
// pieces make, so no caller needs to care where it is cut.
class EntryName {
 public:
  constexpr EntryName() = default;
  constexpr explicit EntryName(std::string_view whole) : rest_(whole) {}
  constexpr EntryName(std::string_view folder, std::string_view rest)
      : folder_(folder), rest_(rest) {}

  std::string_view folder() const { return folder_; }
  std::string_view rest() const { return rest_; }
  size_t size() const { return folder_.size() + rest_.size(); }
  bool empty() const { return size() == 0; }

  void AppendTo(std::string& out) const {
    out.append(folder_);
    out.append(rest_);
  }
  // The name as one text: a view of it where it is in one piece, else of its pieces joined in
  // scratch (which the view then points into), so a caller that reuses scratch never allocates.
  std::string_view Joined(std::string& scratch) const {
    if (folder_.empty()) return rest_;
    scratch.assign(folder_);
    scratch.append(rest_);
    return scratch;
  }
  // A copy of the name as one text.
  explicit operator std::string() const {
    std::string text;
    text.reserve(size());
    AppendTo(text);
    return text;
  }

  // The byte order of the two names' texts (<0, 0, >0).
  int compare(const EntryName& other) const {
    return CompareJoined(folder_, rest_, other.folder_, other.rest_);
  }
  friend bool operator==(const EntryName& a, const EntryName& b) {
    return a.size() == b.size() && a.compare(b) == 0;
  }
  friend bool operator==(const EntryName& a, std::string_view b) {
    return a.size() == b.size() && a.folder_ == b.substr(0, a.folder_.size()) &&
           a.rest_ == b.substr(a.folder_.size());
  }

 private:
  std::string_view folder_;
  std::string_view rest_;
};

// The name's text, for test messages.
std::ostream& operator<<(std::ostream& out, const EntryName& name);

}  // namespace dirtwin::core
